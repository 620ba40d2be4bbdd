// ConvertToGray: TransformColors with GrayTransform, its pixel rows through the grey row
// kernels (image/kernels/grey.h), which give the same bytes: the same decisions in the
// same order. CopyGreyIntoResultBlock: the same rows from the pixels where they are into
// the result block.
#include "image/colours.h"

#include <string.h>

#include "image/kernels/grey.h"

namespace {

using GreyRow = void (*)(const BYTE*, BYTE*, LONG);

// The grey row that ConvertToGray maps every stored row of the picture with, or null when
// it maps none: a colour table (only its entries change), a format the grey mapping does
// not handle, or rows the pixel array does not hold.
GreyRow PixelRowOf(const KImage& picture) {
  if (picture.coreColours || picture.colours || !picture.bits || !picture.RowsInBounds()) return nullptr;
  const kernels::GreyRows& grey = kernels::Grey();
  switch (picture.format) {
    case DIB_16RGB555: return grey.map555;
    case DIB_16RGB565: return grey.map565;
    case DIB_24RGB888: return grey.map24;
    case DIB_32RGB888:
    case DIB_32RGBA8888: return grey.map32;
    default: return nullptr;
  }
}

}  // namespace

bool ConvertToGray(KImage& picture) {
  if (picture.coreColours || picture.colours) {
    return TransformColors(picture, [](BYTE& red, BYTE& green, BYTE& blue) { GrayTransform(red, green, blue); });
  }
  const GreyRow row = PixelRowOf(picture);
  if (!row) return false;
  for (LONG y = 0; y < picture.height; ++y) {
    BYTE* p = picture.bits + (ptrdiff_t)y * picture.stride;
    row(p, p, picture.width);
  }
  return true;
}

void CopyBesideRows(const KImage& picture, const BYTE* from, BYTE* to, size_t rowBytes, LONG first, LONG last,
                    bool tail) {
  if (from == to) return;
  const size_t stride = (size_t)picture.stride;
  if (rowBytes < stride) {
    for (LONG y = first; y < last; ++y) {
      const size_t at = (size_t)y * stride + rowBytes;
      memcpy(to + at, from + at, stride - rowBytes);
    }
  }
  const size_t rows = (size_t)picture.height * stride;
  if (tail && rows < (size_t)picture.imageSize) memcpy(to + rows, from + rows, (size_t)picture.imageSize - rows);
}

bool CopyGreyIntoResultBlock(KImage& picture) {
  const GreyRow row = picture.HoldsResultBlock() ? nullptr : PixelRowOf(picture);
  if (!row) {
    if (!picture.CopyIntoResultBlock()) return false;
    ConvertToGray(picture);
    return true;
  }
  BYTE* const to = picture.ReserveResultBlock();
  if (!to) return false;
  const BYTE* const from = picture.bits;
  const size_t stride = (size_t)picture.stride;
  const size_t rowBytes = (size_t)picture.width * (size_t)(picture.bitCount / 8);
  for (LONG y = 0; y < picture.height; ++y) {
    row(from + (size_t)y * stride, to + (size_t)y * stride, picture.width);
    CopyBesideRows(picture, from, to, rowBytes, y, y + 1, false);
  }
  CopyBesideRows(picture, from, to, rowBytes, 0, 0, true);
  picture.UseResultBlock();
  return true;
}

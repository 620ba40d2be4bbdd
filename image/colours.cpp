// ConvertToGray: TransformColors with GrayTransform, its pixel rows through the grey row
// kernels (image/kernels/grey.h), which give the same bytes: the same decisions in the
// same order. CopyGreyIntoResultBlock: the same rows from the pixels where they are into
// the result block.
#include "image/colours.h"

#include "image/kernels/grey.h"
#include "image/result_pass.h"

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

bool CopyGreyIntoResultBlock(KImage& picture) {
  const GreyRow row = PixelRowOf(picture);
  return result_pass::IntoResultBlock(
      picture, [row](const BYTE*) { return row != nullptr; },
      [&](const BYTE* from, BYTE* to) {
        const size_t stride = (size_t)picture.stride;
        for (size_t y = 0; y < (size_t)picture.height; ++y) row(from + y * stride, to + y * stride, picture.width);
      },
      [&] { ConvertToGray(picture); });
}

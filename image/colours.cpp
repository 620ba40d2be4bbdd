// ConvertToGray: TransformColors with GrayTransform, its pixel rows through the grey row
// kernels (image/kernels/grey.h), which give the same bytes: the same decisions in the
// same order.
#include "image/colours.h"

#include "image/kernels/grey.h"

bool ConvertToGray(KImage& picture) {
  if (picture.coreColours || picture.colours) {
    return TransformColors(picture, [](BYTE& red, BYTE& green, BYTE& blue) { GrayTransform(red, green, blue); });
  }
  const kernels::GreyRows& grey = kernels::Grey();
  void (*row)(BYTE*, LONG);
  switch (picture.format) {
    case DIB_16RGB555: row = grey.inPlace555; break;
    case DIB_16RGB565: row = grey.inPlace565; break;
    case DIB_24RGB888: row = grey.inPlace24; break;
    case DIB_32RGB888:
    case DIB_32RGBA8888: row = grey.inPlace32; break;
    default: return false;
  }
  if (!picture.bits || !picture.RowsInBounds()) return false;
  for (LONG y = 0; y < picture.height; ++y) row(picture.bits + (ptrdiff_t)y * picture.stride, picture.width);
  return true;
}

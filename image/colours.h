// Colour transforms of a picture in place: TransformColors applies any transform to each
// colour-table entry or to each pixel, ConvertToGray the grey transform through the row
// kernels of image/kernels/grey.h, with the same bytes as a result; CopyGreyIntoResultBlock
// the same on the way into the picture's result block.
#pragma once
#include "image/dib.h"
#include "image/kernels/colour_rows.h"

// Applies transform(red, green, blue) to every colour of the picture in place: to each
// of the coloursUsed entries of a colour table when the picture has one (its pixels are
// then not touched, whatever their format), else to every pixel of the 5-5-5, 5-6-5,
// 24- and 32-bit formats. False, with nothing changed, for any other format; true also
// for a picture without scan lines.
template <class Transform>
bool TransformColors(KImage& picture, Transform transform) {
  if (picture.coreColours) {
    for (LONG i = 0; i < picture.coloursUsed; ++i) {
      RGBTRIPLE& entry = picture.coreColours[i];
      transform(entry.rgbtRed, entry.rgbtGreen, entry.rgbtBlue);
    }
    return true;
  }
  if (picture.colours) {
    for (LONG i = 0; i < picture.coloursUsed; ++i) {
      RGBQUAD& entry = picture.colours[i];
      transform(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
    }
    return true;
  }
  void (*row)(BYTE*, LONG, Transform&);
  switch (picture.format) {
    case DIB_16RGB555: row = &colour_rows::Row16<false, Transform>; break;
    case DIB_16RGB565: row = &colour_rows::Row16<true, Transform>; break;
    case DIB_24RGB888: row = &colour_rows::RowBytes<3, Transform>; break;
    case DIB_32RGB888:
    case DIB_32RGBA8888: row = &colour_rows::RowBytes<4, Transform>; break;
    default: return false;
  }
  // Rows are walked only where the pixel array holds them all.
  if (!picture.bits || !picture.RowsInBounds()) return false;
  for (LONG y = 0; y < picture.height; ++y) row(picture.bits + (ptrdiff_t)y * picture.stride, picture.width, transform);
  return true;
}

// TransformColors with GrayTransform: the same result, rows of pixels through the grey
// row kernels.
bool ConvertToGray(KImage& picture);

// CopyIntoResultBlock, then ConvertToGray, with the same bytes: where ConvertToGray would
// map the pixel rows, the grey rows read the pixels where they are and write into the
// result block, the bytes beside the rows' pixels (row padding, the rest of the pixel
// array) copied as they are; the old pixels are not written. False, image unchanged,
// when global memory has no result block.
bool CopyGreyIntoResultBlock(KImage& picture);

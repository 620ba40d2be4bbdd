// The grey rows one pixel at a time: the source copied over, then the row walkers of
// TransformColors with GrayTransform on it; the plane and spread rows written out the same
// way.
#include <string.h>

#include "image/kernels/colour_rows.h"
#include "image/kernels/grey.h"

namespace kernels {

namespace {

inline void CopyRow(const BYTE* src, BYTE* dst, size_t bytes) {
  if (src != dst) memcpy(dst, src, bytes);
}

template <int kBytes>
void MapBytes(const BYTE* src, BYTE* dst, LONG width) {
  CopyRow(src, dst, kBytes * (size_t)width);
  colour_rows::RowBytes<kBytes>(dst, width, GrayTransform);
}

template <bool k565>
void Map16(const BYTE* src, BYTE* dst, LONG width) {
  CopyRow(src, dst, 2 * (size_t)width);
  colour_rows::Row16<k565>(dst, width, GrayTransform);
}

template <int kBytes>
void Plane(const BYTE* row, BYTE* grey, LONG width) {
  for (LONG x = 0; x < width; ++x, row += kBytes) {
    BYTE red = row[2], green = row[1], blue = row[0];
    GrayTransform(red, green, blue);
    grey[x] = red;
  }
}

template <int kBytes>
void Spread(const BYTE* grey, const BYTE* src, BYTE* dst, LONG width) {
  for (LONG x = 0; x < width; ++x, src += kBytes, dst += kBytes) {
    if (kBytes == 4) dst[3] = src[3];
    dst[0] = dst[1] = dst[2] = grey[x];
  }
}

}  // namespace

const GreyRows kGreyPlain = {
    "plain", MapBytes<3>, MapBytes<4>, Map16<false>, Map16<true>, Plane<3>, Plane<4>, Spread<3>, Spread<4>,
};

}  // namespace kernels

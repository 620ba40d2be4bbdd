// The grey rows one pixel at a time: the row walkers of TransformColors with
// GrayTransform, and the plane and spread rows written out the same way.
#include "image/colours.h"
#include "image/kernels/grey.h"

namespace kernels {

namespace {

void InPlace24(BYTE* row, LONG width) { colour_rows::RowBytes<3>(row, width, GrayTransform); }
void InPlace32(BYTE* row, LONG width) { colour_rows::RowBytes<4>(row, width, GrayTransform); }
void InPlace555(BYTE* row, LONG width) { colour_rows::Row16<false>(row, width, GrayTransform); }
void InPlace565(BYTE* row, LONG width) { colour_rows::Row16<true>(row, width, GrayTransform); }

template <int kBytes>
void Plane(const BYTE* row, BYTE* grey, LONG width) {
  for (LONG x = 0; x < width; ++x, row += kBytes) {
    BYTE red = row[2], green = row[1], blue = row[0];
    GrayTransform(red, green, blue);
    grey[x] = red;
  }
}

template <int kBytes>
void Spread(const BYTE* grey, BYTE* row, LONG width) {
  for (LONG x = 0; x < width; ++x, row += kBytes) row[0] = row[1] = row[2] = grey[x];
}

}  // namespace

const GreyRows kGreyPlain = {
    "plain", InPlace24, InPlace32, InPlace555, InPlace565, Plane<3>, Plane<4>, Spread<3>, Spread<4>,
};

}  // namespace kernels

// The grey mapping on whole rows of one pixel format, in variants. Every variant writes
// exactly the bytes that GrayTransform (image/kernels/colour_rows.h) gives pixel by pixel and touches
// nothing beyond the row's pixels; the plain variant goes one pixel at a time and is the
// reference the others are tested against.
#pragma once
#include "platform/win32.h"
#include "support/simd_level.h"

namespace kernels {

struct GreyRows {
  const char* name;
  // A row of pixels stored blue, green, red (and a fourth byte, copied as it is) made grey
  // from src into dst; dst is src itself or a row that does not overlap it.
  void (*map24)(const BYTE* src, BYTE* dst, LONG width);
  void (*map32)(const BYTE* src, BYTE* dst, LONG width);
  // The same for 16-bit pixels: each channel widened to the top of a byte, turned grey,
  // cut back (the top bit of a 5-5-5 pixel comes out 0).
  void (*map555)(const BYTE* src, BYTE* dst, LONG width);
  void (*map565)(const BYTE* src, BYTE* dst, LONG width);
  // The grey value of every pixel of a row, one byte per pixel.
  void (*plane24)(const BYTE* row, BYTE* grey, LONG width);
  void (*plane32)(const BYTE* row, BYTE* grey, LONG width);
  // One grey byte per pixel written into blue, green and red of dst; a fourth byte comes
  // from src, which is dst itself or a row that does not overlap it (the 24-bit rows do
  // not read it).
  void (*spread24)(const BYTE* grey, const BYTE* src, BYTE* dst, LONG width);
  void (*spread32)(const BYTE* grey, const BYTE* src, BYTE* dst, LONG width);
};

// One pixel at a time (grey_plain.cpp).
extern const GreyRows kGreyPlain;
// 16-bit lanes with SSE2 (grey_sse2.cpp); only where TBX_SSE2 (image/simd.h) is 1.
extern const GreyRows kGreySse2;
// The 24-bit rows with SSSE3 byte shuffles, the others as SSE2 (grey_ssse3.cpp); only
// where TBX_SSE2 is 1.
extern const GreyRows kGreySsse3;
// The same 24-bit rows on 32 pixels a step with AVX2, the others as SSE2
// (grey_avx2.cpp); only where TBX_SSE2 is 1.
extern const GreyRows kGreyAvx2;

// Every variant compiled into this build with the level it needs, the plain one first.
extern const SimdVariant<const GreyRows*> kGreyVariants[];
extern const int kGreyVariantCount;

// The variant the picture operations use: the best one the current level runs.
const GreyRows& Grey();

}  // namespace kernels

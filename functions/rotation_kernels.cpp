// The plain rotation kernels, the variants of this build and the pick by level.
//
// In quarter turns a pixel is copied as four bytes where the byte after it is still in its
// source row, and the fourth byte written is the next output pixel's first, which its own
// copy writes again: one load and one store a pixel in place of three of each (measured
// with bench/rotation_bench.cpp on a 4000 x 3000 picture, 1.5 times as fast). The runs of
// other angles are bound by their scattered reads: copies of four bytes are no faster
// there, and the runs copy three.
#include "functions/rotation_kernels.h"

#include <string.h>

#include "image/simd.h"

namespace rotation_kernels {

namespace {

// Output pixels to[0, n) from source row rows[i] at byte column; wide when four bytes may
// be read at that column.
inline void CopyTurnRow(BYTE* to, const BYTE* const* rows, LONG n, ptrdiff_t column, bool wide) {
  LONG i = 0;
  if (wide) {
    for (; i + 1 < n; ++i, to += 3) memcpy(to, rows[i] + column, 4);
  }
  for (; i < n; ++i, to += 3) memcpy(to, rows[i] + column, 3);
}

}  // namespace

void TurnBlockPlain(const TurnBlock& b) {
  BYTE* row = b.to;
  for (LONG y = b.ya; y < b.yb; ++y, row += b.toStep) {
    const ptrdiff_t column = (ptrdiff_t)((b.f21 * y + b.fdx) >> 16) * 3;
    CopyTurnRow(row, b.rows, b.n, column, column + 4 <= b.sourceRowBytes);
  }
}

void RunPlain(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy, uint32_t stepX,
              uint32_t stepY) {
  CopyRun24<uint32_t>(to, count, origin, rowStep, sx, sy, stepX, stepY);
}

const RotationKernels kRotationPlain = {"plain", &TurnBlockPlain, &RunPlain};

const SimdVariant<const RotationKernels*> kRotationVariants[] = {
    {SIMD_PLAIN, &kRotationPlain},
#if TBX_SSE2
    {SIMD_SSSE3, &kRotationSsse3},
    {SIMD_AVX2, &kRotationAvx2},
#endif
};
const int kRotationVariantCount = sizeof kRotationVariants / sizeof kRotationVariants[0];

const RotationKernels& Rotation() { return *PickSimdVariant(kRotationVariants); }

}  // namespace rotation_kernels

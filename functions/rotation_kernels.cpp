// The plain rotation kernels, the variants of this build and the pick by level.
//
// A pixel is copied as four bytes where the byte after it is still in its source row, and
// the fourth byte written is the next output pixel's first, which its own copy writes
// again: one load and one store a pixel in place of three of each.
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
  for (; count > 0; --count, to += 3, sx += stepX, sy += stepY) {
    const BYTE* from = origin + (ptrdiff_t)(sy >> 16) * rowStep + (ptrdiff_t)(sx >> 16) * 3;
    if (count > 1) {
      memcpy(to, from, 4);
    } else {
      memcpy(to, from, 3);
    }
  }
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

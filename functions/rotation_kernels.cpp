// The plain rotation kernels, the variants of this build and the pick by level.
//
// In quarter turns a 24-bit pixel is copied as four bytes where the byte after it is still in its
// source row, and the fourth byte written is the next output pixel's first, which its own
// copy writes again: one load and one store a pixel in place of three of each (measured
// with bench/rotation_bench.cpp on a 4000 x 3000 picture, 1.5 times as fast). The runs of
// other angles are bound by their scattered reads: copies of four bytes are no faster
// there, and the runs copy three.
#include "functions/rotation_kernels.h"

#include <string.h>

#include "image/simd.h"

namespace rotation_kernels {

template <int Bytes>
void TurnBlockPlain(const TurnBlock& b) {
  BYTE* row = b.to;
  for (LONG j = 0; j < b.m; ++j, row += b.toStep) {
    const ptrdiff_t column = b.columns[j];
    BYTE* to = row;
    LONG i = 0;
    // Three-byte pixels as four where the byte after the pixel is still in its row.
    if (Bytes == 3 && column + 4 <= b.sourceRowBytes) {
      for (; i + 1 < b.n; ++i, to += 3) memcpy(to, b.rows[i] + column, 4);
    }
    for (; i < b.n; ++i, to += Bytes) memcpy(to, b.rows[i] + column, Bytes);
  }
}
template void TurnBlockPlain<1>(const TurnBlock&);
template void TurnBlockPlain<2>(const TurnBlock&);
template void TurnBlockPlain<3>(const TurnBlock&);
template void TurnBlockPlain<4>(const TurnBlock&);

void RunPlain(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy, uint32_t stepX,
              uint32_t stepY) {
  CopyRun24<uint32_t>(to, count, origin, rowStep, sx, sy, stepX, stepY);
}

const RotationKernels kRotationPlain = {
    "plain", {&TurnBlockPlain<1>, &TurnBlockPlain<2>, &TurnBlockPlain<3>, &TurnBlockPlain<4>}, &RunPlain,
    {&CopyMappedRun<1>, &CopyMappedRun<2>, &CopyMappedRun<3>, &CopyMappedRun<4>}};

const SimdVariant<const RotationKernels*> kRotationVariants[] = {
    {SIMD_PLAIN, &kRotationPlain},
#if TBX_SSE2
    {SIMD_SSE2, &kRotationSse2},
    {SIMD_SSSE3, &kRotationSsse3},
    {SIMD_AVX2, &kRotationAvx2},
#endif
};
const int kRotationVariantCount = sizeof kRotationVariants / sizeof kRotationVariants[0];

const RotationKernels& Rotation() { return *PickSimdVariant(kRotationVariants); }

}  // namespace rotation_kernels

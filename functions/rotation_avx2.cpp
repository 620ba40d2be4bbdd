// Rotation runs with AVX2 (functions/rotation_kernels.h): the 16.16 positions of eight
// pixels in the 32-bit lanes, stepped together by eight steps; each lane's offset, row
// step times sy >> 16 plus 3 x (sx >> 16), gathers four bytes, whose first three are
// packed to 24 bytes (pshufb within the halves, then a lane permutation). The lanes
// wrap as the plain 32-bit stepping does. The last pixels of a run go as the plain
// kernel copies them; quarter turns as the SSSE3 variant does.
#include "functions/rotation_kernels.h"
#include "image/simd.h"

#if TBX_SSE2

#include <immintrin.h>

namespace rotation_kernels {

namespace {

TBX_TARGET_AVX2 void RunAvx2(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy,
                             uint32_t stepX, uint32_t stepY) {
  if (count >= 8) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i x = _mm256_add_epi32(_mm256_set1_epi32((int)sx), _mm256_mullo_epi32(lanes, _mm256_set1_epi32((int)stepX)));
    __m256i y = _mm256_add_epi32(_mm256_set1_epi32((int)sy), _mm256_mullo_epi32(lanes, _mm256_set1_epi32((int)stepY)));
    const __m256i eightX = _mm256_set1_epi32((int)(stepX * 8)), eightY = _mm256_set1_epi32((int)(stepY * 8));
    const __m256i step = _mm256_set1_epi32((int)rowStep);
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    for (; count >= 8; count -= 8, to += 24) {
      const __m256i column = _mm256_srli_epi32(x, 16);
      const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), step),
                                              _mm256_add_epi32(column, _mm256_add_epi32(column, column)));
      const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(origin), offset, 1);
      const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(packed, 1));
      x = _mm256_add_epi32(x, eightX);
      y = _mm256_add_epi32(y, eightY);
    }
    sx = (uint32_t)_mm256_cvtsi256_si32(x);
    sy = (uint32_t)_mm256_cvtsi256_si32(y);
  }
  RunPlain(to, count, origin, rowStep, sx, sy, stepX, stepY);
}

}  // namespace

const RotationKernels kRotationAvx2 = {
    "avx2", {&TurnBlockPlain<1>, &TurnBlockPlain<2>, &TurnBlockSsse3, &TurnBlockPlain<4>}, &RunAvx2};

}  // namespace rotation_kernels

#endif

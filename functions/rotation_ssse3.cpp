// Quarter turns of 24-bit pixels with SSSE3 (functions/rotation_kernels.h): four output rows whose source
// columns are consecutive, going either way, by four output columns at a time. Each of
// the four source rows gives its four pixels in one 16-byte load, spread to one pixel a
// 32-bit lane (pshufb, reversed when the columns go right to left); a transpose of the
// 4 x 4 lanes gives the output rows, packed back to 12 bytes. Rows whose columns are not
// consecutive (scale factors a little off 1) and the last columns of a block go as the
// plain kernel copies them.
//
// Each step also asks for the cache line after the 12 bytes it reads in each of its four
// source rows, in the direction the columns go, where the next groups of output rows read
// (as the AVX2 kernel does, rotation_avx2.cpp): sampling a 4000 x 3000 picture at 90
// degrees takes about 4.1 ms with the prefetches and 5.3 ms without.
#include "functions/rotation_kernels.h"
#include "image/simd.h"

#if TBX_SSE2

#include <string.h>
#include <tmmintrin.h>

namespace rotation_kernels {

TBX_TARGET_SSSE3 void TurnBlockSsse3(const TurnBlock& b) {
  if (b.sourceRowBytes < 16 || b.n < 4) {
    TurnBlockPlain<3>(b);
    return;
  }
  // -128 zeroes the lane's fourth byte, also with a shift of up to 4 added.
  const __m128i forward = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
  const __m128i backward = _mm_setr_epi8(9, 10, 11, -128, 6, 7, 8, -128, 3, 4, 5, -128, 0, 1, 2, -128);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const LONG quads = b.n & ~3;
  BYTE* row = b.to;
  LONG j = 0;
  for (; b.m - j >= 4; j += 4, row += 4 * b.toStep) {
    const ptrdiff_t* column = b.columns + j;
    const ptrdiff_t step = column[1] - column[0];
    if ((step != 3 && step != -3) || column[2] - column[1] != step || column[3] - column[2] != step) {
      TurnBlock rest = b;
      rest.to = row;
      rest.columns = column;
      rest.m = 4;
      TurnBlockPlain<3>(rest);
      continue;
    }
    // The 12 bytes from the leftmost column, loaded as 16 that end inside the row.
    const ptrdiff_t low = step > 0 ? column[0] : column[3];
    const ptrdiff_t shift = low + 16 > b.sourceRowBytes ? low + 16 - b.sourceRowBytes : 0;
    const __m128i spread = _mm_add_epi8(step > 0 ? forward : backward, _mm_set1_epi8((char)shift));
    const ptrdiff_t at = low - shift;
    BYTE* to = row;
    // As an address, not a pointer: the line may lie outside the picture.
    const ptrdiff_t ahead = step > 0 ? at + 64 : at - 64;
    for (LONG i = 0; i < quads; i += 4, to += 12) {
      for (int q = 0; q < 4; ++q) {
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(b.rows[i + q]) + ahead), _MM_HINT_T0);
      }
      const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(b.rows[i] + at)), spread);
      const __m128i r1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(b.rows[i + 1] + at)), spread);
      const __m128i r2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(b.rows[i + 2] + at)), spread);
      const __m128i r3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(b.rows[i + 3] + at)), spread);
      const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
      const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
      const __m128i out[4] = {
          _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t2), pack), _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t2), pack),
          _mm_shuffle_epi8(_mm_unpacklo_epi64(t1, t3), pack), _mm_shuffle_epi8(_mm_unpackhi_epi64(t1, t3), pack)};
      for (int k = 0; k < 4; ++k) {
        BYTE* q = to + k * b.toStep;
        if (i + 8 <= quads) {
          // Four bytes too many, which the next four columns write again.
          _mm_storeu_si128((__m128i*)q, out[k]);
        } else {
          _mm_storel_epi64((__m128i*)q, out[k]);
          const uint32_t last = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(out[k], 8));
          memcpy(q + 8, &last, 4);
        }
      }
    }
    if (quads < b.n) {
      TurnBlock rest = b;
      rest.to = row + quads * 3;
      rest.rows = b.rows + quads;
      rest.n = b.n - quads;
      rest.columns = column;
      rest.m = 4;
      TurnBlockPlain<3>(rest);
    }
  }
  if (j < b.m) {
    TurnBlock rest = b;
    rest.to = row;
    rest.columns = b.columns + j;
    rest.m = b.m - j;
    TurnBlockPlain<3>(rest);
  }
}

const RotationKernels kRotationSsse3 = {
    "ssse3", {&TurnBlockSse2<1>, &TurnBlockSse2<2>, &TurnBlockSsse3, &TurnBlockSse2<4>}, &RunPlain,
    {&CopyMappedRun<1>, &CopyMappedRun<2>, &CopyMappedRun<3>, &CopyMappedRun<4>}};

}  // namespace rotation_kernels

#endif

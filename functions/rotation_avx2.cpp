// Rotation runs with AVX2 (functions/rotation_kernels.h): the 16.16 positions of eight
// pixels in the 32-bit lanes, stepped together by eight steps; each lane's offset, row
// step times sy >> 16 plus 3 x (sx >> 16), gathers four bytes, whose first three are
// packed to 24 bytes (pshufb within the halves, then a lane permutation). The lanes
// wrap as the plain 32-bit stepping does. The last pixels of a run go as the plain
// kernel copies them. 32-bit pixels in single precision gathered likewise. Quarter
// turns of 24-bit pixels in two 4 x 4 transposes a step; of the other depths as the SSE2
// variant turns them.
#include "functions/rotation_kernels.h"
#include "image/simd.h"

#if TBX_SSE2

#include <immintrin.h>
#include <string.h>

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

// Eight single-precision positions a step, each computed as the per-pixel path does
// (MapAlong: the same products and sums, each rounded on its own, truncated toward
// zero). 32-bit pixels are gathered at their offsets; smaller ones, which a 32-bit gather
// would read past, are copied from the offsets one at a time.
template <int Bytes>
TBX_TARGET_AVX2 void MappedRunAvx2(BYTE* to, LONG x, LONG count, const BYTE* origin, ptrdiff_t rowStep,
                                   const MappedRow& row) {
  if (count >= 8) {
    const __m256 m11 = _mm256_set1_ps(row.m11), m12 = _mm256_set1_ps(row.m12);
    const __m256 rx = _mm256_set1_ps(row.rx), ry = _mm256_set1_ps(row.ry);
    const __m256 dx = _mm256_set1_ps(row.dx), dy = _mm256_set1_ps(row.dy);
    const __m256i step = _mm256_set1_epi32((int)rowStep), eight = _mm256_set1_epi32(8);
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32((int)x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (; count >= 8; count -= 8, x += 8, to += 8 * Bytes) {
      const __m256 fx = _mm256_cvtepi32_ps(xs);
      const __m256i sx = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m11, fx), rx), dx));
      const __m256i sy = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m12, fx), ry), dy));
      const __m256i offset =
          _mm256_add_epi32(_mm256_mullo_epi32(sy, step), _mm256_mullo_epi32(sx, _mm256_set1_epi32(Bytes)));
      if (Bytes == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(origin), offset, 1));
      } else {
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), offset);
        for (int i = 0; i < 8; ++i) memcpy(to + i * Bytes, origin + at[i], Bytes);
      }
      xs = _mm256_add_epi32(xs, eight);
    }
  }
  CopyMappedRun<Bytes>(to, x, count, origin, rowStep, row);
}

// The block's output rows j to j + m - 1 from column i on, as the SSSE3 kernel turns them.
void TurnRestSsse3(const TurnBlock& b, LONG j, LONG m, LONG i) {
  TurnBlock rest = b;
  rest.to = b.to + j * b.toStep + (ptrdiff_t)i * 3;
  rest.rows = b.rows + i;
  rest.n = b.n - i;
  rest.columns = b.columns + j;
  rest.m = m;
  if (rest.n > 0 && rest.m > 0) TurnBlockSsse3(rest);
}

// Quarter turns of 24-bit pixels: the SSSE3 kernel's 4 x 4 transposes, two at a time, of
// source rows i to i + 3 in the low lanes and i + 4 to i + 7 in the high ones; each
// output row's two halves of 12 bytes are joined to 24 by a lane permutation. What this
// does not cover goes to the SSSE3 kernel.
//
// Each step also asks for the cache line after the 12 bytes it reads in each of its eight
// source rows, in the direction the columns go: the next groups of output rows read there,
// and the block's hundreds of source rows are too many streams for the processor to
// prefetch by itself. Measured with bench/rotation_bench.cpp on a 4000 x 3000 picture at
// 90 degrees, the sampling takes about 4.0 ms with the prefetches and 4.9 ms without (the
// same prefetches slowed the 8- and 16-bit transposes, whose steps read less of a line).
TBX_TARGET_AVX2 void TurnBlockAvx2(const TurnBlock& b) {
  if (b.sourceRowBytes < 16 || b.n < 8) {
    TurnBlockSsse3(b);
    return;
  }
  const __m256i forward = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128,  //
                                           0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
  const __m256i backward = _mm256_setr_epi8(9, 10, 11, -128, 6, 7, 8, -128, 3, 4, 5, -128, 0, 1, 2, -128,  //
                                            9, 10, 11, -128, 6, 7, 8, -128, 3, 4, 5, -128, 0, 1, 2, -128);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const LONG octets = b.n & ~7;
  LONG j = 0;
  for (; b.m - j >= 4; j += 4) {
    const ptrdiff_t* column = b.columns + j;
    const ptrdiff_t step = column[1] - column[0];
    if ((step != 3 && step != -3) || column[2] - column[1] != step || column[3] - column[2] != step) {
      TurnRestSsse3(b, j, 4, 0);
      continue;
    }
    // The 12 bytes from the leftmost column, loaded as 16 that end inside the row.
    const ptrdiff_t low = step > 0 ? column[0] : column[3];
    const ptrdiff_t shift = low + 16 > b.sourceRowBytes ? low + 16 - b.sourceRowBytes : 0;
    const __m256i spread = _mm256_add_epi8(step > 0 ? forward : backward, _mm256_set1_epi8((char)shift));
    const ptrdiff_t at = low - shift;
    // As an address, not a pointer: the line may lie outside the picture.
    const ptrdiff_t ahead = step > 0 ? at + 64 : at - 64;
    BYTE* to = b.to + j * b.toStep;
    for (LONG i = 0; i < octets; i += 8, to += 24) {
      for (int q = 0; q < 8; ++q) {
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(b.rows[i + q]) + ahead), _MM_HINT_T0);
      }
      __m256i r[4];
      for (int q = 0; q < 4; ++q) {
        const __m128i lowRow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.rows[i + q] + at));
        const __m128i highRow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.rows[i + 4 + q] + at));
        r[q] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lowRow), highRow, 1), spread);
      }
      const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
      const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
      const __m256i out[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                              _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
      for (int k = 0; k < 4; ++k) {
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(out[k], pack), join);
        BYTE* q = to + k * b.toStep;
        if (i + 16 <= octets) {
          // Eight bytes too many, which the next eight columns write again.
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), packed);
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(packed));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_extracti128_si256(packed, 1));
        }
      }
    }
    TurnRestSsse3(b, j, 4, octets);
  }
  TurnRestSsse3(b, j, b.m - j, 0);
}

}  // namespace

const RotationKernels kRotationAvx2 = {
    "avx2", {&TurnBlockSse2<1>, &TurnBlockSse2<2>, &TurnBlockAvx2, &TurnBlockSse2<4>}, &RunAvx2,
    {&MappedRunAvx2<1>, &MappedRunAvx2<2>, &CopyMappedRun<3>, &MappedRunAvx2<4>}};

}  // namespace rotation_kernels

#endif

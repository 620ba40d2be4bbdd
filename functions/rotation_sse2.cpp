// Quarter turns of 8-, 16- and 32-bit pixels with SSE2 (functions/rotation_kernels.h): K
// output rows whose source columns are consecutive, going either way, by K output columns
// at a time, K x K pixels transposed in registers by interleaving (K = 8 for pixels of one
// and two bytes, 4 for four bytes). Each source row gives its K pixels in one load of
// exactly their bytes; when the columns go right to left, the transposed rows are stored
// from the last output row up. Rows whose columns are not consecutive (scale factors a
// little off 1) and the last columns and rows of a block go as the plain kernel copies
// them.
#include "functions/rotation_kernels.h"
#include "image/simd.h"

#if TBX_SSE2

namespace rotation_kernels {

namespace {

inline void StoreLow(BYTE* to, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(to), v); }
inline void StoreHigh(BYTE* to, __m128i v) { StoreLow(to, _mm_unpackhi_epi64(v, v)); }
inline __m128i Load8(const BYTE* from) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)); }
inline __m128i Load16(const BYTE* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }
inline void Store16(BYTE* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); }

// K pixels of Bytes bytes at byte offset `at` of source rows rows[0] to rows[K - 1]; pixel
// k of each goes to the K pixels at to + k x step.
template <int Bytes>
struct Tile;

template <>
struct Tile<1> {
  static constexpr int K = 8;
  static void Turn(const BYTE* const* rows, ptrdiff_t at, BYTE* to, ptrdiff_t step) {
    const __m128i ab = _mm_unpacklo_epi8(Load8(rows[0] + at), Load8(rows[1] + at));
    const __m128i cd = _mm_unpacklo_epi8(Load8(rows[2] + at), Load8(rows[3] + at));
    const __m128i ef = _mm_unpacklo_epi8(Load8(rows[4] + at), Load8(rows[5] + at));
    const __m128i gh = _mm_unpacklo_epi8(Load8(rows[6] + at), Load8(rows[7] + at));
    const __m128i low0 = _mm_unpacklo_epi16(ab, cd), high0 = _mm_unpackhi_epi16(ab, cd);
    const __m128i low1 = _mm_unpacklo_epi16(ef, gh), high1 = _mm_unpackhi_epi16(ef, gh);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(low0, low1), _mm_unpackhi_epi32(low0, low1),
                              _mm_unpacklo_epi32(high0, high1), _mm_unpackhi_epi32(high0, high1)};
    for (int k = 0; k < 4; ++k) {
      StoreLow(to + 2 * k * step, pairs[k]);
      StoreHigh(to + (2 * k + 1) * step, pairs[k]);
    }
  }
};

template <>
struct Tile<2> {
  static constexpr int K = 8;
  static void Turn(const BYTE* const* rows, ptrdiff_t at, BYTE* to, ptrdiff_t step) {
    __m128i quads[8];  // pixels 2q and 2q + 1 of four rows, for rows 0-3 and then 4-7
    for (int half = 0; half < 2; ++half) {
      const BYTE* const* r = rows + 4 * half;
      const __m128i a = Load16(r[0] + at), b = Load16(r[1] + at), c = Load16(r[2] + at), d = Load16(r[3] + at);
      const __m128i abLow = _mm_unpacklo_epi16(a, b), abHigh = _mm_unpackhi_epi16(a, b);
      const __m128i cdLow = _mm_unpacklo_epi16(c, d), cdHigh = _mm_unpackhi_epi16(c, d);
      quads[4 * half + 0] = _mm_unpacklo_epi32(abLow, cdLow);
      quads[4 * half + 1] = _mm_unpackhi_epi32(abLow, cdLow);
      quads[4 * half + 2] = _mm_unpacklo_epi32(abHigh, cdHigh);
      quads[4 * half + 3] = _mm_unpackhi_epi32(abHigh, cdHigh);
    }
    for (int q = 0; q < 4; ++q) {
      Store16(to + 2 * q * step, _mm_unpacklo_epi64(quads[q], quads[4 + q]));
      Store16(to + (2 * q + 1) * step, _mm_unpackhi_epi64(quads[q], quads[4 + q]));
    }
  }
};

template <>
struct Tile<4> {
  static constexpr int K = 4;
  static void Turn(const BYTE* const* rows, ptrdiff_t at, BYTE* to, ptrdiff_t step) {
    const __m128i a = Load16(rows[0] + at), b = Load16(rows[1] + at), c = Load16(rows[2] + at), d = Load16(rows[3] + at);
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    Store16(to, _mm_unpacklo_epi64(ab0, cd0));
    Store16(to + step, _mm_unpackhi_epi64(ab0, cd0));
    Store16(to + 2 * step, _mm_unpacklo_epi64(ab1, cd1));
    Store16(to + 3 * step, _mm_unpackhi_epi64(ab1, cd1));
  }
};

// The plain copy of output rows [j, j + m) and columns [i, n) of a block.
template <int Bytes>
void TurnRestPlain(const TurnBlock& b, LONG j, LONG m, LONG i) {
  TurnBlock rest = b;
  rest.to = b.to + j * b.toStep + (ptrdiff_t)i * Bytes;
  rest.rows = b.rows + i;
  rest.n = b.n - i;
  rest.columns = b.columns + j;
  rest.m = m;
  if (rest.n > 0 && rest.m > 0) TurnBlockPlain<Bytes>(rest);
}

}  // namespace

template <int Bytes>
void TurnBlockSse2(const TurnBlock& b) {
  constexpr int K = Tile<Bytes>::K;
  const LONG whole = b.n - b.n % K;
  LONG j = 0;
  for (; b.m - j >= K; j += K) {
    const ptrdiff_t* column = b.columns + j;
    const ptrdiff_t step = column[1] - column[0];
    bool consecutive = step == Bytes || step == -Bytes;
    for (int k = 2; k < K && consecutive; ++k) consecutive = column[k] - column[k - 1] == step;
    if (!consecutive) {
      TurnRestPlain<Bytes>(b, j, K, 0);
      continue;
    }
    const ptrdiff_t at = step > 0 ? column[0] : column[K - 1];
    BYTE* const first = b.to + (step > 0 ? j : j + K - 1) * b.toStep;
    const ptrdiff_t toStep = step > 0 ? b.toStep : -b.toStep;
    for (LONG i = 0; i < whole; i += K) Tile<Bytes>::Turn(b.rows + i, at, first + (ptrdiff_t)i * Bytes, toStep);
    TurnRestPlain<Bytes>(b, j, K, whole);
  }
  TurnRestPlain<Bytes>(b, j, b.m - j, 0);
}
template void TurnBlockSse2<1>(const TurnBlock&);
template void TurnBlockSse2<2>(const TurnBlock&);
template void TurnBlockSse2<4>(const TurnBlock&);

const RotationKernels kRotationSse2 = {
    "sse2", {&TurnBlockSse2<1>, &TurnBlockSse2<2>, &TurnBlockPlain<3>, &TurnBlockSse2<4>}, &RunPlain,
    {&CopyMappedRun<1>, &CopyMappedRun<2>, &CopyMappedRun<3>, &CopyMappedRun<4>}};

}  // namespace rotation_kernels

#endif

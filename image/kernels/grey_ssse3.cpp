// The 24-bit grey rows with SSSE3 byte shuffles (image/kernels/grey.h); the other
// formats are those of the SSE2 variant, which shuffles no channels.
//
// 16 pixels (48 bytes) at a time, as image/kernels/grey_shuffles.h describes.
#include "image/kernels/grey.h"
#include "image/simd.h"
#include "support/simd_level.h"

#if TBX_SSE2

#include <tmmintrin.h>

#include "image/kernels/grey_shuffles.h"

namespace kernels {

namespace {

struct Masks {
  __m128i pairs, pairsLast, weights, half, spread[3];
};

inline Masks MakeMasks() {
  Masks masks;
  masks.pairs = grey_shuffles::PairPattern(0);
  masks.pairsLast = grey_shuffles::PairPattern(4);
  masks.weights = grey_shuffles::Weights();
  masks.half = _mm_set1_epi16(128);
  for (int k = 0; k < 3; ++k) masks.spread[k] = grey_shuffles::Spread(k);
  return masks;
}

inline __m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The weighted pairs of four pixels: 99 g + 29 b in the low four lanes, 51 g + 77 r in
// the high four.
TBX_TARGET_SSSE3 inline __m128i WeightedPairs(__m128i v, __m128i pattern, const Masks& masks) {
  return _mm_maddubs_epi16(_mm_shuffle_epi8(v, pattern), masks.weights);
}

// Eight grey values in the high bytes of 16-bit lanes from the pairs of two groups.
inline __m128i GreyOfPairs(__m128i a, __m128i b, const Masks& masks) {
  return _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), masks.half);
}

// The grey values of the 16 pixels at p.
TBX_TARGET_SSSE3 inline __m128i Grey16Pixels(const BYTE* p, const Masks& masks) {
  const __m128i a = WeightedPairs(Load(p), masks.pairs, masks);
  const __m128i b = WeightedPairs(Load(p + 12), masks.pairs, masks);
  const __m128i c = WeightedPairs(Load(p + 24), masks.pairs, masks);
  const __m128i d = WeightedPairs(Load(p + 32), masks.pairsLast, masks);
  return _mm_packus_epi16(_mm_srli_epi16(GreyOfPairs(a, b, masks), 8), _mm_srli_epi16(GreyOfPairs(c, d, masks), 8));
}

// The 16 grey bytes of g over the 48 bytes at p.
TBX_TARGET_SSSE3 inline void SpreadStore(BYTE* p, __m128i g, const Masks& masks) {
  Store(p, _mm_shuffle_epi8(g, masks.spread[0]));
  Store(p + 16, _mm_shuffle_epi8(g, masks.spread[1]));
  Store(p + 32, _mm_shuffle_epi8(g, masks.spread[2]));
}

TBX_TARGET_SSSE3 void Map24(const BYTE* src, BYTE* dst, LONG width) {
  const Masks masks = MakeMasks();
  LONG x = 0;
  for (; x + 16 <= width; x += 16) SpreadStore(dst + 3 * (size_t)x, Grey16Pixels(src + 3 * (size_t)x, masks), masks);
  kGreyPlain.map24(src + 3 * (size_t)x, dst + 3 * (size_t)x, width - x);
}

TBX_TARGET_SSSE3 void Plane24(const BYTE* row, BYTE* grey, LONG width) {
  const Masks masks = MakeMasks();
  LONG x = 0;
  for (; x + 16 <= width; x += 16) Store(grey + x, Grey16Pixels(row + 3 * (size_t)x, masks));
  kGreyPlain.plane24(row + 3 * (size_t)x, grey + x, width - x);
}

TBX_TARGET_SSSE3 void Spread24(const BYTE* grey, const BYTE* src, BYTE* row, LONG width) {
  const Masks masks = MakeMasks();
  LONG x = 0;
  for (; x + 16 <= width; x += 16) SpreadStore(row + 3 * (size_t)x, Load(grey + x), masks);
  kGreyPlain.spread24(grey + x, src + 3 * (size_t)x, row + 3 * (size_t)x, width - x);
}

// The formats without channels to sort: the SSE2 rows.
void Map32(const BYTE* src, BYTE* dst, LONG width) { kGreySse2.map32(src, dst, width); }
void Map555(const BYTE* src, BYTE* dst, LONG width) { kGreySse2.map555(src, dst, width); }
void Map565(const BYTE* src, BYTE* dst, LONG width) { kGreySse2.map565(src, dst, width); }
void Plane32(const BYTE* row, BYTE* grey, LONG width) { kGreySse2.plane32(row, grey, width); }
void Spread32(const BYTE* grey, const BYTE* src, BYTE* dst, LONG width) { kGreySse2.spread32(grey, src, dst, width); }

}  // namespace

const GreyRows kGreySsse3 = {
    "ssse3", Map24, Map32, Map555, Map565, Plane24, Plane32, Spread24, Spread32,
};

}  // namespace kernels

#endif  // TBX_SSE2

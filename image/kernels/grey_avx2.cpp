// The grey rows with AVX2 (image/kernels/grey.h). 24-bit rows: the SSSE3 shuffles of
// image/kernels/grey_shuffles.h on two blocks of 16 pixels at once, one in each 128-bit
// half, 32 pixels (96 bytes) a step; every load of a step comes before its stores and
// stays inside its 96 bytes. 32- and 16-bit rows: the SSE2 lanes twice as wide.
#include "image/kernels/grey.h"
#include "image/simd.h"
#include "support/simd_level.h"

#if TBX_SSE2

#include <immintrin.h>

#include "image/kernels/grey_shuffles.h"

namespace kernels {

namespace {

struct Masks {
  __m256i pairs, pairsLast, weights, half, spread[3];
};

TBX_TARGET_AVX2 inline __m256i Both(__m128i v) { return _mm256_broadcastsi128_si256(v); }

TBX_TARGET_AVX2 inline Masks MakeMasks() {
  Masks masks;
  masks.pairs = Both(grey_shuffles::PairPattern(0));
  masks.pairsLast = Both(grey_shuffles::PairPattern(4));
  masks.weights = Both(grey_shuffles::Weights());
  masks.half = _mm256_set1_epi16(128);
  for (int k = 0; k < 3; ++k) masks.spread[k] = Both(grey_shuffles::Spread(k));
  return masks;
}

// 16 bytes at p in the low half, 16 at p + 48 in the high half.
TBX_TARGET_AVX2 inline __m256i Load2(const BYTE* p) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}
TBX_TARGET_AVX2 inline void Store2(BYTE* p, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm256_extracti128_si256(v, 1));
}

TBX_TARGET_AVX2 inline __m256i WeightedPairs(__m256i v, __m256i pattern, const Masks& masks) {
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, pattern), masks.weights);
}
TBX_TARGET_AVX2 inline __m256i GreyOfPairs(__m256i a, __m256i b, const Masks& masks) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b)), masks.half), 8);
}

// The grey values of the 32 pixels at p: pixels 0-15 in the low half, 16-31 in the high.
TBX_TARGET_AVX2 inline __m256i Grey32Pixels(const BYTE* p, const Masks& masks) {
  const __m256i a = WeightedPairs(Load2(p), masks.pairs, masks);
  const __m256i b = WeightedPairs(Load2(p + 12), masks.pairs, masks);
  const __m256i c = WeightedPairs(Load2(p + 24), masks.pairs, masks);
  const __m256i d = WeightedPairs(Load2(p + 32), masks.pairsLast, masks);
  return _mm256_packus_epi16(GreyOfPairs(a, b, masks), GreyOfPairs(c, d, masks));
}

TBX_TARGET_AVX2 void SpreadStore(BYTE* p, __m256i g, const Masks& masks) {
  Store2(p, _mm256_shuffle_epi8(g, masks.spread[0]));
  Store2(p + 16, _mm256_shuffle_epi8(g, masks.spread[1]));
  Store2(p + 32, _mm256_shuffle_epi8(g, masks.spread[2]));
}

TBX_TARGET_AVX2 void Map24(const BYTE* src, BYTE* dst, LONG width) {
  const Masks masks = MakeMasks();
  LONG x = 0;
  for (; x + 32 <= width; x += 32) SpreadStore(dst + 3 * (size_t)x, Grey32Pixels(src + 3 * (size_t)x, masks), masks);
  kGreySsse3.map24(src + 3 * (size_t)x, dst + 3 * (size_t)x, width - x);
}

TBX_TARGET_AVX2 void Plane24(const BYTE* row, BYTE* grey, LONG width) {
  const Masks masks = MakeMasks();
  LONG x = 0;
  for (; x + 32 <= width; x += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), Grey32Pixels(row + 3 * (size_t)x, masks));
  kGreySsse3.plane24(row + 3 * (size_t)x, grey + x, width - x);
}

TBX_TARGET_AVX2 void Spread24(const BYTE* grey, const BYTE* src, BYTE* row, LONG width) {
  const Masks masks = MakeMasks();
  LONG x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
    const __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x + 16));
    SpreadStore(row + 3 * (size_t)x, _mm256_inserti128_si256(_mm256_castsi128_si256(g0), g1, 1), masks);
  }
  kGreySsse3.spread24(grey + x, src + 3 * (size_t)x, row + 3 * (size_t)x, width - x);
}

// Eight 32-bit pixels: their grey values in the 32-bit lanes, as the SSE2 rows form them.
TBX_TARGET_AVX2 inline __m256i Grey8Pixels(__m256i v) {
  const __m256i s = _mm256_add_epi32(
      _mm256_madd_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF)), _mm256_set1_epi32(29 | 77 << 16)),
      _mm256_madd_epi16(_mm256_srli_epi16(v, 8), _mm256_set1_epi32(150)));
  return _mm256_srli_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(128)), 8);
}

// Grey values in 32-bit lanes (at most 255) as blue, green and red of those lanes, the
// fourth byte from keep.
TBX_TARGET_AVX2 inline __m256i SpreadLanes(__m256i grey, __m256i keep) {
  const __m256i spread = _mm256_or_si256(_mm256_madd_epi16(grey, _mm256_set1_epi32(0x0101)), _mm256_slli_epi32(grey, 16));
  return _mm256_or_si256(spread, _mm256_and_si256(keep, _mm256_set1_epi32(int(0xFF000000u))));
}

TBX_TARGET_AVX2 void Map32(const BYTE* src, BYTE* dst, LONG width) {
  LONG x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * (size_t)x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * (size_t)x), SpreadLanes(Grey8Pixels(v), v));
  }
  kGreySse2.map32(src + 4 * (size_t)x, dst + 4 * (size_t)x, width - x);
}

// 32 pixels a step: packing in 128-bit halves leaves the groups of four in the order
// 0 2 4 6 1 3 5 7, which one permute puts right.
TBX_TARGET_AVX2 void Plane32(const BYTE* row, BYTE* grey, LONG width) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  LONG x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i* p = reinterpret_cast<const __m256i*>(row + 4 * (size_t)x);
    const __m256i low = _mm256_packs_epi32(Grey8Pixels(_mm256_loadu_si256(p)), Grey8Pixels(_mm256_loadu_si256(p + 1)));
    const __m256i high = _mm256_packs_epi32(Grey8Pixels(_mm256_loadu_si256(p + 2)), Grey8Pixels(_mm256_loadu_si256(p + 3)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
  }
  kGreySse2.plane32(row + 4 * (size_t)x, grey + x, width - x);
}

TBX_TARGET_AVX2 void Spread32(const BYTE* grey, const BYTE* src, BYTE* dst, LONG width) {
  LONG x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey + x)));
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * (size_t)x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * (size_t)x), SpreadLanes(g, keep));
  }
  kGreySse2.spread32(grey + x, src + 4 * (size_t)x, dst + 4 * (size_t)x, width - x);
}

// A constant the compiler cannot see through, so that a multiply by it stays a multiply
// (as in the SSE2 rows).
TBX_TARGET_AVX2 inline __m256i Opaque(__m256i v) {
  __asm__("" : "+x"(v));
  return v;
}

// Sixteen 16-bit pixels as the SSE2 rows form eight: the channels widened as the
// one-pixel code widens them, times their weights (red through a multiply-high of its bits
// in place, blue's weight including the shift by 3); every 5-bit field grey >> 3, the
// 6-bit green of 5-6-5 grey >> 2.
template <bool k565>
TBX_TARGET_AVX2 void Map16(const BYTE* src, BYTE* dst, LONG width) {
  const __m256i red = _mm256_set1_epi16(short(77 * 8 * (k565 ? 32 : 64))), green = Opaque(_mm256_set1_epi16(150));
  const __m256i blue = Opaque(_mm256_set1_epi16(29 * 8)), fields = Opaque(_mm256_set1_epi16(k565 ? 0x0801 : 0x0421));
  const __m256i half = _mm256_set1_epi16(128);
  LONG x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * (size_t)x));
    __m256i s;
    if (k565) {
      s = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(short(0xF800))), red),
                           _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(v, 3), _mm256_set1_epi16(0xFC)), green));
    } else {
      s = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(0x7C00)), red),
                           _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(v, 2), _mm256_set1_epi16(0xF8)), green));
    }
    s = _mm256_add_epi16(_mm256_add_epi16(s, _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x1F)), blue)), half);
    __m256i out = _mm256_mullo_epi16(_mm256_srli_epi16(s, 11), fields);
    if (k565) out = _mm256_or_si256(out, _mm256_and_si256(_mm256_srli_epi16(s, 5), _mm256_set1_epi16(0x07E0)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * (size_t)x), out);
  }
  (k565 ? kGreySse2.map565 : kGreySse2.map555)(src + 2 * (size_t)x, dst + 2 * (size_t)x, width - x);
}

}  // namespace

const GreyRows kGreyAvx2 = {
    "avx2", Map24, Map32, Map16<false>, Map16<true>, Plane24, Plane32, Spread24, Spread32,
};

}  // namespace kernels

#endif  // TBX_SSE2

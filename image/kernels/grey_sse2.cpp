// The grey rows in 16-bit lanes with SSE2 (image/kernels/grey.h); the first and last
// pixels of a row that fill no whole block go through the plain rows.
//
// 24-bit rows go 32 pixels (96 bytes, six registers) at a time. Four perfect shuffles of
// the six registers sort the bytes by channel: byte 3p + c of the block ends in register
// c for even p and 3 + c for odd p, at byte p / 2 (each shuffle takes byte j to 2j mod 95,
// four take 3p + c to 48p + 16c mod 95). The even and odd bytes of each register are
// then the channels of the pixels 4k, 4k + 2 (and 4k + 1, 4k + 3), whose weighted sums are
// formed in 16-bit lanes: even bytes masked and multiplied by the weight, odd bytes
// masked in place and multiplied high by the weight times 256, so that no shift is
// needed. Two pixels a, b come back out as the 32-bit value a | b << 24 multiplied by
// 0x010101, which is the six bytes a a a b b b; pairs are stored 8 bytes at 6-byte steps
// in increasing order, each store's two spare bytes overwritten by the next, and the last
// pair of a block exactly, so that nothing past the block is touched before it is read.
//
// The code is bound by the units that shuffle and shift (two per cycle on the machines
// measured), so the weights are kept from the compiler, which would otherwise turn the
// multiplies into shifts and adds. Measured on 4000 x 3000 pixels in place: 25 ms one
// pixel at a time, 6.5 ms with a fifth shuffle and shifts, 4.9 ms as here; an in-place
// pass adding one to every byte takes 3.3 ms.
#include <string.h>

#include "image/kernels/grey.h"
#include "image/simd.h"

#if TBX_SSE2

namespace kernels {

namespace {

// A constant the compiler cannot see through, so that a multiply by it stays a multiply.
// Measured on 4000 x 3000 pixels in place, best of six runs each: with it 2.3 ms at 16
// bits and 4.1 ms at 24 bits, without it 3.6 and 4.5 ms.
inline __m128i Opaque(__m128i v) {
  __asm__("" : "+x"(v));
  return v;
}

inline __m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void StoreLow(BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void StoreHigh(BYTE* p, __m128i v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v)); }
inline void Store4(BYTE* p, __m128i v) {
  const int word = _mm_cvtsi128_si32(v);
  memcpy(p, &word, 4);
}
// The six bytes of the high lane exactly: bytes 0-3, then 2-5.
inline void StoreHighPairExactly(BYTE* p, __m128i v) {
  const __m128i lane = _mm_unpackhi_epi64(v, v);
  Store4(p, lane);
  Store4(p + 2, _mm_srli_epi64(lane, 16));
}

struct Weights {
  __m128i blue, green, red;           // 29, 150, 77 in each 16-bit lane
  __m128i blueHigh, greenHigh, redHigh;  // the same times 256
  __m128i half, low, high, spread;    // 128; 0x00FF and 0xFF00 in each lane; 0x010101 in each 32-bit lane
};

inline Weights MakeWeights() {
  Weights w;
  w.blue = Opaque(_mm_set1_epi16(29));
  w.green = Opaque(_mm_set1_epi16(150));
  w.red = Opaque(_mm_set1_epi16(77));
  w.blueHigh = _mm_set1_epi16(29 << 8);
  w.greenHigh = _mm_set1_epi16(short(150 << 8));
  w.redHigh = _mm_set1_epi16(77 << 8);
  w.half = _mm_set1_epi16(128);
  w.low = _mm_set1_epi16(0x00FF);
  w.high = _mm_set1_epi16(short(0xFF00));
  w.spread = Opaque(_mm_set1_epi32(0x010101));
  return w;
}

// One perfect shuffle of the 96 bytes in a[0..5]: byte j of the first half goes to 2j,
// byte j of the second half to 2j + 1.
inline void Shuffle(__m128i (&a)[6]) {
  const __m128i b0 = _mm_unpacklo_epi8(a[0], a[3]), b1 = _mm_unpackhi_epi8(a[0], a[3]);
  const __m128i b2 = _mm_unpacklo_epi8(a[1], a[4]), b3 = _mm_unpackhi_epi8(a[1], a[4]);
  const __m128i b4 = _mm_unpacklo_epi8(a[2], a[5]), b5 = _mm_unpackhi_epi8(a[2], a[5]);
  a[0] = b0;
  a[1] = b1;
  a[2] = b2;
  a[3] = b3;
  a[4] = b4;
  a[5] = b5;
}

// 77 r + 150 g + 29 b + 128 in 16-bit lanes from the even bytes of blue, green and red
// registers (the odd bytes masked off), and from their odd bytes (the even bytes masked
// off, the product taken high against the weights times 256). The grey value is the
// high byte of each lane.
inline __m128i EvenSums(__m128i blue, __m128i green, __m128i red, const Weights& w) {
  return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(blue, w.low), w.blue),
                                     _mm_mullo_epi16(_mm_and_si128(green, w.low), w.green)),
                       _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(red, w.low), w.red), w.half));
}
inline __m128i OddSums(__m128i blue, __m128i green, __m128i red, const Weights& w) {
  return _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_and_si128(blue, w.high), w.blueHigh),
                                     _mm_mulhi_epu16(_mm_and_si128(green, w.high), w.greenHigh)),
                       _mm_add_epi16(_mm_mulhi_epu16(_mm_and_si128(red, w.high), w.redHigh), w.half));
}

// The sums of the 32 pixels at p: s[c] holds pixels 4k + c in lane k.
inline void Sums32(const BYTE* p, const Weights& w, __m128i (&s)[4]) {
  __m128i a[6] = {Load(p), Load(p + 16), Load(p + 32), Load(p + 48), Load(p + 64), Load(p + 80)};
  Shuffle(a);
  Shuffle(a);
  Shuffle(a);
  Shuffle(a);
  s[0] = EvenSums(a[0], a[1], a[2], w);
  s[2] = OddSums(a[0], a[1], a[2], w);
  s[1] = EvenSums(a[3], a[4], a[5], w);
  s[3] = OddSums(a[3], a[4], a[5], w);
}

// Pairs a | b << 24 in 32-bit lanes 0 and 2 of x, multiplied into a a a b b b in the
// low six bytes of each 64-bit lane; lanes 1 and 3 after a shift.
inline __m128i EvenPairs(__m128i x, const Weights& w) { return _mm_mul_epu32(x, w.spread); }
inline __m128i OddPairs(__m128i x, const Weights& w) { return _mm_mul_epu32(_mm_srli_epi64(x, 32), w.spread); }

// Every load of a block comes before its stores, so dst may be src.
void Blocks24(const BYTE* src, BYTE* row, LONG blocks) {
  const Weights w = MakeWeights();
  for (LONG i = 0; i < blocks; ++i, src += 96, row += 96) {
    __m128i s[4];
    Sums32(src, w, s);
    // Pixels 4k | 4k + 1 << 24 (pairs 2k) and 4k + 2 | 4k + 3 << 24 (pairs 2k + 1).
    const __m128i g0 = _mm_srli_epi16(s[0], 8), h1 = _mm_and_si128(s[1], w.high);
    const __m128i g2 = _mm_srli_epi16(s[2], 8), h3 = _mm_and_si128(s[3], w.high);
    const __m128i evenLow = _mm_unpacklo_epi16(g0, h1), evenHigh = _mm_unpackhi_epi16(g0, h1);  // pairs 0 2 4 6, 8 ..
    const __m128i oddLow = _mm_unpacklo_epi16(g2, h3), oddHigh = _mm_unpackhi_epi16(g2, h3);    // pairs 1 3 5 7, 9 ..
    const __m128i r0 = EvenPairs(evenLow, w), r1 = OddPairs(evenLow, w);  // pairs 0 4, 2 6
    const __m128i r2 = EvenPairs(oddLow, w), r3 = OddPairs(oddLow, w);    // pairs 1 5, 3 7
    const __m128i r4 = EvenPairs(evenHigh, w), r5 = OddPairs(evenHigh, w);  // 8 12, 10 14
    const __m128i r6 = EvenPairs(oddHigh, w), r7 = OddPairs(oddHigh, w);    // 9 13, 11 15
    StoreLow(row, r0);
    StoreLow(row + 6, r2);
    StoreLow(row + 12, r1);
    StoreLow(row + 18, r3);
    StoreHigh(row + 24, r0);
    StoreHigh(row + 30, r2);
    StoreHigh(row + 36, r1);
    StoreHigh(row + 42, r3);
    StoreLow(row + 48, r4);
    StoreLow(row + 54, r6);
    StoreLow(row + 60, r5);
    StoreLow(row + 66, r7);
    StoreHigh(row + 72, r4);
    StoreHigh(row + 78, r6);
    StoreHigh(row + 84, r5);
    StoreHighPairExactly(row + 90, r7);
  }
}

void PlaneBlocks24(const BYTE* row, BYTE* grey, LONG blocks) {
  const Weights w = MakeWeights();
  for (LONG i = 0; i < blocks; ++i, row += 96, grey += 32) {
    __m128i s[4];
    Sums32(row, w, s);
    const __m128i even = _mm_or_si128(_mm_srli_epi16(s[0], 8), _mm_and_si128(s[2], w.high));  // pixels 4k, 4k + 2
    const __m128i odd = _mm_or_si128(_mm_srli_epi16(s[1], 8), _mm_and_si128(s[3], w.high));   // 4k + 1, 4k + 3
    Store(grey, _mm_unpacklo_epi8(even, odd));
    Store(grey + 16, _mm_unpackhi_epi8(even, odd));
  }
}

// 16 grey bytes to 16 pixels of 3 bytes; the last pair exactly.
void SpreadBlocks24(const BYTE* grey, BYTE* row, LONG blocks) {
  const Weights w = MakeWeights();
  for (LONG i = 0; i < blocks; ++i, grey += 16, row += 48) {
    const __m128i g = Load(grey);
    const __m128i even = _mm_and_si128(g, w.low), odd = _mm_and_si128(g, w.high);
    const __m128i low = _mm_unpacklo_epi16(even, odd), high = _mm_unpackhi_epi16(even, odd);  // pairs 0-3, 4-7
    const __m128i r0 = EvenPairs(low, w), r1 = OddPairs(low, w);    // pairs 0 2, 1 3
    const __m128i r2 = EvenPairs(high, w), r3 = OddPairs(high, w);  // 4 6, 5 7
    StoreLow(row, r0);
    StoreLow(row + 6, r1);
    StoreHigh(row + 12, r0);
    StoreHigh(row + 18, r1);
    StoreLow(row + 24, r2);
    StoreLow(row + 30, r3);
    StoreHigh(row + 36, r2);
    StoreHighPairExactly(row + 42, r3);
  }
}

// Four 32-bit pixels: their grey values in the 32-bit lanes.
inline __m128i Grey32(__m128i v) {
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v, _mm_set1_epi32(0x00FF00FF)), _mm_set1_epi32(29 | 77 << 16)),
                                  _mm_madd_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi32(150)));
  return _mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(128)), 8);
}

// Grey values in 32-bit lanes (at most 255) as blue, green and red of those lanes, the
// fourth byte from keep.
inline __m128i SpreadLanes32(__m128i grey, __m128i keep) {
  const __m128i twice = _mm_madd_epi16(grey, _mm_set1_epi32(0x0101));
  return _mm_or_si128(_mm_or_si128(twice, _mm_slli_epi32(grey, 16)), _mm_and_si128(keep, _mm_set1_epi32(int(0xFF000000u))));
}

template <bool k565>
inline __m128i Grey16(__m128i v, __m128i red, __m128i green, __m128i blue, __m128i sixteenBits) {
  // The channels widened as the one-pixel code widens them, times their weights:
  // red through a multiply-high of its bits in place, green shifted into the top of a
  // byte, blue from its bits at the bottom (the weight includes the shift by 3).
  const __m128i half = _mm_set1_epi16(128);
  __m128i s;
  if (k565) {
    s = _mm_add_epi16(_mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), red),
                      _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 3), _mm_set1_epi16(0xFC)), green));
  } else {
    s = _mm_add_epi16(_mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x7C00)), red),
                      _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 2), _mm_set1_epi16(0xF8)), green));
  }
  s = _mm_add_epi16(_mm_add_epi16(s, _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), blue)), half);
  // grey = s >> 8; five bits grey >> 3 = s >> 11 in every field (six bits s >> 10 for
  // the green of 5-6-5).
  const __m128i five = _mm_srli_epi16(s, 11);
  __m128i out = _mm_mullo_epi16(five, sixteenBits);
  if (k565) out = _mm_or_si128(out, _mm_and_si128(_mm_srli_epi16(s, 5), _mm_set1_epi16(0x07E0)));
  return out;
}

void Map24(const BYTE* src, BYTE* dst, LONG width) {
  const LONG done = width / 32 * 32;
  Blocks24(src, dst, width / 32);
  kGreyPlain.map24(src + 3 * (size_t)done, dst + 3 * (size_t)done, width - done);
}

void Map32(const BYTE* src, BYTE* dst, LONG width) {
  LONG x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v = Load(src + 4 * (size_t)x);
    Store(dst + 4 * (size_t)x, SpreadLanes32(Grey32(v), v));
  }
  kGreyPlain.map32(src + 4 * (size_t)x, dst + 4 * (size_t)x, width - x);
}

// Weights: red 77 (through a multiply-high of its bits in place: by 77 * 8 * 64 for bits
// 10-14, 77 * 8 * 32 for bits 11-15), green 150, blue 29 * 8. Every 5-bit field of the
// result is grey >> 3 (times 1 + 32 + 1024 for 5-5-5, 1 + 2048 for red and blue of 5-6-5),
// the 6-bit green of 5-6-5 grey >> 2.
template <bool k565>
void Map16(const BYTE* src, BYTE* dst, LONG width) {
  LONG x = 0;
  const __m128i red = _mm_set1_epi16(short(77 * 8 * (k565 ? 32 : 64))), green = Opaque(_mm_set1_epi16(150));
  const __m128i blue = Opaque(_mm_set1_epi16(29 * 8)), fields = Opaque(_mm_set1_epi16(k565 ? 0x0801 : 0x0421));
  for (; x + 8 <= width; x += 8) {
    Store(dst + 2 * (size_t)x, Grey16<k565>(Load(src + 2 * (size_t)x), red, green, blue, fields));
  }
  (k565 ? kGreyPlain.map565 : kGreyPlain.map555)(src + 2 * (size_t)x, dst + 2 * (size_t)x, width - x);
}

void Plane24(const BYTE* row, BYTE* grey, LONG width) {
  const LONG done = width / 32 * 32;
  PlaneBlocks24(row, grey, width / 32);
  kGreyPlain.plane24(row + 3 * (size_t)done, grey + done, width - done);
}

void Plane32(const BYTE* row, BYTE* grey, LONG width) {
  LONG x = 0;
  for (; x + 16 <= width; x += 16) {
    const BYTE* p = row + 4 * (size_t)x;
    const __m128i low = _mm_packs_epi32(Grey32(Load(p)), Grey32(Load(p + 16)));
    const __m128i high = _mm_packs_epi32(Grey32(Load(p + 32)), Grey32(Load(p + 48)));
    Store(grey + x, _mm_packus_epi16(low, high));
  }
  kGreyPlain.plane32(row + 4 * (size_t)x, grey + x, width - x);
}

void Spread24(const BYTE* grey, const BYTE* src, BYTE* row, LONG width) {
  const LONG done = width / 16 * 16;
  SpreadBlocks24(grey, row, width / 16);
  kGreyPlain.spread24(grey + done, src + 3 * (size_t)done, row + 3 * (size_t)done, width - done);
}

void Spread32(const BYTE* grey, const BYTE* src, BYTE* row, LONG width) {
  LONG x = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= width; x += 16) {
    const __m128i g = Load(grey + x);
    const __m128i words[2] = {_mm_unpacklo_epi8(g, zero), _mm_unpackhi_epi8(g, zero)};
    for (int half = 0; half < 2; ++half) {
      const size_t at = 4 * (size_t)(x + 8 * half);
      const __m128i low = _mm_unpacklo_epi16(words[half], zero), high = _mm_unpackhi_epi16(words[half], zero);
      Store(row + at, SpreadLanes32(low, Load(src + at)));
      Store(row + at + 16, SpreadLanes32(high, Load(src + at + 16)));
    }
  }
  kGreyPlain.spread32(grey + x, src + 4 * (size_t)x, row + 4 * (size_t)x, width - x);
}

}  // namespace

const GreyRows kGreySse2 = {
    "sse2", Map24, Map32, Map16<false>, Map16<true>, Plane24, Plane32, Spread24, Spread32,
};

}  // namespace kernels

#endif  // TBX_SSE2

// The 3x3 convolution filters: a filter type is thirteen compile-time constants, the
// weights K0..K8 (row-major, stored row before first), the divisor W, the offset O,
// the clamp flag and the name text. Weights of 0 are never read, weights of +-1 are
// not multiplied, a divisor of 1 does not divide.
//
// Per value: s = sum of Ki * neighbour i; s = s / W (truncated toward zero); s += O
// (O / 8 for 5-bit channels, O / 4 for the 6-bit green of 5-6-5); with the clamp flag
// s is clamped into the channel's range; the low bits of s are the result.
//
// The row walkers are overridden so that the kernel is inlined. Each walks the interior
// of a row as one flat run over channel bytes (or 16-bit pixels), in 16-bit lanes:
// sixteen channel bytes at a time with SSE2 (both builds have it), eight 16-bit pixels
// at a time with GCC/Clang vector extensions, the rest one value at a time. The lanes
// compute exactly what the scalar kernel computes: every sum of a filter fits in 16
// bits (checked at compile time, else only the scalar loop runs), and the division is
// a multiply-high whose constants are proved exact over the whole range of sums at
// compile time. Measured on a 4000x3000 picture, against the compiler's own
// vectorisation of the scalar loop: Sharpening 8-bit 12 -> 4 ms, 24-bit 39 -> 13 ms,
// 5-6-5 44 -> 15 ms; the 32-bit runs 2 to 4 times faster; the other filters at 8 and
// 24 bits about the same. Kernels that are a half difference of two neighbours (the
// emboss directions) run in byte lanes instead (see HalfDifference).
#pragma once
#include <stddef.h>
#include <string.h>

#include "image/filter.h"
#include "image/simd.h"


namespace k33lanes {

typedef short Lanes __attribute__((vector_size(16)));           // eight signed 16-bit values
typedef unsigned short Words __attribute__((vector_size(16)));  // eight 16-bit pixels

inline Words LoadWords(const WORD* p) {
  Words w;
  memcpy(&w, p, sizeof w);
  return w;
}

inline void StoreWords(WORD* p, Words w) { memcpy(p, &w, sizeof w); }

}  // namespace k33lanes

template <int K0, int K1, int K2, int K3, int K4, int K5, int K6, int K7, int K8, int W, int O, int Clamp,
          const char* Name>
class K33Filter final : public KNeighbourhoodFilter {
  static_assert(W > 0, "the divisor is positive");
  static_assert(Clamp == 0 || Clamp == 1, "the clamp flag is 0 or 1");

 public:
  static constexpr const char* NameText() { return Name; }

  BYTE Kernel(const BYTE* p, LONG dx, LONG dy) const override {
    return BYTE(Finish<255, O>(Sum([p](ptrdiff_t d) { return int(p[d]); }, dx, dy)));
  }

  WORD Kernel555(const WORD* p, LONG dx, LONG dy) const override { return Pixel555(p, dx, dy); }
  WORD Kernel565(const WORD* p, LONG dx, LONG dy) const override { return Pixel565(p, dx, dy); }

  void FilterRow8(BYTE* dst, const BYTE* src, LONG width, LONG stride) const override {
    if (width <= 2 * border) {
      memcpy(dst, src, (size_t)width);
      return;
    }
    memcpy(dst, src, (size_t)border);
    ChannelRun<1, false>(dst + border, src + border, width - 2 * border, stride);
    memcpy(dst + width - border, src + width - border, (size_t)border);
  }

  void FilterRow16(BYTE* dst, const BYTE* src, LONG width, LONG stride, LONG layout) const override {
    if (width <= 2 * border) {
      memcpy(dst, src, 2 * (size_t)width);
      return;
    }
    memcpy(dst, src, 2 * (size_t)border);
    const ptrdiff_t n = width - 2 * border;
    const ptrdiff_t dy = stride / 2;
    WORD* out = reinterpret_cast<WORD*>(dst) + border;
    const WORD* in = reinterpret_cast<const WORD*>(src) + border;
    if (layout == 555) {
      PixelRun<false>(out, in, n, dy);
    } else {
      PixelRun<true>(out, in, n, dy);
    }
    memcpy(dst + 2 * (size_t)(width - border), src + 2 * (size_t)(width - border), 2 * (size_t)border);
  }

  void FilterRow24(BYTE* dst, const BYTE* src, LONG width, LONG stride) const override {
    if (width <= 2 * border) {
      memcpy(dst, src, 3 * (size_t)width);
      return;
    }
    const size_t edge = 3 * (size_t)border;
    memcpy(dst, src, edge);
    ChannelRun<3, false>(dst + edge, src + edge, 3 * (ptrdiff_t)(width - 2 * border), stride);
    memcpy(dst + 3 * (size_t)width - edge, src + 3 * (size_t)width - edge, edge);
  }

  void FilterRow32(BYTE* dst, const BYTE* src, LONG width, LONG stride) const override {
    if (width <= 2 * border) {
      memcpy(dst, src, 4 * (size_t)width);
      return;
    }
    const size_t edge = 4 * (size_t)border;
    memcpy(dst, src, edge);
    ChannelRun<4, true>(dst + edge, src + edge, 4 * (ptrdiff_t)(width - 2 * border), stride);
    memcpy(dst + 4 * (size_t)width - edge, src + 4 * (size_t)width - edge, edge);
  }

 private:
  // Ki * neighbour i; the neighbour is read only for a non-zero weight. T is int for
  // one value, k33lanes::Lanes for eight.
  template <int K, class T, class Read>
  static inline T Term(Read read, ptrdiff_t d) {
    if constexpr (K == 0) {
      return T{};
    } else if constexpr (K == 1) {
      return read(d);
    } else if constexpr (K == -1) {
      return -read(d);
    } else {
      return read(d) * (short)K;
    }
  }

  template <class T = int, class Read>
  static inline T Sum(Read read, ptrdiff_t dx, ptrdiff_t dy) {
    return Term<K0, T>(read, -dy - dx) + Term<K1, T>(read, -dy) + Term<K2, T>(read, -dy + dx) +
           Term<K3, T>(read, -dx) + Term<K4, T>(read, 0) + Term<K5, T>(read, dx) + Term<K6, T>(read, dy - dx) +
           Term<K7, T>(read, dy) + Term<K8, T>(read, dy + dx);
  }

  // The largest magnitude a sum plus offset reaches for channels of up to Max.
  static constexpr int Reach(int max) {
    const int k[9] = {K0, K1, K2, K3, K4, K5, K6, K7, K8};
    int total = 0;
    for (int w : k) total += (w < 0 ? -w : w) * max;
    return total + (O < 0 ? -O : O);
  }
  static constexpr bool kLanes = Reach(255) <= 32767;

  // Whether a sum can be negative.
  static constexpr bool kSigned = K0 < 0 || K1 < 0 || K2 < 0 || K3 < 0 || K4 < 0 || K5 < 0 || K6 < 0 || K7 < 0 ||
                                  K8 < 0;

  // Division truncates toward zero (C++ integer division), then the offset, the clamp
  // and the low bits of the channel.
  template <int Max, int Offset>
  static inline int Finish(int s) {
    if constexpr (W != 1) s = s / W;
    s += Offset;
    if constexpr (Clamp == 1) s = s < 0 ? 0 : (s > Max ? Max : s);
    return s & Max;
  }

#if TBX_SSE2
  // Division of |s| <= Reach(255) by W as a multiply-high by M and a shift by Shift:
  // the constants are searched at compile time and proved exact over the whole range.
  struct Divider {
    unsigned multiplier;
    int shift;
  };
  static constexpr bool DividesExactly(unsigned m, int shift, int reach) {
    for (int v = 0; v <= reach; ++v) {
      if (int(((unsigned long long)v * m) >> (16 + shift)) != v / W) return false;
    }
    return true;
  }
  static constexpr Divider FindDivider() {
    if (W == 1) return Divider{0, 0};
    for (int shift = 0; shift < 16; ++shift) {
      unsigned long long m = ((1ull << (16 + shift)) + W - 1) / W;
      if (m <= 0xFFFF && DividesExactly((unsigned)m, shift, Reach(255))) return Divider{(unsigned)m, shift};
    }
    return Divider{0, -1};
  }
  static constexpr Divider kDivider = kLanes ? FindDivider() : Divider{0, -1};
  static_assert(!kLanes || kDivider.shift >= 0, "no exact multiply-high division for this divisor");

  template <int K>
  static inline void AddSse(const BYTE* p, __m128i* low, __m128i* high) {
    if constexpr (K != 0) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i l = _mm_unpacklo_epi8(b, zero), h = _mm_unpackhi_epi8(b, zero);
      if constexpr (K == 1) {
        *low = _mm_add_epi16(*low, l);
        *high = _mm_add_epi16(*high, h);
      } else if constexpr (K == -1) {
        *low = _mm_sub_epi16(*low, l);
        *high = _mm_sub_epi16(*high, h);
      } else {
        const __m128i k = _mm_set1_epi16((short)K);
        *low = _mm_add_epi16(*low, _mm_mullo_epi16(l, k));
        *high = _mm_add_epi16(*high, _mm_mullo_epi16(h, k));
      }
    }
  }

  // Truncating division (through |s| and its sign), offset, clamp or low bits.
  static inline __m128i FinishSse(__m128i s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i q = s;
    if constexpr (W != 1 && !kSigned) {
      q = _mm_mulhi_epu16(q, _mm_set1_epi16((short)kDivider.multiplier));
      if constexpr (kDivider.shift != 0) q = _mm_srli_epi16(q, kDivider.shift);
    } else if constexpr (W != 1) {
      const __m128i sign = _mm_srai_epi16(s, 15);
      q = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
      q = _mm_mulhi_epu16(q, _mm_set1_epi16((short)kDivider.multiplier));
      if constexpr (kDivider.shift != 0) q = _mm_srli_epi16(q, kDivider.shift);
      q = _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
    }
    q = _mm_add_epi16(q, _mm_set1_epi16((short)O));
    if constexpr (Clamp == 1) {
      return _mm_min_epi16(_mm_max_epi16(q, zero), _mm_set1_epi16(255));
    } else {
      return _mm_and_si128(q, _mm_set1_epi16(255));
    }
  }

  // A half difference: one weight +1, one -1, the rest 0, divisor 2, offset 128, clamped
  // (the emboss directions). 128 + (a - b) / 2 lies in 1..255 for bytes a and b, so the
  // clamp never acts, and the value is a rounded-up average in byte lanes:
  // avg(a, 255 - b) = (a - b + 256) >> 1 = 128 + floor((a - b) / 2), which is one less
  // than the truncated quotient where a - b is negative and odd. Sixteen channel bytes in
  // about a third of the instructions of the 16-bit lanes; measured with emboss direction
  // 0 on 4000x3000 pictures: 8-bit 2.9 -> 1.8 ms, 24-bit 13 -> 6.5 ms, 32-bit 17 -> 9.5 ms.
  static constexpr int TapOf(int weight) {
    const int k[9] = {K0, K1, K2, K3, K4, K5, K6, K7, K8};
    int found = -1;
    for (int i = 0; i < 9; ++i) {
      if (k[i] == weight) found = found == -1 ? i : -2;
      else if (k[i] != 0 && k[i] != 1 && k[i] != -1) return -2;
    }
    return found;
  }
  static constexpr bool kHalfDifference = TapOf(1) >= 0 && TapOf(-1) >= 0 && W == 2 && O == 128 && Clamp == 1;

  // The byte distance of tap t (row-major, stored row before first) from the centre.
  static inline ptrdiff_t TapOffset(int t, ptrdiff_t dx, ptrdiff_t dy) { return (t / 3 - 1) * dy + (t % 3 - 1) * dx; }

  static inline __m128i HalfDifference(__m128i a, __m128i b) {
    const __m128i ones = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
    const __m128i average = _mm_avg_epu8(a, _mm_xor_si128(b, ones));
    const __m128i aBelowB = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(b, a), _mm_setzero_si128()), ones);
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), one);
    return _mm_add_epi8(average, _mm_and_si128(aBelowB, odd));
  }

  // Sixteen channel bytes at a time.
  template <int Dx, bool KeepFourth>
  static ptrdiff_t ChannelRunSse(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    const __m128i fourth = _mm_set1_epi32((int)0xFF000000u);  // byte 3 of each 4-byte pixel
    ptrdiff_t i = 0;
    if constexpr (kHalfDifference) {
      const ptrdiff_t plus = TapOffset(TapOf(1), Dx, dy), minus = TapOffset(TapOf(-1), Dx, dy);
      for (; i + 16 <= count; i += 16) {
        const BYTE* p = src + i;
        __m128i out = HalfDifference(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + plus)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + minus)));
        if constexpr (KeepFourth) {
          const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          out = _mm_or_si128(_mm_andnot_si128(fourth, out), _mm_and_si128(fourth, centre));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
      }
      return i;
    }
    for (; i + 16 <= count; i += 16) {
      const BYTE* p = src + i;
      __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
      AddSse<K0>(p - dy - Dx, &low, &high);
      AddSse<K1>(p - dy, &low, &high);
      AddSse<K2>(p - dy + Dx, &low, &high);
      AddSse<K3>(p - Dx, &low, &high);
      AddSse<K4>(p, &low, &high);
      AddSse<K5>(p + Dx, &low, &high);
      AddSse<K6>(p + dy - Dx, &low, &high);
      AddSse<K7>(p + dy, &low, &high);
      AddSse<K8>(p + dy + Dx, &low, &high);
      __m128i out = _mm_packus_epi16(FinishSse(low), FinishSse(high));
      if constexpr (KeepFourth) {
        const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        out = _mm_or_si128(_mm_andnot_si128(fourth, out), _mm_and_si128(fourth, centre));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    return i;
  }
#endif

  template <int Max, int Offset>
  static inline k33lanes::Lanes FinishLanes(k33lanes::Lanes s) {
    if constexpr (W != 1) s = s / (short)W;
    s = s + (short)Offset;
    if constexpr (Clamp == 1) {
      s = s & ~(s < 0);
      const k33lanes::Lanes high = s > (short)Max;
      s = (s & ~high) | (high & (short)Max);
    }
    return s & (short)Max;
  }

  template <int Shift, int Max, int Offset>
  static inline k33lanes::Words Channel16Lanes(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    using k33lanes::Lanes;
    auto read = [p](ptrdiff_t d) { return (Lanes)(k33lanes::LoadWords(p + d) >> Shift) & (short)Max; };
    return (k33lanes::Words)FinishLanes<Max, Offset>(Sum<Lanes>(read, dx, dy)) << Shift;
  }

  template <int Shift, int Max, int Offset>
  static inline int Channel16(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    return Finish<Max, Offset>(Sum([p](ptrdiff_t d) { return (int(p[d]) >> Shift) & Max; }, dx, dy)) << Shift;
  }

  static inline WORD Pixel555(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    return WORD(Channel16<10, 31, O / 8>(p, dx, dy) | Channel16<5, 31, O / 8>(p, dx, dy) |
                Channel16<0, 31, O / 8>(p, dx, dy));
  }

  static inline WORD Pixel565(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    return WORD(Channel16<11, 31, O / 8>(p, dx, dy) | Channel16<5, 63, O / 4>(p, dx, dy) |
                Channel16<0, 31, O / 8>(p, dx, dy));
  }

  // count channel bytes from src on, Dx bytes apart per pixel; with KeepFourth every
  // byte at offset 3 of a pixel is copied instead. src and dst are pixel-aligned.
  template <int Dx, bool KeepFourth>
  static void ChannelRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    ptrdiff_t i = 0;
#if TBX_SSE2
    if constexpr (kLanes) i = ChannelRunSse<Dx, KeepFourth>(dst, src, count, dy);
#endif
    for (ptrdiff_t j = i; j < count; ++j) {
      const BYTE* p = src + j;
      dst[j] = BYTE(Finish<255, O>(Sum([p](ptrdiff_t d) { return int(p[d]); }, Dx, dy)));
    }
    if constexpr (KeepFourth) {
      // The fourth bytes the loop above computed go back to their old values, in a pass
      // of its own so that the loop stays free of branches (i is a multiple of 16).
      for (ptrdiff_t j = i + 3; j < count; j += 4) dst[j] = src[j];
    }
  }

  template <bool Is565>
  static void PixelRun(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    ptrdiff_t i = 0;
    if constexpr (Reach(63) <= 32767) {
      for (; i + 8 <= count; i += 8) {
        const WORD* p = src + i;
        k33lanes::Words v;
        if constexpr (Is565) {
          v = Channel16Lanes<11, 31, O / 8>(p, 1, dy) | Channel16Lanes<5, 63, O / 4>(p, 1, dy) |
              Channel16Lanes<0, 31, O / 8>(p, 1, dy);
        } else {
          v = Channel16Lanes<10, 31, O / 8>(p, 1, dy) | Channel16Lanes<5, 31, O / 8>(p, 1, dy) |
              Channel16Lanes<0, 31, O / 8>(p, 1, dy);
        }
        k33lanes::StoreWords(dst + i, v);
      }
    }
    for (; i < count; ++i) {
      dst[i] = Is565 ? Pixel565(src + i, 1, dy) : Pixel555(src + i, 1, dy);
    }
  }
};

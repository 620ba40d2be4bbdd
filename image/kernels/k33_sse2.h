// 3x3 filters on 8-bit channels sixteen at a time with SSE2, exactly as k33_plain.h
// computes one: every sum of a filter with lanes fits in 16 bits (k33::Weights::kLanes),
// and the division is a multiply-high whose constants are proved exact over the whole
// range of sums at compile time. Measured on a 4000x3000 picture, against the compiler's
// own vectorisation of the plain loop: Sharpening 8-bit 12 -> 4 ms, 24-bit 39 -> 13 ms;
// the 32-bit runs 2 to 4 times faster; the other filters at 8 and 24 bits about the
// same. Kernels that are a half difference of two neighbours (the emboss directions) run
// in byte lanes instead (see HalfDifference). Only where TBX_SSE2 (image/simd.h) is 1.
#pragma once
#include <utility>

#include "image/kernels/k33_plain.h"
#include "image/simd.h"

#if TBX_SSE2

namespace kernels {
namespace k33 {

template <class F>
struct Sse2 {
  // Division of |s| <= Reach(255) by W as a multiply-high by multiplier and a shift.
  struct Divider {
    unsigned multiplier;
    int shift;
  };
  static constexpr int W = F::kDivisor;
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
      if (m <= 0xFFFF && DividesExactly((unsigned)m, shift, F::Reach(255))) return Divider{(unsigned)m, shift};
    }
    return Divider{0, -1};
  }
  static constexpr Divider kDivider = F::kLanes ? FindDivider() : Divider{0, -1};
  static_assert(!F::kLanes || kDivider.shift >= 0, "no exact multiply-high division for this divisor");

  template <int K>
  static inline void Add(const BYTE* p, __m128i* low, __m128i* high) {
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

  // Every tap's term of the sums of sixteen channel bytes around p.
  template <size_t... Tap>
  static inline void AddTaps(const BYTE* p, ptrdiff_t dx, ptrdiff_t dy, __m128i* low, __m128i* high,
                             std::index_sequence<Tap...>) {
    (Add<F::kWeights[Tap]>(p + F::TapOffset(int(Tap), dx, dy), low, high), ...);
  }

  // Truncating division (through |s| and its sign), offset, clamp or low bits.
  static inline __m128i Finish(__m128i s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i q = s;
    if constexpr (W != 1 && !F::kSigned) {
      q = _mm_mulhi_epu16(q, _mm_set1_epi16((short)kDivider.multiplier));
      if constexpr (kDivider.shift != 0) q = _mm_srli_epi16(q, kDivider.shift);
    } else if constexpr (W != 1) {
      const __m128i sign = _mm_srai_epi16(s, 15);
      q = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
      q = _mm_mulhi_epu16(q, _mm_set1_epi16((short)kDivider.multiplier));
      if constexpr (kDivider.shift != 0) q = _mm_srli_epi16(q, kDivider.shift);
      q = _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
    }
    q = _mm_add_epi16(q, _mm_set1_epi16((short)F::kOffset));
    if constexpr (F::kClamp == 1) {
      return _mm_min_epi16(_mm_max_epi16(q, zero), _mm_set1_epi16(255));
    } else {
      return _mm_and_si128(q, _mm_set1_epi16(255));
    }
  }

  // A half difference (k33::Weights::kHalfDifference): 128 + (a - b) / 2 lies in 1..255
  // for bytes a and b, so the clamp never acts, and the value is a rounded-up average in
  // byte lanes: avg(a, 255 - b) = (a - b + 256) >> 1 = 128 + floor((a - b) / 2), which is
  // one less than the truncated quotient where a - b is negative and odd. Sixteen channel
  // bytes in about a third of the instructions of the 16-bit lanes; measured with emboss
  // direction 0 on 4000x3000 pictures: 8-bit 2.9 -> 1.8 ms, 24-bit 13 -> 6.5 ms, 32-bit
  // 17 -> 9.5 ms.
  static inline __m128i HalfDifference(__m128i a, __m128i b) {
    const __m128i ones = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
    const __m128i average = _mm_avg_epu8(a, _mm_xor_si128(b, ones));
    const __m128i aBelowB = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(b, a), _mm_setzero_si128()), ones);
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), one);
    return _mm_add_epi8(average, _mm_and_si128(aBelowB, odd));
  }

  // Channel bytes of a run from 0 on, Dx bytes apart per pixel, sixteen at a time; the
  // number done (a multiple of 16). With KeepFourth the byte at offset 3 of each pixel
  // comes out as it was.
  template <int Dx, bool KeepFourth>
  static ptrdiff_t ChannelRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    const __m128i fourth = _mm_set1_epi32((int)0xFF000000u);  // byte 3 of each 4-byte pixel
    ptrdiff_t i = 0;
    if constexpr (F::kHalfDifference) {
      const ptrdiff_t plus = F::TapOffset(F::TapOf(1), Dx, dy), minus = F::TapOffset(F::TapOf(-1), Dx, dy);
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
      AddTaps(p, Dx, dy, &low, &high, std::make_index_sequence<9>());
      __m128i out = _mm_packus_epi16(Finish(low), Finish(high));
      if constexpr (KeepFourth) {
        const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        out = _mm_or_si128(_mm_andnot_si128(fourth, out), _mm_and_si128(fourth, centre));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    return i;
  }
};

}  // namespace k33
}  // namespace kernels

#endif  // TBX_SSE2

// 3x3 filters on 8-bit channels sixteen at a time with SSE2, exactly as k33_plain.h
// computes one: every sum of a filter with lanes fits in 16 bits (k33::Weights::kLanes),
// and the division is a multiply-high whose constants are proved exact over the whole
// range of sums at compile time. Measured on a 4000x3000 picture, against the compiler's
// own vectorisation of the plain loop: Sharpening 8-bit 12 -> 4 ms, 24-bit 39 -> 13 ms;
// the 32-bit runs 2 to 4 times faster; the other filters at 8 and 24 bits about the
// same. Kernels that are a half difference of two neighbours (the emboss directions) run
// in byte lanes instead (see HalfDifference), and the nine-tap ones share their column
// sums between neighbouring blocks (see BytesLane). Only where TBX_SSE2 (image/simd.h)
// is 1.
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

  // Truncating division (through |s| and its sign), offset, clamp into 0..Max or the low
  // bits; as Avx2::Finish, neither clamp nor low bits where no quotient leaves 0..Max,
  // and with Packed the clamp left to the saturating pack that follows.
  template <int Max = 255, int Offset = F::kOffset, bool Packed = false>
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
    if constexpr (Offset != 0) q = _mm_add_epi16(q, _mm_set1_epi16((short)Offset));
    if constexpr (F::InRange(Max, Offset) || (Packed && F::kClamp == 1)) {
      return q;
    } else if constexpr (F::kClamp == 1) {
      return _mm_min_epi16(_mm_max_epi16(q, zero), _mm_set1_epi16((short)Max));
    } else {
      return _mm_and_si128(q, _mm_set1_epi16((short)Max));
    }
  }

  // s + K * v for a compile-time K, without a multiply for 0, +-1 and powers of two.
  template <int K>
  static inline __m128i Accumulate(__m128i s, __m128i v) {
    if constexpr (K == 0) {
      return s;
    } else if constexpr (K == 1) {
      return _mm_add_epi16(s, v);
    } else if constexpr (K == -1) {
      return _mm_sub_epi16(s, v);
    } else if constexpr (K > 0 && (K & (K - 1)) == 0) {
      return _mm_add_epi16(s, _mm_slli_epi16(v, __builtin_ctz(K)));
    } else {
      return _mm_add_epi16(s, _mm_mullo_epi16(v, _mm_set1_epi16((short)K)));
    }
  }

  // Shared column sums as Avx2::Lane, on blocks of eight consecutive channel bytes of
  // Dx-byte pixels in 16-bit lanes; the moves by Dx lanes are byte shifts of the register
  // pairs (SSE2 has no byte alignment across two registers).
  template <int Dx>
  struct BytesLane {
    __m128i partial, left, right;

    struct Columns {
      __m128i left, centre, right;
    };
    static inline __m128i At(const BYTE* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    template <int J>
    static inline __m128i Column(__m128i above, __m128i at, __m128i below) {
      return Accumulate<F::kWeights[6 + J]>(
          Accumulate<F::kWeights[3 + J]>(Accumulate<F::kWeights[J]>(_mm_setzero_si128(), above), at), below);
    }
    static inline Columns ColumnsAt(const BYTE* p, ptrdiff_t dy) {
      const __m128i above = At(p - dy), at = At(p), below = At(p + dy);
      return Columns{Column<0>(above, at, below), Column<1>(above, at, below), Column<2>(above, at, below)};
    }
    static inline __m128i FromBefore(__m128i before, __m128i block) {
      return _mm_or_si128(_mm_slli_si128(block, 2 * Dx), _mm_srli_si128(before, 16 - 2 * Dx));
    }
    static inline __m128i FromAfter(__m128i block, __m128i after) {
      return _mm_or_si128(_mm_srli_si128(block, 2 * Dx), _mm_slli_si128(after, 16 - 2 * Dx));
    }

    inline void Start(const BYTE* p, ptrdiff_t dy) {
      const Columns block = ColumnsAt(p, dy);
      partial = _mm_add_epi16(ColumnsAt(p - Dx, dy).left, block.centre);
      left = block.left;
      right = block.right;
    }
    inline __m128i StepOn(const BYTE* p, ptrdiff_t dy) {
      const Columns next = ColumnsAt(p + 8, dy);
      const __m128i v = Finish<255, F::kOffset, true>(_mm_add_epi16(partial, FromAfter(right, next.right)));
      partial = _mm_add_epi16(FromBefore(left, next.left), next.centre);
      left = next.left;
      right = next.right;
      return v;
    }
    inline __m128i Last(const BYTE* p, ptrdiff_t dy) {
      return Finish<255, F::kOffset, true>(_mm_add_epi16(partial, ColumnsAt(p + Dx, dy).right));
    }
  };

  // Whether a run of channel bytes shares its column sums, as Avx2::kSharedColumns.
  // Measured with ApplyFilter at the sse2 level on 4000x3000 pictures (old and new build
  // interleaved), with the Finish above: 24-bit Smooth 6.7 -> 5.4 ms, Laplasian 8.0 -> 6.3
  // ms, 32-bit Smooth 10.0 -> 6.6 ms; Guasian Smooth 4.7 -> 5.6 ms and Sharpening 6.1 ->
  // 7.7 ms through shared sums, so the five-tap filters keep their taps here too.
  static constexpr bool kSharedColumns = F::kTaps > 5;

  // Bytes at p from out, those at offset 3 of each 4-byte pixel from src with KeepFourth.
  template <bool KeepFourth>
  static inline __m128i KeepingFourth(__m128i out, __m128i centre) {
    if constexpr (KeepFourth) {
      const __m128i fourth = _mm_set1_epi32((int)0xFF000000u);
      return _mm_or_si128(_mm_andnot_si128(fourth, out), _mm_and_si128(fourth, centre));
    }
    return out;
  }

  // As Avx2::SharedColumnsRun, sixteen bytes at a time, then eight; runs of at least eight.
  template <int Dx, bool KeepFourth>
  static ptrdiff_t SharedColumnsRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count,
                                    ptrdiff_t dy) {
    if (count < 8) return 0;
    BytesLane<Dx> lane;
    lane.Start(src, dy);
    ptrdiff_t i = 0;
    auto store8 = [&](ptrdiff_t at, __m128i v) {
      const __m128i out = _mm_packus_epi16(v, v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + at),
                       KeepingFourth<KeepFourth>(out, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + at))));
    };
    // A step at i reads the block at i + 8, which must end within count + Dx.
    for (; i + 24 <= count + Dx; i += 16) {
      const __m128i a = lane.StepOn(src + i, dy), b = lane.StepOn(src + i + 8, dy);
      const __m128i out = KeepingFourth<KeepFourth>(_mm_packus_epi16(a, b),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    for (; i + 16 <= count + Dx; i += 8) store8(i, lane.StepOn(src + i, dy));
    if (i + 8 <= count) {
      store8(i, lane.Last(src + i, dy));
      i += 8;
    }
    if (i < count) {
      i = count - 8;  // a multiple of Dx, so the fourth bytes stay at offset 3
      lane.Start(src + i, dy);
      store8(i, lane.Last(src + i, dy));
      i = count;
    }
    return i;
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
  // number done (a multiple of 16, or the whole run). With KeepFourth the byte at offset 3
  // of each pixel comes out as it was.
  template <int Dx, bool KeepFourth>
  static ptrdiff_t ChannelRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    const __m128i fourth = _mm_set1_epi32((int)0xFF000000u);  // byte 3 of each 4-byte pixel
    ptrdiff_t i = 0;
    if constexpr (kSharedColumns && !F::kHalfDifference) {
      return SharedColumnsRun<Dx, KeepFourth>(dst, src, count, dy);
    }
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
      __m128i out = _mm_packus_epi16(Finish<255, F::kOffset, true>(low), Finish<255, F::kOffset, true>(high));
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

// 3x3 filters on 8-bit channels thirty-two at a time with AVX2: the arithmetic of
// k33_sse2.h on twice the width, with its divider constants. The unpacking to 16-bit
// lanes and the packing back both work within each 128-bit half, so the bytes come out
// in the order they went in. A run's last 16 to 31 bytes take one step of the SSE2
// lanes (compiled here with the VEX encoding). 16-bit pixels go sixteen at a time, each
// channel in 16-bit lanes as k33_lanes.h takes them, with the same divider; measured on
// 4000x3000 pictures against those eight-pixel lanes (medians of interleaved runs on a
// shared machine): Smooth 18 to 22 -> 7 ms, Laplasian 20 to 25 -> 8.5 ms, Guasian Smooth
// 15 -> 5 ms, 5-5-5 and 5-6-5 alike. Every function that uses AVX2 carries
// TBX_TARGET_AVX2; it is reached only where the run-time level is avx2.
#pragma once
#include "image/kernels/k33_lanes.h"
#include "image/kernels/k33_plain.h"
#include "image/kernels/k33_sse2.h"
#include "image/simd.h"
#include "support/simd_level.h"

#if TBX_SSE2
#include <immintrin.h>

#include <utility>

namespace kernels {
namespace k33 {

template <class F>
struct Avx2 {
  using Narrow = Sse2<F>;
  static constexpr int W = F::kDivisor;

  template <int K>
  TBX_TARGET_AVX2 static inline void Add(const BYTE* p, __m256i* low, __m256i* high) {
    if constexpr (K != 0) {
      const __m256i zero = _mm256_setzero_si256();
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i l = _mm256_unpacklo_epi8(b, zero), h = _mm256_unpackhi_epi8(b, zero);
      if constexpr (K == 1) {
        *low = _mm256_add_epi16(*low, l);
        *high = _mm256_add_epi16(*high, h);
      } else if constexpr (K == -1) {
        *low = _mm256_sub_epi16(*low, l);
        *high = _mm256_sub_epi16(*high, h);
      } else {
        const __m256i k = _mm256_set1_epi16((short)K);
        *low = _mm256_add_epi16(*low, _mm256_mullo_epi16(l, k));
        *high = _mm256_add_epi16(*high, _mm256_mullo_epi16(h, k));
      }
    }
  }

  template <size_t... Tap>
  TBX_TARGET_AVX2 static inline void AddTaps(const BYTE* p, ptrdiff_t dx, ptrdiff_t dy, __m256i* low, __m256i* high,
                                             std::index_sequence<Tap...>) {
    (Add<F::kWeights[Tap]>(p + F::TapOffset(int(Tap), dx, dy), low, high), ...);
  }

  // Truncating division, offset, clamp into 0..Max or the low bits; Max and Offset are
  // those of an 8-bit channel unless given (the 5- and 6-bit channels of 16-bit pixels).
  template <int Max = 255, int Offset = F::kOffset>
  TBX_TARGET_AVX2 static inline __m256i Finish(__m256i s) {
    constexpr typename Narrow::Divider d = Narrow::kDivider;
    const __m256i zero = _mm256_setzero_si256();
    __m256i q = s;
    if constexpr (W != 1 && !F::kSigned) {
      q = _mm256_mulhi_epu16(q, _mm256_set1_epi16((short)d.multiplier));
      if constexpr (d.shift != 0) q = _mm256_srli_epi16(q, d.shift);
    } else if constexpr (W != 1) {
      const __m256i sign = _mm256_srai_epi16(s, 15);
      q = _mm256_abs_epi16(s);
      q = _mm256_mulhi_epu16(q, _mm256_set1_epi16((short)d.multiplier));
      if constexpr (d.shift != 0) q = _mm256_srli_epi16(q, d.shift);
      q = _mm256_sub_epi16(_mm256_xor_si256(q, sign), sign);
    }
    if constexpr (Offset != 0) q = _mm256_add_epi16(q, _mm256_set1_epi16((short)Offset));
    if constexpr (F::kClamp == 1) {
      return _mm256_min_epi16(_mm256_max_epi16(q, zero), _mm256_set1_epi16((short)Max));
    } else {
      return _mm256_and_si256(q, _mm256_set1_epi16((short)Max));
    }
  }

  // Ki times the channel at Shift (Max its largest value) of sixteen 16-bit pixels at p.
  template <int K, int Shift, int Max>
  TBX_TARGET_AVX2 static inline void AddChannel(const WORD* p, __m256i* s) {
    if constexpr (K != 0) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      if constexpr (Shift != 0) v = _mm256_srli_epi16(v, Shift);
      if constexpr (Shift + (Max == 63 ? 6 : 5) != 16) v = _mm256_and_si256(v, _mm256_set1_epi16((short)Max));
      if constexpr (K == 1) {
        *s = _mm256_add_epi16(*s, v);
      } else if constexpr (K == -1) {
        *s = _mm256_sub_epi16(*s, v);
      } else {
        *s = _mm256_add_epi16(*s, _mm256_mullo_epi16(v, _mm256_set1_epi16((short)K)));
      }
    }
  }

  template <int Shift, int Max, size_t... Tap>
  TBX_TARGET_AVX2 static inline void AddChannelTaps(const WORD* p, ptrdiff_t dy, __m256i* s,
                                                    std::index_sequence<Tap...>) {
    (AddChannel<F::kWeights[Tap], Shift, Max>(p + F::TapOffset(int(Tap), 1, dy), s), ...);
  }

  // The filtered channel at Shift of sixteen 16-bit pixels at p, in place in its bits.
  template <int Shift, int Max, int Offset>
  TBX_TARGET_AVX2 static inline __m256i Channel16(const WORD* p, ptrdiff_t dy) {
    __m256i s = _mm256_setzero_si256();
    AddChannelTaps<Shift, Max>(p, dy, &s, std::make_index_sequence<9>());
    const __m256i v = Finish<Max, Offset>(s);
    return Shift != 0 ? _mm256_slli_epi16(v, Shift) : v;
  }

  // 16-bit pixels of a run from 0 on, sixteen at a time, then the eight-pixel lanes of
  // k33_lanes.h; the number done (a multiple of 8). The sums of 6-bit channels fit in 16
  // bits wherever those of 8-bit ones do, and the divider is exact over their range.
  template <bool Is565>
  TBX_TARGET_AVX2 static ptrdiff_t PixelRun(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t count,
                                            ptrdiff_t dy) {
    constexpr int O = F::kOffset;
    ptrdiff_t i = 0;
    if constexpr (F::kLanes) {
      for (; i + 16 <= count; i += 16) {
        const WORD* p = src + i;
        __m256i v;
        if constexpr (Is565) {
          v = _mm256_or_si256(_mm256_or_si256(Channel16<11, 31, O / 8>(p, dy), Channel16<5, 63, O / 4>(p, dy)),
                              Channel16<0, 31, O / 8>(p, dy));
        } else {
          v = _mm256_or_si256(_mm256_or_si256(Channel16<10, 31, O / 8>(p, dy), Channel16<5, 31, O / 8>(p, dy)),
                              Channel16<0, 31, O / 8>(p, dy));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
      }
    }
    return i + PixelRunLanes<F, Is565>(dst + i, src + i, count - i, dy);
  }

  // Sse2::HalfDifference on 32 bytes.
  TBX_TARGET_AVX2 static inline __m256i HalfDifference(__m256i a, __m256i b) {
    const __m256i ones = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1);
    const __m256i average = _mm256_avg_epu8(a, _mm256_xor_si256(b, ones));
    const __m256i aBelowB =
        _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(b, a), _mm256_setzero_si256()), ones);
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), one);
    return _mm256_add_epi8(average, _mm256_and_si256(aBelowB, odd));
  }

  TBX_TARGET_AVX2 static inline __m256i Load(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }

  // As Sse2::ChannelRun; the number done is a multiple of 16.
  template <int Dx, bool KeepFourth>
  TBX_TARGET_AVX2 static ptrdiff_t ChannelRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count,
                                              ptrdiff_t dy) {
    const __m256i fourth = _mm256_set1_epi32((int)0xFF000000u);
    ptrdiff_t i = 0;
    if constexpr (F::kHalfDifference) {
      const ptrdiff_t plus = F::TapOffset(F::TapOf(1), Dx, dy), minus = F::TapOffset(F::TapOf(-1), Dx, dy);
      for (; i + 32 <= count; i += 32) {
        const BYTE* p = src + i;
        __m256i out = HalfDifference(Load(p + plus), Load(p + minus));
        if constexpr (KeepFourth) out = _mm256_blendv_epi8(out, Load(p), fourth);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
      }
    } else {
      for (; i + 32 <= count; i += 32) {
        const BYTE* p = src + i;
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        AddTaps(p, Dx, dy, &low, &high, std::make_index_sequence<9>());
        __m256i out = _mm256_packus_epi16(Finish(low), Finish(high));
        if constexpr (KeepFourth) out = _mm256_blendv_epi8(out, Load(p), fourth);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
      }
    }
    // i is a multiple of 32, so the fourth bytes stay at offset 3 of each 4 bytes.
    return i + Narrow::template ChannelRun<Dx, KeepFourth>(dst + i, src + i, count - i, dy);
  }
};

}  // namespace k33
}  // namespace kernels

#endif  // TBX_SSE2

// 3x3 filters on 8-bit channels thirty-two at a time with AVX2: the arithmetic of
// k33_sse2.h on twice the width, with its divider constants. The unpacking to 16-bit
// lanes and the packing back both work within each 128-bit half, so the bytes come out
// in the order they went in. A run's last 16 to 31 bytes take one step of the SSE2
// lanes (compiled here with the VEX encoding). 16-bit pixels go sixteen at a time, each
// channel in 16-bit lanes as k33_lanes.h takes them, with the same divider; each row is
// unpacked once per sixteen pixels, and its weighted column sums are moved by one pixel
// in the registers for the neighbouring taps (see Lane). The nine-tap filters on channel
// bytes share their column sums the same way, sixteen channel bytes to a block (see
// kSharedColumns). Measured with ApplyFilter on
// 4000x3000 pictures (medians of interleaved runs on a shared machine), against taking
// every tap from its own load and unpacking: Smooth 9.2 to 10 -> 4.8 ms, Laplasian 10.2
// to 10.7 -> 5.2 to 5.4 ms, Sharpening 8.6 to 9.1 -> 5.0 to 5.7 ms, Guasian Smooth 6.6 ->
// 4.7 ms, 5-5-5 and 5-6-5 alike. Every function that uses AVX2 carries TBX_TARGET_AVX2;
// it is reached only where the run-time level is avx2.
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
  // Neither clamp nor low bits are taken where no quotient leaves 0..Max, and with Packed
  // (the lanes go to bytes through a saturating pack, which clamps into 0..255 itself)
  // the clamp is left to the pack. Measured with ApplyFilter on 4000x3000 pictures, with
  // the shift for the weights of 4 and 8 in Accumulate: 24-bit Smooth 3.1 -> 2.9 ms and
  // Laplasian 3.7 -> 3.3 ms, 5-6-5 Smooth 2.7 -> 2.4 ms.
  template <int Max = 255, int Offset = F::kOffset, bool Packed = false>
  TBX_TARGET_AVX2 static inline __m256i Finish(__m256i s) {
    constexpr bool kClampByPack = Packed && F::kClamp == 1;
    constexpr typename Narrow::Divider d = Narrow::kDivider;
    const __m256i zero = _mm256_setzero_si256();
    __m256i q = s;
    if constexpr (W != 1 && F::kSigned && F::kClamp == 1 && Offset == 0) {
      // A negative sum clamps to 0 whatever its quotient: only the others are divided.
      q = _mm256_mulhi_epu16(_mm256_max_epi16(s, zero), _mm256_set1_epi16((short)d.multiplier));
      if constexpr (d.shift != 0) q = _mm256_srli_epi16(q, d.shift);
      return kClampByPack ? q : _mm256_min_epi16(q, _mm256_set1_epi16((short)Max));
    } else if constexpr (W != 1 && !F::kSigned) {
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
    if constexpr (F::InRange(Max, Offset) || kClampByPack) {
      return q;
    } else if constexpr (F::kClamp == 1) {
      return _mm256_min_epi16(_mm256_max_epi16(q, zero), _mm256_set1_epi16((short)Max));
    } else {
      return _mm256_and_si256(q, _mm256_set1_epi16((short)Max));
    }
  }

  // s + K * v for a compile-time K, without a multiply for 0, +-1 and powers of two.
  template <int K>
  TBX_TARGET_AVX2 static inline __m256i Accumulate(__m256i s, __m256i v) {
    if constexpr (K == 0) {
      return s;
    } else if constexpr (K == 1) {
      return _mm256_add_epi16(s, v);
    } else if constexpr (K == -1) {
      return _mm256_sub_epi16(s, v);
    } else if constexpr (K > 0 && (K & (K - 1)) == 0) {
      return _mm256_add_epi16(s, _mm256_slli_epi16(v, __builtin_ctz(K)));
    } else {
      return _mm256_add_epi16(s, _mm256_mullo_epi16(v, _mm256_set1_epi16((short)K)));
    }
  }

  // The channel at Shift (Max its largest value) of sixteen 16-bit pixels at p, in
  // 16-bit lanes.
  template <int Shift, int Max>
  TBX_TARGET_AVX2 static inline __m256i Unpack(const WORD* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (Shift != 0) v = _mm256_srli_epi16(v, Shift);
    if constexpr (Shift + (Max == 63 ? 6 : 5) != 16) v = _mm256_and_si256(v, _mm256_set1_epi16((short)Max));
    return v;
  }

  // Where a Lane takes its sixteen values: Unit is what a pointer walks, kStep the lanes
  // between neighbouring pixels, kShift and kMax the place and range of the channel.
  // One channel of sixteen 16-bit pixels:
  template <int Shift, int Max>
  struct PixelChannel {
    using Unit = WORD;
    static constexpr int kStep = 1, kShift = Shift, kMax = Max;
    static constexpr bool kPacked = false;
    TBX_TARGET_AVX2 static inline __m256i At(const WORD* p) { return Unpack<Shift, Max>(p); }
  };
  // Sixteen consecutive channel bytes of Dx-byte pixels:
  template <int Dx>
  struct ChannelBytes {
    using Unit = BYTE;
    static constexpr int kStep = Dx, kShift = 0, kMax = 255;
    static constexpr bool kPacked = true;  // to bytes through a saturating pack
    TBX_TARGET_AVX2 static inline __m256i At(const BYTE* p) {
      return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
  };

  // The weighted sums down the three columns of taps of one channel, each taken at the
  // sixteen values from p on: column j sums weights j, 3 + j and 6 + j of the rows above,
  // at and below. The filtered value at x is left(x - 1) + centre(x) + right(x + 1), so
  // each row is unpacked once per sixteen values rather than once per tap.
  struct Columns {
    __m256i left, centre, right;
  };
  template <int J>
  TBX_TARGET_AVX2 static inline __m256i Column(__m256i above, __m256i at, __m256i below) {
    return Accumulate<F::kWeights[6 + J]>(
        Accumulate<F::kWeights[3 + J]>(Accumulate<F::kWeights[J]>(_mm256_setzero_si256(), above), at), below);
  }
  template <class Source>
  TBX_TARGET_AVX2 static inline Columns ColumnsAt(const typename Source::Unit* p, ptrdiff_t dy) {
    const __m256i above = Source::At(p - dy), at = Source::At(p), below = Source::At(p + dy);
    return Columns{Column<0>(above, at, below), Column<1>(above, at, below), Column<2>(above, at, below)};
  }

  // The lanes of a block moved N lanes on, the first N taken from the last of before
  // (x - 1 for the block at x); and N lanes back, the last N taken from the first of
  // after (x + 1). Each 128-bit half takes its carried lanes from the neighbouring half.
  template <int N>
  TBX_TARGET_AVX2 static inline __m256i FromBefore(__m256i before, __m256i block) {
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - 2 * N);
  }
  template <int N>
  TBX_TARGET_AVX2 static inline __m256i FromAfter(__m256i block, __m256i after) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(block, after, 0x21), block, 2 * N);
  }

  // One filtered channel from its sum, in place in its bits.
  template <int Shift, int Max, int Offset, bool Packed = false>
  TBX_TARGET_AVX2 static inline __m256i Channel16(__m256i sum) {
    const __m256i v = Finish<Max, Offset, Packed>(sum);
    return Shift != 0 ? _mm256_slli_epi16(v, Shift) : v;
  }

  // One channel of a run, a block of sixteen values at a time. Carried from block to
  // block: the sums so far of the current block (its centre column sums and the left ones
  // moved to x - 1) and its own left and right column sums, which the next block's moves
  // need (one value where the filter is symmetric left to right).
  template <class Source, int Offset>
  struct Lane {
    using Unit = typename Source::Unit;
    static constexpr int N = Source::kStep;
    __m256i partial, left, right;

    TBX_TARGET_AVX2 inline void Start(const Unit* p, ptrdiff_t dy) {
      const Columns block = ColumnsAt<Source>(p, dy);
      partial = _mm256_add_epi16(ColumnsAt<Source>(p - N, dy).left, block.centre);
      left = block.left;
      right = block.right;
    }
    // The filtered channel of the block at p; the block after it is read and becomes
    // the current one.
    TBX_TARGET_AVX2 inline __m256i StepOn(const Unit* p, ptrdiff_t dy) {
      const Columns next = ColumnsAt<Source>(p + 16, dy);
      const __m256i v = Channel16<Source::kShift, Source::kMax, Offset, Source::kPacked>(
          _mm256_add_epi16(partial, FromAfter<N>(right, next.right)));
      partial = _mm256_add_epi16(FromBefore<N>(left, next.left), next.centre);
      left = next.left;
      right = next.right;
      return v;
    }
    // The filtered channel of the last block, at p, without reading past p + 15 + N.
    TBX_TARGET_AVX2 inline __m256i Last(const Unit* p, ptrdiff_t dy) {
      return Channel16<Source::kShift, Source::kMax, Offset, Source::kPacked>(
          _mm256_add_epi16(partial, ColumnsAt<Source>(p + N, dy).right));
    }
  };

  // The three channels of sixteen 16-bit pixels, each a Lane.
  template <bool Is565>
  struct Pixels {
    static constexpr int O = F::kOffset;
    Lane<PixelChannel<Is565 ? 11 : 10, 31>, O / 8> high;
    Lane<PixelChannel<5, Is565 ? 63 : 31>, Is565 ? O / 4 : O / 8> middle;
    Lane<PixelChannel<0, 31>, O / 8> low;

    TBX_TARGET_AVX2 inline void Start(const WORD* p, ptrdiff_t dy) {
      high.Start(p, dy);
      middle.Start(p, dy);
      low.Start(p, dy);
    }
    TBX_TARGET_AVX2 inline __m256i StepOn(const WORD* p, ptrdiff_t dy) {
      return _mm256_or_si256(_mm256_or_si256(high.StepOn(p, dy), middle.StepOn(p, dy)), low.StepOn(p, dy));
    }
    TBX_TARGET_AVX2 inline __m256i Last(const WORD* p, ptrdiff_t dy) {
      return _mm256_or_si256(_mm256_or_si256(high.Last(p, dy), middle.Last(p, dy)), low.Last(p, dy));
    }
  };

  TBX_TARGET_AVX2 static inline void Store(WORD* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }

  // 16-bit pixels of a run from 0 on: a run of at least sixteen whole, sixteen at a
  // time, a shorter one through the eight-pixel lanes of k33_lanes.h; the number done.
  // The sums of 6-bit channels fit in 16 bits wherever those of 8-bit ones do, and the
  // divider is exact over their range. Reads the pixels at -1 to count (the run's
  // neighbours) and the rows dy before and after, no further.
  template <bool Is565>
  TBX_TARGET_AVX2 static ptrdiff_t PixelRun(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t count,
                                            ptrdiff_t dy) {
    ptrdiff_t i = 0;
    if constexpr (F::kLanes) {
      if (count >= 16) {
        Pixels<Is565> run;
        run.Start(src, dy);
        // The block after the one at i lies within the run and its right neighbour.
        for (; i + 31 <= count; i += 16) Store(dst + i, run.StepOn(src + i, dy));
        if (i + 16 <= count) {
          Store(dst + i, run.Last(src + i, dy));
          i += 16;
        }
        // The last pixels as the sixteen that end the run, some of them again: the same
        // values in place of a slow tail.
        if (i < count) {
          i = count - 16;
          run.Start(src + i, dy);
          Store(dst + i, run.Last(src + i, dy));
          i = count;
        }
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

  // Sixteen filtered channel bytes at p from their 16-bit lanes; with KeepFourth the
  // byte at offset 3 of each 4-byte pixel taken from src instead.
  template <bool KeepFourth>
  TBX_TARGET_AVX2 static inline void Store16(BYTE* p, const BYTE* src, __m256i v) {
    __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    if constexpr (KeepFourth) {
      out = _mm_blendv_epi8(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                            _mm_set1_epi32((int)0xFF000000u));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
  }

  // Whether a run of channel bytes shares its column sums between neighbouring pixels
  // (a Lane over ChannelBytes) rather than loading every tap: where more than five
  // weights are not zero. Measured with ApplyFilter on a 4000x3000 24-bit picture
  // (medians, old and new build interleaved on a shared machine): Smooth 4.4 -> 3.1 ms,
  // Laplasian 4.6 -> 3.7 ms; Guasian Smooth 2.6 -> 3.1 ms and Sharpening 3.1 -> 3.6 ms,
  // so the five-tap filters keep their taps.
  static constexpr bool kSharedColumns = F::kTaps > 5;

  // Channel bytes of a run from 0 on through a Lane, when the run has at least sixteen:
  // thirty-two at a time, then sixteen, the last ones as the sixteen that end the run
  // (some again: the same values in place of a slow tail); the number done. Reads the
  // bytes at -Dx to count + Dx - 1 and the rows dy before and after, no further.
  template <int Dx, bool KeepFourth>
  TBX_TARGET_AVX2 static ptrdiff_t SharedColumnsRun(BYTE* __restrict dst, const BYTE* __restrict src,
                                                    ptrdiff_t count, ptrdiff_t dy) {
    if (count < 16) return 0;
    Lane<ChannelBytes<Dx>, F::kOffset> lane;
    lane.Start(src, dy);
    ptrdiff_t i = 0;
    // A step at i reads the block at i + 16, which must end within count + Dx.
    for (; i + 48 <= count + Dx; i += 32) {
      const __m256i a = lane.StepOn(src + i, dy), b = lane.StepOn(src + i + 16, dy);
      __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
      if constexpr (KeepFourth) out = _mm256_blendv_epi8(out, Load(src + i), _mm256_set1_epi32((int)0xFF000000u));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    }
    for (; i + 32 <= count + Dx; i += 16) Store16<KeepFourth>(dst + i, src + i, lane.StepOn(src + i, dy));
    if (i + 16 <= count) {
      Store16<KeepFourth>(dst + i, src + i, lane.Last(src + i, dy));
      i += 16;
    }
    if (i < count) {
      i = count - 16;  // a multiple of Dx, so the fourth bytes stay at offset 3
      lane.Start(src + i, dy);
      Store16<KeepFourth>(dst + i, src + i, lane.Last(src + i, dy));
      i = count;
    }
    return i;
  }

  // As Sse2::ChannelRun; the number done is a multiple of 16 or the whole run.
  template <int Dx, bool KeepFourth>
  TBX_TARGET_AVX2 static ptrdiff_t ChannelRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count,
                                              ptrdiff_t dy) {
    const __m256i fourth = _mm256_set1_epi32((int)0xFF000000u);
    ptrdiff_t i = 0;
    if constexpr (kSharedColumns && !F::kHalfDifference) {
      i = SharedColumnsRun<Dx, KeepFourth>(dst, src, count, dy);
      if (i == count) return i;
    } else if constexpr (F::kHalfDifference) {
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
        __m256i out = _mm256_packus_epi16(Finish<255, F::kOffset, true>(low), Finish<255, F::kOffset, true>(high));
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

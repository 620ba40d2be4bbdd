// The arithmetic of a 3x3 convolution filter type, one value at a time: the weights
// K0..K8 (row-major, stored row before first), the divisor W, the offset O and the clamp
// flag as compile-time constants, so that weights of 0 are never read, weights of +-1
// are not multiplied and a divisor of 1 does not divide. The lanes of k33_lanes.h and
// k33_sse2.h compute the same values several at a time.
//
// Per value: s = sum of Ki * neighbour i; s = s / W (truncated toward zero); s += O
// (O / 8 for 5-bit channels, O / 4 for the 6-bit green of 5-6-5); with the clamp flag
// s is clamped into the channel's range; the low bits of s are the result.
#pragma once
#include <stddef.h>

#include "platform/win32.h"

namespace kernels {
namespace k33 {

template <int K0, int K1, int K2, int K3, int K4, int K5, int K6, int K7, int K8, int W, int O, int Clamp>
struct Weights {
  static_assert(W > 0, "the divisor is positive");
  static_assert(Clamp == 0 || Clamp == 1, "the clamp flag is 0 or 1");

  static constexpr int kDivisor = W;
  static constexpr int kOffset = O;
  static constexpr int kClamp = Clamp;
  static constexpr int kWeights[9] = {K0, K1, K2, K3, K4, K5, K6, K7, K8};

  // Ki * neighbour i; the neighbour is read only for a non-zero weight. T is int for
  // one value, a vector of 16-bit lanes for several.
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

  // The largest magnitude a sum plus offset reaches for channels of up to max.
  static constexpr int Reach(int max) {
    int total = 0;
    for (int w : kWeights) total += (w < 0 ? -w : w) * max;
    return total + (O < 0 ? -O : O);
  }
  // Whether every sum of channels of up to max, divided and plus offset, lies within
  // 0..max, so that neither the clamp nor the low bits change it.
  static constexpr bool InRange(int max, int offset) {
    int low = 0, high = 0;
    for (int w : kWeights) (w < 0 ? low : high) += w * max;
    return low / W + offset >= 0 && high / W + offset <= max;
  }
  // Whether every sum of 8-bit channels fits in a signed 16-bit lane.
  static constexpr bool kLanes = Reach(255) <= 32767;
  // The number of weights that are not zero.
  static constexpr int kTaps = (K0 != 0) + (K1 != 0) + (K2 != 0) + (K3 != 0) + (K4 != 0) + (K5 != 0) + (K6 != 0) +
                               (K7 != 0) + (K8 != 0);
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

  // One 8-bit channel at p, dx bytes between pixels, dy between stored rows.
  static inline BYTE Channel(const BYTE* p, ptrdiff_t dx, ptrdiff_t dy) {
    return BYTE(Finish<255, O>(Sum([p](ptrdiff_t d) { return int(p[d]); }, dx, dy)));
  }

  template <int Shift, int Max, int Offset>
  static inline int Channel16(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    return Finish<Max, Offset>(Sum([p](ptrdiff_t d) { return (int(p[d]) >> Shift) & Max; }, dx, dy)) << Shift;
  }

  // One 16-bit pixel; p, dx and dy count 16-bit units.
  static inline WORD Pixel555(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    return WORD(Channel16<10, 31, O / 8>(p, dx, dy) | Channel16<5, 31, O / 8>(p, dx, dy) |
                Channel16<0, 31, O / 8>(p, dx, dy));
  }
  static inline WORD Pixel565(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
    return WORD(Channel16<11, 31, O / 8>(p, dx, dy) | Channel16<5, 63, O / 4>(p, dx, dy) |
                Channel16<0, 31, O / 8>(p, dx, dy));
  }

  // The tap (0..8, row-major) of the only weight equal to weight, -1 when there is none,
  // -2 when there are several or a weight other than 0 and +-1.
  static constexpr int TapOf(int weight) {
    int found = -1;
    for (int i = 0; i < 9; ++i) {
      if (kWeights[i] == weight) found = found == -1 ? i : -2;
      else if (kWeights[i] != 0 && kWeights[i] != 1 && kWeights[i] != -1) return -2;
    }
    return found;
  }
  // A half difference: one weight +1, one -1, the rest 0, divisor 2, offset 128, clamped
  // (the emboss directions).
  static constexpr bool kHalfDifference = TapOf(1) >= 0 && TapOf(-1) >= 0 && W == 2 && O == 128 && Clamp == 1;
  // The byte distance of tap t from the centre.
  static inline ptrdiff_t TapOffset(int t, ptrdiff_t dx, ptrdiff_t dy) { return (t / 3 - 1) * dy + (t % 3 - 1) * dx; }
};

// Channel bytes [from, count) of a run, Dx bytes apart per pixel, one at a time.
template <class F, int Dx>
inline void ChannelRunPlain(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t from, ptrdiff_t count,
                            ptrdiff_t dy) {
  for (ptrdiff_t j = from; j < count; ++j) dst[j] = F::Channel(src + j, Dx, dy);
}

// 16-bit pixels [from, count) of a run, one at a time.
template <class F, bool Is565>
inline void PixelRunPlain(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t from, ptrdiff_t count,
                          ptrdiff_t dy) {
  for (ptrdiff_t i = from; i < count; ++i) dst[i] = Is565 ? F::Pixel565(src + i, 1, dy) : F::Pixel555(src + i, 1, dy);
}

}  // namespace k33
}  // namespace kernels

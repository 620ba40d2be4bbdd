// The 3x3 convolution filters: a filter type is thirteen compile-time constants, the
// weights K0..K8 (row-major, stored row before first), the divisor W, the offset O,
// the clamp flag and the name text. Weights of 0 are never read, weights of +-1 are
// not multiplied, a divisor of 1 does not divide.
//
// Per value: s = sum of Ki * neighbour i; s = s / W (truncated toward zero); s += O
// (O / 8 for 5-bit channels, O / 4 for the 6-bit green of 5-6-5); with the clamp flag
// s is clamped into the channel's range; the low bits of s are the result.
//
// The row walkers are overridden so that the kernel is inlined: each walks the interior
// of a row as one flat loop over channel bytes (or 16-bit pixels) with the three row
// pointers, which the compiler vectorises. Their results are exactly those of the
// virtual kernels called through the base walkers.
#pragma once
#include <stddef.h>
#include <string.h>

#include "image/filter.h"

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
  // Ki * neighbour i; the neighbour is read only for a non-zero weight.
  template <int K, class Read>
  static inline int Term(Read read, ptrdiff_t d) {
    if constexpr (K == 0) {
      return 0;
    } else if constexpr (K == 1) {
      return read(d);
    } else if constexpr (K == -1) {
      return -read(d);
    } else {
      return K * read(d);
    }
  }

  template <class Read>
  static inline int Sum(Read read, ptrdiff_t dx, ptrdiff_t dy) {
    return Term<K0>(read, -dy - dx) + Term<K1>(read, -dy) + Term<K2>(read, -dy + dx) + Term<K3>(read, -dx) +
           Term<K4>(read, 0) + Term<K5>(read, dx) + Term<K6>(read, dy - dx) + Term<K7>(read, dy) +
           Term<K8>(read, dy + dx);
  }

  // Division truncates toward zero (C++ integer division), then the offset, the clamp
  // and the low bits of the channel.
  template <int Max, int Offset>
  static inline int Finish(int s) {
    if constexpr (W != 1) s = s / W;
    s += Offset;
    if constexpr (Clamp == 1) s = s < 0 ? 0 : (s > Max ? Max : s);
    return s & Max;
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
    for (ptrdiff_t i = 0; i < count; ++i) {
      const BYTE* p = src + i;
      int v = Finish<255, O>(Sum([p](ptrdiff_t d) { return int(p[d]); }, Dx, dy));
      if constexpr (KeepFourth) {
        if ((i & 3) == 3) v = src[i];
      }
      dst[i] = BYTE(v);
    }
  }

  template <bool Is565>
  static void PixelRun(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    for (ptrdiff_t i = 0; i < count; ++i) {
      dst[i] = Is565 ? Pixel565(src + i, 1, dy) : Pixel555(src + i, 1, dy);
    }
  }
};

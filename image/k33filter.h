// The 3x3 convolution filters: a filter type is twelve compile-time constants, the
// weights K0..K8 (row-major, stored row before first), the divisor W, the offset O and
// the clamp flag; its arithmetic is k33::Weights (image/kernels/k33_plain.h).
//
// The row walkers are overridden so that the kernel is inlined. Each walks the interior
// of a row as one flat run over channel bytes (or 16-bit pixels): thirty-two channel bytes
// at a time with AVX2 where the run-time level is avx2 (image/kernels/k33_avx2.h), sixteen
// with SSE2 (image/kernels/k33_sse2.h); sixteen 16-bit pixels at a time with AVX2, eight
// in the compiler's vector types (image/kernels/k33_lanes.h); the rest one value at a
// time. The lanes compute exactly what the plain kernel computes.
#pragma once
#include <stddef.h>
#include <string.h>

#include "image/filter.h"
#include "image/kernels/k33_avx2.h"
#include "image/kernels/k33_lanes.h"
#include "image/kernels/k33_plain.h"
#include "image/kernels/k33_sse2.h"
#include "support/simd_level.h"

template <int K0, int K1, int K2, int K3, int K4, int K5, int K6, int K7, int K8, int W, int O, int Clamp>
class K33Filter final : public KNeighbourhoodFilter {
  using F = kernels::k33::Weights<K0, K1, K2, K3, K4, K5, K6, K7, K8, W, O, Clamp>;

 public:
  BYTE Kernel(const BYTE* p, LONG dx, LONG dy) const override { return F::Channel(p, dx, dy); }
  WORD Kernel555(const WORD* p, LONG dx, LONG dy) const override { return F::Pixel555(p, dx, dy); }
  WORD Kernel565(const WORD* p, LONG dx, LONG dy) const override { return F::Pixel565(p, dx, dy); }

  void FilterRow8(BYTE* dst, const BYTE* src, LONG width, LONG stride) const override {
    ChannelRow<1, false>(dst, src, width, stride);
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
    ChannelRow<3, false>(dst, src, width, stride);
  }

  void FilterRow32(BYTE* dst, const BYTE* src, LONG width, LONG stride) const override {
    ChannelRow<4, true>(dst, src, width, stride);
  }

 private:
  // A row of Dx-byte pixels: the border pixels copied, the interior as one run of
  // channel bytes.
  template <int Dx, bool KeepFourth>
  void ChannelRow(BYTE* dst, const BYTE* src, LONG width, LONG stride) const {
    if (width <= 2 * border) {
      memcpy(dst, src, Dx * (size_t)width);
      return;
    }
    const size_t edge = Dx * (size_t)border;
    memcpy(dst, src, edge);
    ChannelRun<Dx, KeepFourth>(dst + edge, src + edge, Dx * (ptrdiff_t)(width - 2 * border), stride);
    memcpy(dst + Dx * (size_t)width - edge, src + Dx * (size_t)width - edge, edge);
  }

  // count channel bytes from src on, Dx bytes apart per pixel; with KeepFourth every
  // byte at offset 3 of a pixel is copied instead. src and dst are pixel-aligned.
  template <int Dx, bool KeepFourth>
  static void ChannelRun(BYTE* __restrict dst, const BYTE* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    ptrdiff_t i = 0;
#if TBX_SSE2
    if constexpr (F::kLanes) {
      using Run = ptrdiff_t (*)(BYTE*, const BYTE*, ptrdiff_t, ptrdiff_t);
      static const SimdVariant<Run> kRuns[] = {
          {SIMD_SSE2, &kernels::k33::Sse2<F>::template ChannelRun<Dx, KeepFourth>},
          {SIMD_AVX2, &kernels::k33::Avx2<F>::template ChannelRun<Dx, KeepFourth>},
      };
      i = PickSimdVariant(kRuns)(dst, src, count, dy);
    }
#endif
    kernels::k33::ChannelRunPlain<F, Dx>(dst, src, i, count, dy);
    if constexpr (KeepFourth) {
      // The fourth bytes the loop above computed go back to their old values, in a pass
      // of its own so that the loop stays free of branches (i is a multiple of 16, or
      // the whole run).
      for (ptrdiff_t j = i + 3; j < count; j += 4) dst[j] = src[j];
    }
  }

  template <bool Is565>
  static void PixelRun(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
    using Run = ptrdiff_t (*)(WORD*, const WORD*, ptrdiff_t, ptrdiff_t);
    static const SimdVariant<Run> kRuns[] = {
        {SIMD_PLAIN, &kernels::k33::PixelRunLanes<F, Is565>},
#if TBX_SSE2
        {SIMD_AVX2, &kernels::k33::Avx2<F>::template PixelRun<Is565>},
#endif
    };
    const ptrdiff_t i = PickSimdVariant(kRuns)(dst, src, count, dy);
    kernels::k33::PixelRunPlain<F, Is565>(dst, src, i, count, dy);
  }
};

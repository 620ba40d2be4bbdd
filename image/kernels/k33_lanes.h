// 3x3 filters on 16-bit pixels (5-5-5 and 5-6-5) eight at a time, in the compiler's own
// vector types (GCC and Clang vector extensions), which every build has: each channel
// is taken out into 16-bit lanes, filtered as k33_plain.h filters one value, and put
// back. Exact wherever the sums of 6-bit channels fit in 16 bits; a filter whose sums do
// not gets no lanes and goes one pixel at a time. Measured on a 4000x3000 5-6-5 picture,
// against the compiler's own vectorisation of the plain loop: Sharpening 44 -> 15 ms.
#pragma once
#include <string.h>

#include "image/kernels/k33_plain.h"

namespace kernels {
namespace k33 {

typedef short Lanes __attribute__((vector_size(16)));           // eight signed 16-bit values
typedef unsigned short Words __attribute__((vector_size(16)));  // eight 16-bit pixels

inline Words LoadWords(const WORD* p) {
  Words w;
  memcpy(&w, p, sizeof w);
  return w;
}

inline void StoreWords(WORD* p, Words w) { memcpy(p, &w, sizeof w); }

template <class F, int Max, int Offset>
inline Lanes FinishLanes(Lanes s) {
  if constexpr (F::kDivisor != 1) s = s / (short)F::kDivisor;
  s = s + (short)Offset;
  if constexpr (F::kClamp == 1) {
    s = s & ~(s < 0);
    const Lanes high = s > (short)Max;
    s = (s & ~high) | (high & (short)Max);
  }
  return s & (short)Max;
}

template <class F, int Shift, int Max, int Offset>
inline Words Channel16Lanes(const WORD* p, ptrdiff_t dx, ptrdiff_t dy) {
  auto read = [p](ptrdiff_t d) { return (Lanes)(LoadWords(p + d) >> Shift) & (short)Max; };
  return (Words)FinishLanes<F, Max, Offset>(F::template Sum<Lanes>(read, dx, dy)) << Shift;
}

// 16-bit pixels of a run from 0 on, eight at a time; the number done (a multiple of 8).
template <class F, bool Is565>
inline ptrdiff_t PixelRunLanes(WORD* __restrict dst, const WORD* __restrict src, ptrdiff_t count, ptrdiff_t dy) {
  constexpr int O = F::kOffset;
  ptrdiff_t i = 0;
  if constexpr (F::Reach(63) <= 32767) {
    for (; i + 8 <= count; i += 8) {
      const WORD* p = src + i;
      Words v;
      if constexpr (Is565) {
        v = Channel16Lanes<F, 11, 31, O / 8>(p, 1, dy) | Channel16Lanes<F, 5, 63, O / 4>(p, 1, dy) |
            Channel16Lanes<F, 0, 31, O / 8>(p, 1, dy);
      } else {
        v = Channel16Lanes<F, 10, 31, O / 8>(p, 1, dy) | Channel16Lanes<F, 5, 31, O / 8>(p, 1, dy) |
            Channel16Lanes<F, 0, 31, O / 8>(p, 1, dy);
      }
      StoreWords(dst + i, v);
    }
  }
  return i;
}

}  // namespace k33
}  // namespace kernels

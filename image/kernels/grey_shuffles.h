// The byte patterns of the 24-bit grey rows with pshufb (grey_ssse3.cpp, grey_avx2.cpp).
//
// A 16-byte load holding four pixels at bytes b, b + 3, b + 6, b + 9 is shuffled into
// green, blue pairs of the four pixels (low half) and green, red pairs (high half), which
// pmaddubsw weighs: 99 g + 29 b and 51 g + 77 r, whose sum is 150 g + 29 b + 77 r. Each
// pair's weights add up to 128, so a pair is at most 128 * 255 and never saturates, and
// the two together fit in 16 bits unsigned. The grey value is the high byte of the sum
// plus 128. Sixteen pixels (48 bytes) take four loads, at 0, 12, 24 and 32, so that none
// reaches past them; three shuffles spread their 16 grey bytes back over the 48 bytes.
// Only where TBX_SSE2 is 1.
#pragma once
#include "image/simd.h"

namespace kernels {
namespace grey_shuffles {

// The shuffle pattern of the pairs of the four pixels at first, first + 3, first + 6,
// first + 9 of a load: first = 0 for the loads at 0, 12 and 24 of a block, 4 for the one
// at 32.
inline __m128i PairPattern(char first) {
  return _mm_setr_epi8(char(first + 1), first, char(first + 4), char(first + 3), char(first + 7), char(first + 6),
                       char(first + 10), char(first + 9), char(first + 1), char(first + 2), char(first + 4),
                       char(first + 5), char(first + 7), char(first + 8), char(first + 10), char(first + 11));
}
inline __m128i Weights() { return _mm_setr_epi8(99, 29, 99, 29, 99, 29, 99, 29, 51, 77, 51, 77, 51, 77, 51, 77); }

// Bytes 16k to 16k + 15 of 16 pixels of three bytes each from their 16 grey values.
inline __m128i Spread(int k) {
  static const char kSpread[3][16] = {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
                                      {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
                                      {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread[k]));
}

}  // namespace grey_shuffles
}  // namespace kernels

// Span fills: pixels x0 to x1 - 1 of one row set to one pixel value, for every pixel
// width a DIB row can have. Header-only, so that the module and win32shim, which are
// separate binaries, each compile the same writers in.
//
// Sub-byte pixels (1, 2 and 4 bits, the leftmost pixel in the high bits of a byte) go
// through masks: a partial first byte, whole bytes, a partial last byte; the bits
// outside the span keep their values. Pixels of 1 to 4 bytes are little-endian: the
// first pixel is written, then the filled part is copied onto the rest, doubling each
// time, so a 4000-pixel span takes a dozen block copies instead of 4000 pixel stores
// (the mask fill of a 4000x3000 circle: 24 bits 6.9 -> 2.9 ms, 32 bits 3.8 -> 3.4 ms).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace spans {

// The low bits of value (bits = 1, 2 or 4) repeated across a byte.
inline uint8_t PackedPattern(uint32_t value, int bits) {
  const uint32_t field = (1u << bits) - 1;
  return uint8_t((value & field) * (0xFFu / field));
}

// Visits the bytes that hold pixels [x0, x1) at bits per pixel (1, 2 or 4); x0 < x1.
// A first or last byte shared with pixels outside the span goes to partial(byte, mask),
// mask marking the span's bits in it; the run of bytes between them, which the span
// covers whole, goes to whole(bytes, count) (count may be 0).
template <class Partial, class Whole>
inline void ForEachPackedByte(uint8_t* row, ptrdiff_t x0, ptrdiff_t x1, int bits, Partial partial, Whole whole) {
  const int perByte = 8 / bits;
  const ptrdiff_t first = x0 / perByte, last = (x1 - 1) / perByte;
  const uint8_t head = uint8_t(0xFFu >> ((x0 - first * perByte) * bits));
  const uint8_t tail = uint8_t(0xFFu << ((perByte - (x1 - last * perByte)) * bits));
  if (first == last) {
    partial(row[first], uint8_t(head & tail));
    return;
  }
  partial(row[first], head);
  whole(row + first + 1, size_t(last - first - 1));
  partial(row[last], tail);
}

// Sub-byte pixels [x0, x1) set to the low bits of value; x0 < x1.
inline void FillPacked(uint8_t* row, ptrdiff_t x0, ptrdiff_t x1, uint32_t value, int bits) {
  const uint8_t pattern = PackedPattern(value, bits);
  ForEachPackedByte(
      row, x0, x1, bits, [pattern](uint8_t& b, uint8_t mask) { b = uint8_t((b & ~mask) | (pattern & mask)); },
      [pattern](uint8_t* bytes, size_t count) { memset(bytes, pattern, count); });
}

// Pixels [x0, x1) of Bytes bytes each set to the low bytes of value (little-endian).
template <int Bytes>
inline void FillBytes(uint8_t* row, ptrdiff_t x0, ptrdiff_t x1, uint32_t value) {
  uint8_t* p = row + Bytes * x0;
  const size_t total = size_t(Bytes) * size_t(x1 - x0);
  if (Bytes == 1) {
    memset(p, uint8_t(value), total);
    return;
  }
  const uint8_t pixel[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  memcpy(p, pixel, Bytes);
  for (size_t filled = Bytes; filled < total;) {
    const size_t n = filled < total - filled ? filled : total - filled;
    memcpy(p + filled, p, n);
    filled += n;
  }
}

// Pixels [x0, x1) of a row of bitsPerPixel (1, 2, 4, 8, 16, 24 or 32) set to value;
// x0 < x1. Other widths write nothing.
inline void FillSpan(uint8_t* row, ptrdiff_t x0, ptrdiff_t x1, uint32_t value, int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
    case 2:
    case 4: FillPacked(row, x0, x1, value, bitsPerPixel); return;
    case 8: FillBytes<1>(row, x0, x1, value); return;
    case 16: FillBytes<2>(row, x0, x1, value); return;
    case 24: FillBytes<3>(row, x0, x1, value); return;
    case 32: FillBytes<4>(row, x0, x1, value); return;
    default: return;
  }
}

}  // namespace spans

// The per-pixel colour rules: the grey of a colour, and rows of 16-, 24- and 32-bit
// pixels through any transform of red, green and blue (TransformColors, the plain grey rows).
#pragma once
#include "platform/win32.h"

// Replaces red, green and blue by their grey (77 r + 150 g + 29 b + 128) >> 8; the
// weights add up to 256, so the result lies in 0..255.
inline void GrayTransform(BYTE& red, BYTE& green, BYTE& blue) {
  const BYTE grey = BYTE((77u * red + 150u * green + 29u * blue + 128u) >> 8);
  red = green = blue = grey;
}

namespace colour_rows {

// Rows of 16-bit pixels: each channel widened to the top of a byte, transformed,
// narrowed again. The top bit of a 5-5-5 pixel comes out 0.
template <bool k565, class Transform>
void Row16(BYTE* row, LONG width, Transform& transform) {
  for (LONG x = 0; x < width; ++x, row += 2) {
    const unsigned v = row[0] | unsigned(row[1]) << 8;
    BYTE red, green, blue;
    if (k565) {
      red = BYTE((v & 0xF800) >> 8);
      green = BYTE((v & 0x07E0) >> 3);
    } else {
      red = BYTE((v & 0x7C00) >> 7);
      green = BYTE((v & 0x03E0) >> 2);
    }
    blue = BYTE((v & 0x001F) << 3);
    transform(red, green, blue);
    const unsigned out = k565 ? (unsigned(red >> 3) << 11) | (unsigned(green >> 2) << 5) | unsigned(blue >> 3)
                              : (unsigned(red >> 3) << 10) | (unsigned(green >> 3) << 5) | unsigned(blue >> 3);
    row[0] = BYTE(out);
    row[1] = BYTE(out >> 8);
  }
}

// Rows of 3- or 4-byte pixels stored blue, green, red; a fourth byte is left alone.
template <int kBytes, class Transform>
void RowBytes(BYTE* row, LONG width, Transform& transform) {
  for (LONG x = 0; x < width; ++x, row += kBytes) transform(row[2], row[1], row[0]);
}

}  // namespace colour_rows

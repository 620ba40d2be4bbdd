// Span writers: one row segment of a bitmap set to a pixel value through a mix mode, per
// pixel format. Spans (row, x0, x1) are all that the shape code hands to the pixels.
//
// A mix mode R2_x combines each bit of the pen (or brush) pixel P with the bit of the
// destination D: the code minus one is a truth table, bit (2P + D) giving the result.
// Palette pictures are combined by their indices, as GDI does.
#include <string.h>

#include "gdi_internal.h"
#include "platform/spans.h"

namespace shim {
namespace {

// The mix applied to whole words: P and D hold many pixels' bits at once.
inline DWORD Mix(int table, DWORD p, DWORD d) {
  DWORD r = 0;
  if (table & 1) r |= ~p & ~d;
  if (table & 2) r |= ~p & d;
  if (table & 4) r |= p & ~d;
  if (table & 8) r |= p & d;
  return r;
}

}  // namespace

// R2_COPYPEN stores the value through the span fills the module shares (platform/spans.h);
// the other mixes combine it with each pixel (1- and 4-bit rows byte by byte, the bits
// outside the span kept).
void WriteSpan(GdiBitmap& b, LONG y, LONG x0, LONG x1, DWORD value, int mix) {
  if (x0 >= x1 || mix < 1 || mix > 16) return;
  const int table = mix - 1;
  if (table == 10) return;  // R2_NOP
  BYTE* row = b.RowFromTop(y);
  if (table == 12) {  // R2_COPYPEN
    spans::FillSpan(row, x0, x1, value, b.bitCount);
    return;
  }
  switch (b.bitCount) {
    case 1:
    case 4: {
      const DWORD pattern = spans::PackedPattern(value, b.bitCount);
      spans::ForEachPackedByte(
          row, x0, x1, b.bitCount,
          [table, pattern](BYTE& d, BYTE mask) { d = BYTE((d & ~mask) | (Mix(table, pattern, d) & mask)); },
          [table, pattern](BYTE* bytes, size_t count) {
            for (size_t i = 0; i < count; ++i) bytes[i] = BYTE(Mix(table, pattern, bytes[i]));
          });
      return;
    }
    case 8:
      for (LONG x = x0; x < x1; ++x) row[x] = BYTE(Mix(table, value, row[x]));
      return;
    default: {
      const size_t bytes = b.bitCount / 8;
      BYTE* p = row + size_t(x0) * bytes;
      for (LONG x = x0; x < x1; ++x, p += bytes) {
        DWORD d = 0;
        memcpy(&d, p, bytes);  // little-endian pixel
        const DWORD r = Mix(table, value, d);
        memcpy(p, &r, bytes);
      }
      return;
    }
  }
}

DWORD BrushPixel(const GdiBitmap& b, COLORREF colour) {
  colour &= 0x00FFFFFF;
  if (b.bitCount != 1) return PixelOfColour(b, colour);
  if (b.dibSection) {
    for (DWORD i = 0; i < b.colourCount && i < 2; ++i) {
      const RGBQUAD& q = b.colours[i];
      if (RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) == colour) return i;
    }
  }
  return PixelOfColour(b, colour == 0x00FFFFFF ? 0x00FFFFFF : 0);
}

}  // namespace shim

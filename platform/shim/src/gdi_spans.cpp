// Span writers: one row segment of a bitmap set to a pixel value through a mix mode, per
// pixel format. Spans (row, x0, x1) are all that the shape code hands to the pixels.
//
// A mix mode R2_x combines each bit of the pen (or brush) pixel P with the bit of the
// destination D: the code minus one is a truth table, bit (2P + D) giving the result.
// Palette pictures are combined by their indices, as GDI does.
#include <string.h>

#include "gdi_internal.h"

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

// 1- and 4-bit rows: the leftmost pixel in the high bits of a byte. The pixel value is
// repeated across a byte; partial first and last bytes keep the bits outside the span.
void WriteSpanPacked(BYTE* row, LONG x0, LONG x1, DWORD value, int table, int bits) {
  const int perByte = 8 / bits;
  BYTE pattern = 0;
  for (int i = 0; i < perByte; ++i) pattern = BYTE(pattern << bits | (value & ((1u << bits) - 1)));
  LONG first = x0 / perByte, last = (x1 - 1) / perByte;
  for (LONG i = first; i <= last; ++i) {
    // Bits of byte i inside [x0, x1).
    LONG from = i == first ? x0 - i * perByte : 0;
    LONG to = i == last ? x1 - i * perByte : perByte;
    BYTE mask = BYTE((0xFF >> (from * bits)) & (0xFF << ((perByte - to) * bits)));
    BYTE d = row[i];
    BYTE r = table == 12 ? pattern : BYTE(Mix(table, pattern, d));
    row[i] = BYTE((d & ~mask) | (r & mask));
  }
}

}  // namespace

void WriteSpan(GdiBitmap& b, LONG y, LONG x0, LONG x1, DWORD value, int mix) {
  if (x0 >= x1 || mix < 1 || mix > 16) return;
  const int table = mix - 1;
  if (table == 10) return;  // R2_NOP
  BYTE* row = b.RowFromTop(y);
  switch (b.bitCount) {
    case 1:
    case 4:
      WriteSpanPacked(row, x0, x1, value, table, b.bitCount);
      return;
    case 8:
      if (table == 12) {
        memset(row + x0, int(value & 0xFF), size_t(x1 - x0));
      } else {
        for (LONG x = x0; x < x1; ++x) row[x] = BYTE(Mix(table, value, row[x]));
      }
      return;
    default: {
      const size_t bytes = b.bitCount / 8;
      BYTE* p = row + size_t(x0) * bytes;
      if (table == 12) {
        // The first pixel, then the filled part copied onto the rest, doubling each time.
        const size_t total = size_t(x1 - x0) * bytes;
        memcpy(p, &value, bytes);  // little-endian pixel
        for (size_t filled = bytes; filled < total;) {
          const size_t n = filled < total - filled ? filled : total - filled;
          memcpy(p + filled, p, n);
          filled += n;
        }
        return;
      }
      for (LONG x = x0; x < x1; ++x, p += bytes) {
        DWORD d = 0;
        memcpy(&d, p, bytes);  // little-endian pixel
        DWORD r = table == 12 ? value : Mix(table, value, d);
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

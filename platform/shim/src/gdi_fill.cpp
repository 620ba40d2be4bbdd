// Memory device contexts, solid brushes and FillRect into the bitmap a memory context
// holds: DIB sections of every depth and monochrome device bitmaps, the brush colour
// stored as the bitmap's pixel value for it.
#include <string.h>

#include "gdi_internal.h"

namespace shim {

namespace {

class GdiBrush : public GdiObject {
 public:
  explicit GdiBrush(COLORREF c) : GdiObject(GdiKind::Brush), colour(c) {}
  COLORREF colour;
};

// A memory context: what it holds now.
class GdiMemoryDC : public GdiDC {
 public:
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
};

HBRUSH StockWhiteBrush() {
  static HBRUSH stock = [] {
    GdiBrush* b = new GdiBrush(0x00FFFFFF);
    b->stock = true;
    return static_cast<HBRUSH>(GdiInsert(b));
  }();
  return stock;
}

GdiMemoryDC* MemoryDC(HDC dc) {
  GdiDC* context = GdiGet<GdiDC>(dc, GdiKind::DC);
  return context && !context->screen ? static_cast<GdiMemoryDC*>(context) : nullptr;
}

void PutPixels(GdiBitmap& b, LONG y, LONG x0, LONG x1, DWORD value) {
  BYTE* row = b.RowFromTop(y);
  switch (b.bitCount) {
    case 1:
    case 4: {
      const int perByte = 8 / b.bitCount;
      for (LONG x = x0; x < x1; ++x) {
        const int shift = (perByte - 1 - x % perByte) * b.bitCount;
        const BYTE mask = BYTE(((1 << b.bitCount) - 1) << shift);
        BYTE& byte = row[x / perByte];
        byte = BYTE((byte & ~mask) | ((value << shift) & mask));
      }
      break;
    }
    case 8:
      memset(row + x0, int(value & 0xFF), size_t(x1 - x0));
      break;
    default: {
      const size_t bytes = b.bitCount / 8;
      for (LONG x = x0; x < x1; ++x) memcpy(row + (size_t)x * bytes, &value, bytes);  // little-endian
      break;
    }
  }
}

// Fills the first row pixel by pixel and copies its bytes to the others.
void FillPixels(GdiBitmap& b, LONG x0, LONG x1, LONG y0, LONG y1, DWORD value) {
  if (x0 >= x1 || y0 >= y1) return;
  PutPixels(b, y0, x0, x1, value);
  if (b.bitCount < 8) {
    for (LONG y = y0 + 1; y < y1; ++y) PutPixels(b, y, x0, x1, value);
    return;
  }
  const size_t start = (size_t)x0 * (b.bitCount / 8), bytes = (size_t)(x1 - x0) * (b.bitCount / 8);
  const BYTE* first = b.RowFromTop(y0) + start;
  for (LONG y = y0 + 1; y < y1; ++y) memcpy(b.RowFromTop(y) + start, first, bytes);
}

}  // namespace

}  // namespace shim

using shim::GdiBitmap;
using shim::GdiKind;
using shim::GdiMemoryDC;
using shim::GdiMutex;

extern "C" HDC WINAPI CreateCompatibleDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  if (dc && !shim::GdiLookup(dc, GdiKind::DC)) return nullptr;
  GdiMemoryDC* context = new GdiMemoryDC;
  context->screen = false;
  context->bitmap = shim::StockBitmap();
  context->brush = shim::StockWhiteBrush();
  return static_cast<HDC>(shim::GdiInsert(context));
}

extern "C" BOOL WINAPI DeleteDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiMemoryDC* context = shim::MemoryDC(dc);
  if (!context) return FALSE;
  if (GdiBitmap* b = shim::GdiGet<GdiBitmap>(context->bitmap, GdiKind::Bitmap)) {
    if (b->selectedInto == dc) b->selectedInto = nullptr;
  }
  return shim::GdiRemove(dc) ? TRUE : FALSE;
}

extern "C" HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiMemoryDC* context = shim::MemoryDC(dc);
  shim::GdiObject* o = shim::GdiLookupAny(object);
  if (!context || !o) return nullptr;
  if (o->Kind() == GdiKind::Bitmap) {
    GdiBitmap* b = static_cast<GdiBitmap*>(o);
    if (b->selectedInto && b->selectedInto != dc) return nullptr;
    HBITMAP previous = context->bitmap;
    if (GdiBitmap* old = shim::GdiGet<GdiBitmap>(previous, GdiKind::Bitmap)) old->selectedInto = nullptr;
    if (!b->stock) b->selectedInto = dc;
    context->bitmap = static_cast<HBITMAP>(object);
    return previous;
  }
  if (o->Kind() == GdiKind::Brush) {
    HBRUSH previous = context->brush;
    context->brush = static_cast<HBRUSH>(object);
    return previous;
  }
  return nullptr;
}

extern "C" HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  return static_cast<HBRUSH>(shim::GdiInsert(new shim::GdiBrush(colour & 0x00FFFFFF)));
}

// As GDI: the rectangle goes to PatBlt as an origin and extents, so a rectangle whose
// right (bottom) edge lies left of (above) its left (top) edge covers right + 1 to left
// (bottom + 1 to top), and one without width or height covers nothing. The result is 1
// whether or not anything could be filled, as GDI answers.
extern "C" int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiMemoryDC* context = shim::MemoryDC(dc);
  shim::GdiBrush* fill = static_cast<shim::GdiBrush*>(shim::GdiLookup(brush, GdiKind::Brush));
  GdiBitmap* b = context ? shim::GdiGet<GdiBitmap>(context->bitmap, GdiKind::Bitmap) : nullptr;
  if (!rect || !fill || !b) return 1;
  LONG left = rect->left, right = rect->right, top = rect->top, bottom = rect->bottom;
  if (right < left) {
    const LONG l = left;
    left = right + 1;
    right = l + 1;
  }
  if (bottom < top) {
    const LONG t = top;
    top = bottom + 1;
    bottom = t + 1;
  }
  const LONG x0 = left > 0 ? left : 0, x1 = right < b->width ? right : b->width;
  const LONG y0 = top > 0 ? top : 0, y1 = bottom < b->height ? bottom : b->height;
  const DWORD value = shim::PixelOfColour(*b, fill->colour);
  shim::FillPixels(*b, x0, x1, y0, y1, value);
  return 1;
}

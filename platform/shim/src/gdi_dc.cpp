// Memory device contexts and what they hold: CreateCompatibleDC, DeleteDC, SelectObject for
// bitmaps, brushes and pens, solid brushes, the stock objects, the polygon fill mode and
// the mix mode. As in GDI a new memory context holds the 1x1 monochrome stock bitmap, the
// white brush and the black pen.
#include "gdi_internal.h"

namespace shim {

namespace {

// The flag is set before the object enters the handle table, so a lookup by handle finds it
// already marked.
HGDIOBJ MakeStock(GdiObject* object) {
  object->stock = true;
  return GdiInsert(object);
}

}  // namespace

// Gives null for a screen context as well as for a handle that is no context; the unchecked
// downcast relies on that test.
GdiMemoryDC* MemoryDC(HDC dc) {
  GdiDC* context = GdiGet<GdiDC>(dc, GdiKind::DC);
  return context && !context->screen ? static_cast<GdiMemoryDC*>(context) : nullptr;
}

HGDIOBJ StockObjectOf(int index) {
  // Built once, on the first call, and shared by later ones. The position is the index, so the
  // order must follow the Windows constants: BLACK_PEN is 7 and picks the eighth entry.
  static HGDIOBJ stock[NULL_PEN + 1] = {
      MakeStock(new GdiBrush(RGB(255, 255, 255))), MakeStock(new GdiBrush(RGB(192, 192, 192))),
      MakeStock(new GdiBrush(RGB(128, 128, 128))), MakeStock(new GdiBrush(RGB(64, 64, 64))),
      MakeStock(new GdiBrush(RGB(0, 0, 0))),       MakeStock(new GdiBrush(0, true)),
      MakeStock(new GdiPen(RGB(255, 255, 255))),   MakeStock(new GdiPen(RGB(0, 0, 0))),
      MakeStock(new GdiPen(0, true)),
  };
  return index >= 0 && index <= NULL_PEN ? stock[index] : nullptr;
}

}  // namespace shim

using shim::GdiBitmap;
using shim::GdiDC;
using shim::GdiKind;
using shim::GdiMemoryDC;
using shim::GdiMutex;

extern "C" HDC WINAPI CreateCompatibleDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  // A null dc is accepted. Otherwise the handle is only validated; nothing is copied from that
  // context.
  if (dc && !shim::GdiLookup(dc, GdiKind::DC)) return nullptr;
  GdiMemoryDC* context = new GdiMemoryDC;
  context->screen = false;
  context->bitmap = shim::StockBitmap();
  context->brush = static_cast<HBRUSH>(shim::StockObjectOf(WHITE_BRUSH));
  context->pen = static_cast<HPEN>(shim::StockObjectOf(BLACK_PEN));
  return static_cast<HDC>(shim::GdiInsert(context));
}

extern "C" BOOL WINAPI DeleteDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiMemoryDC* context = shim::MemoryDC(dc);
  if (!context) return FALSE;
  // Frees the bitmap for other contexts. Left marked with a deleted handle, it would be refused by
  // SelectObject everywhere else.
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
  switch (o->Kind()) {
    case GdiKind::Bitmap: {
      GdiBitmap* b = static_cast<GdiBitmap*>(o);
      // A bitmap can be held by one context at a time, but selecting it again into the same one is
      // allowed.
      if (b->selectedInto && b->selectedInto != dc) return nullptr;
      HBITMAP previous = context->bitmap;
      // Clearing comes before marking because both may be the same bitmap: reselected in the other
      // order, it would end up held yet unmarked.
      if (GdiBitmap* old = shim::GdiGet<GdiBitmap>(previous, GdiKind::Bitmap)) old->selectedInto = nullptr;
      // The stock bitmap stays unmarked, so many contexts can hold it at once.
      if (!b->stock) b->selectedInto = dc;
      context->bitmap = static_cast<HBITMAP>(object);
      return previous;
    }
    // Brushes and pens carry no holder mark here, so one can be selected into several contexts.
    case GdiKind::Brush: {
      HBRUSH previous = context->brush;
      context->brush = static_cast<HBRUSH>(object);
      return previous;
    }
    case GdiKind::Pen: {
      HPEN previous = context->pen;
      context->pen = static_cast<HPEN>(object);
      return previous;
    }
    default:
      return nullptr;
  }
}

extern "C" HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  // Keeps the three colour bytes and drops the top one: 0x02FF0000 is stored as 0x00FF0000.
  return static_cast<HBRUSH>(shim::GdiInsert(new shim::GdiBrush(colour & 0x00FFFFFF)));
}

extern "C" HGDIOBJ WINAPI GetStockObject(int index) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  return shim::StockObjectOf(index);
}

extern "C" BOOL WINAPI GdiFlush() { return TRUE; }

// Both modes belong to any device context; a value outside the defined ones is refused
// with 0 and leaves the mode as it was.
extern "C" int WINAPI SetPolyFillMode(HDC dc, int mode) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  if (!context || (mode != ALTERNATE && mode != WINDING)) return 0;
  int previous = context->fillMode;
  context->fillMode = mode;
  return previous;
}

extern "C" int WINAPI GetPolyFillMode(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  // 0 is no valid fill mode, so it can only mean a bad handle.
  return context ? context->fillMode : 0;
}

extern "C" int WINAPI SetROP2(HDC dc, int mode) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  // The mix modes run without gaps from 1 to 16, so a range check is enough and 0 stays free to
  // signal failure.
  if (!context || mode < R2_BLACK || mode > R2_WHITE) return 0;
  int previous = context->mix;
  context->mix = mode;
  return previous;
}

extern "C" int WINAPI GetROP2(HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  return context ? context->mix : 0;
}

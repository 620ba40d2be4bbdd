// Inside the GDI part of the shim: the object kinds and the checked handle table
// (gdi_objects.cpp) through which every GDI call reaches its objects, and the bitmap
// object that device bitmaps and DIB sections share (gdi_dib.cpp).
#pragma once
#include <mutex>

#include "win32shim/gdi.h"
#include "win32shim/kernel.h"
#include "win32shim/user.h"

namespace shim {

// Further kinds (brushes, pens, palettes, regions) join this list; a handle is only
// ever resolved together with the kind the call expects.
enum class GdiKind { DC, Bitmap, Brush, Pen, Palette, Region };

class GdiObject {
 public:
  explicit GdiObject(GdiKind kind) : kind_(kind) {}
  virtual ~GdiObject() {}
  GdiKind Kind() const { return kind_; }

  // GetObject for this kind: bytes written (or needed when buffer is null), 0 on failure.
  virtual int Describe(int size, void* buffer) const;
  // Whether DeleteObject may destroy it now (stock objects and selected objects refuse).
  virtual bool Deletable() const { return !stock; }

  bool stock = false;

 private:
  GdiKind kind_;
};

// A device context. The screen context is a 32-bit true-colour device; memory contexts
// and their selected objects are added by the drawing calls.
class GdiDC : public GdiObject {
 public:
  GdiDC() : GdiObject(GdiKind::DC) {}
  bool Deletable() const override { return false; }  // DeleteDC / ReleaseDC end contexts

  bool screen = true;
  int bitsPerPixel = 32;
  HPALETTE palette = nullptr;  // selected logical palette; null = the default palette
  int fillMode = 1;            // ALTERNATE
  int mix = 13;                // R2_COPYPEN
};

// A bitmap: a monochrome device bitmap (rows padded to 16 bits) or a DIB section
// (rows padded to 32 bits, bottom-up unless made top-down). Pixels are zeroed at
// creation and owned by the object.
class GdiBitmap : public GdiObject {
 public:
  GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
  ~GdiBitmap() override;
  int Describe(int size, void* buffer) const override;
  bool Deletable() const override { return !stock && selectedInto == nullptr; }

  // Row y counted from the top of the picture.
  BYTE* RowFromTop(LONG y) const { return bits + (size_t)(topDown ? y : height - 1 - y) * (size_t)widthBytes; }

  LONG width = 0;
  LONG height = 0;  // rows, positive
  WORD bitCount = 1;
  bool dibSection = false;
  bool topDown = false;
  LONG widthBytes = 0;
  BYTE* bits = nullptr;
  size_t bytes = 0;
  bool mapped = false;  // bits are a mapping of their own (large DIB sections), else malloc
  // DIB sections: the header as GetObject reports it, masks, colour table.
  BITMAPINFOHEADER header = {};
  DWORD masks[3] = {0, 0, 0};
  RGBQUAD colours[256] = {};
  DWORD colourCount = 0;
  HDC selectedInto = nullptr;  // the memory context holding it, if any
};

// The stock 1x1 monochrome bitmap (empty CreateBitmap, new memory contexts).
HBITMAP StockBitmap();

// A brush: a solid colour, or the null brush that paints nothing.
class GdiBrush : public GdiObject {
 public:
  explicit GdiBrush(COLORREF c, bool isNull = false) : GdiObject(GdiKind::Brush), colour(c), null(isNull) {}
  COLORREF colour;
  bool null;
};

// A pen: the stock black and white pens of width 1, or the null pen that draws no outline.
class GdiPen : public GdiObject {
 public:
  explicit GdiPen(COLORREF c, bool isNull = false) : GdiObject(GdiKind::Pen), colour(c), null(isNull) {}
  COLORREF colour;
  bool null;
};

// A memory context: the objects it holds now (gdi_dc.cpp).
class GdiMemoryDC : public GdiDC {
 public:
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
};

// The memory context behind dc, or null (screen contexts hold no bitmap to draw into).
GdiMemoryDC* MemoryDC(HDC dc);
// A stock object by GetStockObject index, or null for an index the shim does not have.
HGDIOBJ StockObjectOf(int index);

// Span writers (gdi_spans.cpp): row y counted from the top, 0 <= x0 < x1 <= width,
// 0 <= y < height (callers clip). value is a pixel value of the bitmap's format; mix is
// one of the sixteen R2_ codes, applied to the bits of each pixel.
void WriteSpan(GdiBitmap& b, LONG y, LONG x0, LONG x1, DWORD value, int mix);
// The pixel value with which a brush of colour paints bitmap b: as PixelOfColour, except
// for 1-bit pictures, where a colour equal to a table entry takes that entry and any other
// colour the entry nearest to white if it is white, else the entry nearest to black.
DWORD BrushPixel(const GdiBitmap& b, COLORREF colour);
// The pixel value of a solid colour in bitmap b: the nearest table entry (the first on a
// tie) at 1, 4 and 8 bits, the channels' top bits placed by the masks at 16 and 32 bits.
DWORD PixelOfColour(const GdiBitmap& b, COLORREF colour);

// The lock that every GDI call holds while it uses objects of the table.
std::recursive_mutex& GdiMutex();

// Enters a new object (the table owns it from then on); null when the table is full.
HGDIOBJ GdiInsert(GdiObject* object);
// The live object behind handle if it is of that kind, else null (and the last error
// becomes ERROR_INVALID_HANDLE).
GdiObject* GdiLookup(HGDIOBJ handle, GdiKind kind);
// Any live object behind handle, whatever its kind.
GdiObject* GdiLookupAny(HGDIOBJ handle);
// Removes and destroys the object; false when the handle is not live.
bool GdiRemove(HGDIOBJ handle);

template <class T>
T* GdiGet(HGDIOBJ handle, GdiKind kind) {
  return static_cast<T*>(GdiLookup(handle, kind));
}

}  // namespace shim

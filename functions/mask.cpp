// BMPMask: metadata and evaluation.
#include "functions/mask.h"

#include "functions/drawing.h"
#include "functions/mask_shapes.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "support/dc.h"
#include "support/trace.h"

namespace {

const FunctionInfo kInfo = {
    "BMPMask", 2, 4, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeString, tbx::TypeNumber, tbx::TypeNumber}, {TextMaskPicture, TextMaskShape, TextMaskShapeValue, 0},
};

// The mask's header block: a top-down 1-bit DIB of the picture's size whose index 0 is
// black (outside the shape) and 1 white (inside), the colours the brushes name exactly.
struct MaskHeader {
  BITMAPINFOHEADER header;
  RGBQUAD colours[2];
};

}  // namespace

clsFctMask::clsFctMask() : clsFctBase(kInfo) {}

// The mask is a DIB section whose bits are read where GDI drew them. Fetching the rows of
// a monochrome device bitmap with GetDIBits instead took 100 to 135 ms for a 4000x3000
// mask under Wine (drawing it: under 2 ms), three times a whole BMPMapToGray call; GDI
// fills the same pixels in either bitmap (tests/gdi).
MaskSection::MaskSection(LONG width, LONG height, const char* shapeName, LONG argumentCount, double argument3,
                         double argument4)
    : bitmap(nullptr), ready(false) {
  clsWndDC screen(nullptr);
  clsCompatDC memory(screen);
  MaskHeader info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  info.colours[1] = RGBQUAD{255, 255, 255, 0};
  void* bits = nullptr;
  bitmap = CreateDIBSection(screen.Handle(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                            nullptr, 0);
  const RECT shapeRect = {0, 0, width, height};
  const RECT fillRect = {0, 0, width + 1, height + 1};
  memory.SelectBitmap(bitmap);
  memory.SelectBrush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  memory.SelectPen(static_cast<HPEN>(GetStockObject(NULL_PEN)));
  FillRect(memory.Handle(), &fillRect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (const MaskShape* shape = FindMaskShape(shapeName)) {
    // Records beyond the argument count hold whatever the host left there.
    const double third = argumentCount > 2 ? argument3 : 0.0;
    const double fourth = argumentCount > 3 ? argument4 : 0.0;
    shape->draw(memory.Handle(), shapeRect, argumentCount, third, fourth);
  } else {
    Trace("WRN: BMPMask: no shape is named '%s'; the whole picture becomes background",
          TraceQuoted(shapeName).Text());
  }
  memory.RestoreBrush();
  memory.RestorePen();
  memory.RestoreBitmap();
  GdiFlush();  // drawing into a DIB section may be batched until then
  ready = bits && image.Attach(&info, bits, 0);
}

MaskSection::~MaskSection() {
  if (bitmap) DeleteObject(bitmap);
}

// Draws the named shape white into a black monochrome mask of the picture's size and
// whitens every pixel the mask leaves black (0xFFFFFF cut to the pixel width: palette
// index 255, 15, 3 or 1 below 16 bits, white in a short table once it is completed). A
// name that matches no shape leaves the mask black (said on the trace); formats without
// pixel access, and a mask that cannot be had, give the picture unchanged. Either way the result is a new drawing, unless there
// is no global memory for it: then the drawing passes through.
HRESULT clsFctMask::Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle*,
                             const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) {
  String name;
  if (!ArgumentText(argument2, name)) return E_OUTOFMEMORY;
  // The result block is had before the mask is drawn, so that without global memory the
  // drawing passes through whatever the mask; the picture is copied into it by the pass
  // that fills the mask's background.
  if (!picture.bits || !picture.ReserveResultBlock()) return S_OK;
  // Nothing can be written into such a picture, and a run-length header may claim a
  // size far beyond its pixels: no mask of that size is made for it.
  if (!TraitsOf(picture.format).pixelAccess || !picture.RowsInBounds()) {
    picture.CopyIntoResultBlock();  // the reserved block: nothing left to fail
    return PackResult(picture, result, Indices::AsGiven);
  }
  Indices indices = Indices::AsGiven;
  {
    const MaskSection mask(picture.width, picture.height, name.GetText(), argumentCount, argument3.dblVal,
                           argument4.dblVal);
    if (mask.Image()) {
      picture.CopyIntoResultBlockFillingWhereMaskIsZero(*mask.Image(), 0xFFFFFF);
      indices = Indices::Written;
    } else {
      picture.CopyIntoResultBlock();
    }
  }  // the mask goes before the result is packed
  return PackResult(picture, result, indices);
}

void clsFctMask::ParameterInfo(LONG index, String& description, ValueList& values) {
  clsFctBase::ParameterInfo(index, description, values);
  if (index != 1) return;
  for (const MaskShape& shape : ShapeTable) values.AppendQuoted(shape.name);
}

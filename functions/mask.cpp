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

}  // namespace

String clsFctMask::Name() { return NameOf(kInfo); }

void clsFctMask::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctMask::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctMask::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

void MaskPicture(KImage& picture, const char* shapeName, LONG argumentCount, double argument3, double argument4) {
  clsWndDC screen(nullptr);
  clsCompatDC memory(screen);
  HBITMAP mask = CreateBitmap(picture.width, picture.height, 1, 1, nullptr);
  const RECT shapeRect = {0, 0, picture.width, picture.height};
  const RECT fillRect = {0, 0, picture.width + 1, picture.height + 1};
  memory.SelectBitmap(mask);
  memory.SelectBrush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  memory.SelectPen(static_cast<HPEN>(GetStockObject(NULL_PEN)));
  FillRect(memory.Handle(), &fillRect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (const MaskShape* shape = FindMaskShape(shapeName)) {
    // Records beyond the argument count hold whatever the host left there.
    const double third = argumentCount > 2 ? argument3 : 0.0;
    const double fourth = argumentCount > 3 ? argument4 : 0.0;
    shape->draw(memory.Handle(), shapeRect, argumentCount, third, fourth);
  } else {
    Trace("WRN: BMPMask: no shape is named '%s'; the whole picture becomes background", shapeName);
  }
  memory.RestoreBrush();
  memory.RestorePen();
  memory.RestoreBitmap();

  if (BYTE* packed = static_cast<BYTE*>(KDIB::PackedFromBitmap(nullptr, mask, 1, BI_RGB))) {
    KImage maskImage;
    const DWORD tableBytes = 4 * KDIB::ColourCountOf(packed);
    if (maskImage.Attach(packed, packed + sizeof(BITMAPINFOHEADER) + tableBytes, 0)) {
      picture.FillWhereMaskIsZero(maskImage, 0xFFFFFF);
    }
    ModuleFree(packed);
  }
  if (mask) DeleteObject(mask);
}

// Draws the named shape white into a black monochrome mask of the picture's size and
// whitens every pixel the mask leaves black (0xFFFFFF cut to the pixel width: palette
// index 255, 15 or 1 below 16 bits). A name that matches no shape leaves the mask
// black (said on the trace); formats without pixel access, and a mask that cannot be
// had, give the picture unchanged. Either way the result is a new drawing, unless there
// is no global memory for it: then the drawing passes through.
HRESULT clsFctMask::Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle*,
                             const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) {
  String name;
  if (!ArgumentText(argument2, name)) return E_OUTOFMEMORY;
  if (!picture.bits || !picture.CopyIntoResultBlock()) return S_OK;
  // Nothing can be written into such a picture, and a run-length header may claim a
  // size far beyond its pixels: no mask of that size is made for it.
  if (!TraitsOf(picture.format).pixelAccess || !picture.RowsInBounds()) return PackResult(picture, result);
  MaskPicture(picture, name.GetText(), argumentCount, argument3.dblVal, argument4.dblVal);
  return PackResult(picture, result);
}

void clsFctMask::ParameterInfo(LONG index, String& description, ValueList& values) {
  TextOf(kInfo, index, description);
  if (index != 1) return;
  for (const MaskShape& shape : ShapeTable) values.Append(String("\"") + shape.name + "\"");
}

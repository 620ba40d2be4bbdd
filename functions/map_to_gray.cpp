// BMPMapToGray: metadata and evaluation.
#include "functions/map_to_gray.h"

#include "functions/drawing.h"
#include "functions/grey_rows.h"
#include "functions/texts.h"

namespace {

const FunctionInfo kInfo = {
    "BMPMapToGray", 1, 1, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNone, tbx::TypeNone, tbx::TypeNone}, {TextMapToGrayPicture, 0, 0, 0},
};

}  // namespace

// TransformColors with GrayTransform, its pixel rows through the grey rows of each
// format (grey_rows.h), which give the same bytes: the same decisions in the same order.
bool ConvertToGray(KImage& picture) {
  if (picture.coreColours || picture.colours) {
    return TransformColors(picture, [](BYTE& red, BYTE& green, BYTE& blue) { GrayTransform(red, green, blue); });
  }
  void (*row)(BYTE*, LONG);
  switch (picture.format) {
    case DIB_16RGB555: row = &grey_rows::InPlace555; break;
    case DIB_16RGB565: row = &grey_rows::InPlace565; break;
    case DIB_24RGB888: row = &grey_rows::InPlace24; break;
    case DIB_32RGB888:
    case DIB_32RGBA8888: row = &grey_rows::InPlace32; break;
    default: return false;
  }
  if (!picture.bits || !picture.RowsInBounds()) return false;
  for (LONG y = 0; y < picture.height; ++y) row(picture.bits + (ptrdiff_t)y * picture.stride, picture.width);
  return true;
}

String clsFctMapToGray::Name() { return NameOf(kInfo); }

void clsFctMapToGray::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctMapToGray::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctMapToGray::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

// An empty picture (an undecodable drawing) returns its argument unchanged, and so does
// a picture without global memory for its result; a format the grey mapping does not
// handle comes back unchanged as a new drawing.
HRESULT clsFctMapToGray::Evaluate(DrawingResult& result, LONG, KImage& picture, ITbAutoReleaseHandle*, const VARIANT&,
                                  const VARIANT&, const VARIANT&) {
  if (!picture.bits || !picture.CopyIntoResultBlock()) return S_OK;
  ConvertToGray(picture);
  return PackResult(picture, result);
}

void clsFctMapToGray::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

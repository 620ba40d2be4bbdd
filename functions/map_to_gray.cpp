// BMPMapToGray: metadata and evaluation.
#include "functions/map_to_gray.h"

#include "functions/drawing.h"
#include "functions/texts.h"
#include "image/colours.h"

namespace {

const FunctionInfo kInfo = {
    "BMPMapToGray", 1, 1, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNone, tbx::TypeNone, tbx::TypeNone}, {TextMapToGrayPicture, 0, 0, 0},
};

}  // namespace

String clsFctMapToGray::Name() { return NameOf(kInfo); }

void clsFctMapToGray::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctMapToGray::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctMapToGray::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

// An empty picture (an undecodable drawing) returns its argument unchanged; a format
// the grey mapping does not handle comes back unchanged as a new drawing.
HRESULT clsFctMapToGray::Evaluate(DrawingResult& result, LONG, KImage& picture, ITbAutoReleaseHandle*, const VARIANT&,
                                  const VARIANT&, const VARIANT&) {
  if (!picture.bits) return S_OK;
  ConvertToGray(picture);
  return PackResult(picture, result);
}

void clsFctMapToGray::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

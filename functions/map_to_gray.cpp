// BMPMapToGray: metadata and evaluation.
#include "functions/map_to_gray.h"

#include "functions/texts.h"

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

// The evaluation body comes with the picture library; Execute does not call it before.
HRESULT clsFctMapToGray::Evaluate(String&, LONG, KImage&, ITbAutoReleaseHandle*, const VARIANT&, const VARIANT&,
                        const VARIANT&) {
  return E_NOTIMPL;
}

void clsFctMapToGray::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

// BMPEmboss: metadata and evaluation.
#include "functions/emboss.h"

#include "functions/texts.h"

namespace {

const FunctionInfo kInfo = {
    "BMPEmboss", 2, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNumber, tbx::TypeNone, tbx::TypeNone}, {0, TextEmbossLightAngle, 0, 0},
};

}  // namespace

String clsFctEmboss::Name() { return NameOf(kInfo); }

void clsFctEmboss::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctEmboss::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctEmboss::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

// The evaluation body comes with the picture library; Execute does not call it before.
HRESULT clsFctEmboss::Evaluate(String&, LONG, KImage&, ITbAutoReleaseHandle*, const VARIANT&, const VARIANT&,
                        const VARIANT&) {
  return E_NOTIMPL;
}

void clsFctEmboss::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

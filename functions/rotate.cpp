// BMPRotate: metadata and evaluation.
#include "functions/rotate.h"

#include "functions/texts.h"

namespace {

const FunctionInfo kInfo = {
    "BMPRotate", 2, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNumber, tbx::TypeNone, tbx::TypeNone}, {TextRotatePicture, TextRotateAngle, 0, 0},
};

}  // namespace

String clsFctRotate::Name() { return NameOf(kInfo); }

void clsFctRotate::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctRotate::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctRotate::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

// The evaluation body comes with the picture library; Execute does not call it before.
HRESULT clsFctRotate::Evaluate(String&, LONG, KImage&, ITbAutoReleaseHandle*, const VARIANT&, const VARIANT&,
                        const VARIANT&) {
  return E_NOTIMPL;
}

void clsFctRotate::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

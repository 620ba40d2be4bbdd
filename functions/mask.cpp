// BMPMask: metadata and evaluation.
#include "functions/mask.h"

#include "functions/texts.h"
#include "functions/mask_shapes.h"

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

// The evaluation body comes with the picture library; Execute does not call it before.
HRESULT clsFctMask::Evaluate(String&, LONG, KImage&, ITbAutoReleaseHandle*, const VARIANT&, const VARIANT&,
                        const VARIANT&) {
  return E_NOTIMPL;
}

void clsFctMask::ParameterInfo(LONG index, String& description, ValueList& values) {
  TextOf(kInfo, index, description);
  if (index != 1) return;
  for (const MaskShape& shape : ShapeTable) values.Append(String("\"") + shape.name + "\"");
}

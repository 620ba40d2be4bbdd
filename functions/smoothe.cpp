// BMPSmoothe: metadata and evaluation.
#include "functions/smoothe.h"

#include "functions/texts.h"

namespace {

const FunctionInfo kInfo = {
    "BMPSmoothe", 1, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeString, tbx::TypeNone, tbx::TypeNone}, {0, TextSmootheFilter, 0, 0},
};

}  // namespace

const SmoothingFilter SmoothingTable[kSmoothingCount] = {
    {""}, {"standard"}, {"laplace"}, {"gauss"}, {"sharpen"},
};

String clsFctSmoothe::Name() { return NameOf(kInfo); }

void clsFctSmoothe::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctSmoothe::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctSmoothe::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

// The evaluation body comes with the picture library; Execute does not call it before.
HRESULT clsFctSmoothe::Evaluate(String&, LONG, KImage&, ITbAutoReleaseHandle*, const VARIANT&, const VARIANT&,
                        const VARIANT&) {
  return E_NOTIMPL;
}

void clsFctSmoothe::ParameterInfo(LONG index, String& description, ValueList& values) {
  TextOf(kInfo, index, description);
  if (index != 1) return;
  for (const SmoothingFilter& filter : SmoothingTable) values.Append(String("\"") + filter.name + "\"");
}

// BMPSmoothe(Drawing[, String]): applies a named 3x3 filter.
#pragma once
#include "functions/function_base.h"

// The filters BMPSmoothe offers, in the order of lookup (names compared without regard
// to case, first match wins); a call without a name looks up the empty name. The names
// form the value list of the filter parameter.
struct SmoothingFilter {
  const char* name;
};
inline constexpr int kSmoothingCount = 5;
extern const SmoothingFilter SmoothingTable[kSmoothingCount];

class clsFctSmoothe : public clsFctBase {
 public:
  String Name() override;
  void ParameterCount(LONG* minimum, LONG* maximum) override;
  void ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) override;
  HRESULT Check(String& errorText, LONG* resultType, LONG* resultSubtype, LONG reserved, LONG argumentCount,
                const VARIANT& argument1, const VARIANT& argument2, const VARIANT& argument3,
                const VARIANT& argument4) override;
  HRESULT Evaluate(String& text, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
  void ParameterInfo(LONG index, String& description, ValueList& values) override;
};

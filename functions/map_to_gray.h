// BMPMapToGray(Drawing): turns the picture into shades of grey, in place (ConvertToGray,
// image/colours.h); palette pictures keep their pixel indices and only their colour
// table changes.
#pragma once
#include "functions/function_base.h"

class clsFctMapToGray : public clsFctBase {
 public:
  String Name() override;
  void ParameterCount(LONG* minimum, LONG* maximum) override;
  void ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) override;
  HRESULT Check(String& errorText, LONG* resultType, LONG* resultSubtype, LONG reserved, LONG argumentCount,
                const VARIANT& argument1, const VARIANT& argument2, const VARIANT& argument3,
                const VARIANT& argument4) override;
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
  void ParameterInfo(LONG index, String& description, ValueList& values) override;
};

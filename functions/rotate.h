// BMPRotate(Drawing, Number): turns the picture clockwise by an angle in degrees.
#pragma once
#include "functions/function_base.h"

class clsFctRotate : public clsFctBase {
 public:
  clsFctRotate();
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
};

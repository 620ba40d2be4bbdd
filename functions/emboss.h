// BMPEmboss(Drawing, Number): a grey relief lit from one of eight directions.
#pragma once
#include "functions/function_base.h"

// The light angle in whole degrees, 0..359: the number truncated toward zero, then its
// remainder modulo 360 (-1 gives 359). A number outside the 32-bit range counts as the
// nearest end of it, and one that is not a number as 0.
LONG EmbossAngle(double degrees);

class clsFctEmboss : public clsFctBase {
 public:
  clsFctEmboss();
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
};

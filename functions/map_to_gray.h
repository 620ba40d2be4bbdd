// BMPMapToGray(Drawing): turns the picture into shades of grey on its way into the result
// block (CopyGreyIntoResultBlock, image/colours.h); palette pictures keep their pixel
// indices and only their colour table changes.
#pragma once
#include "functions/function_base.h"

class clsFctMapToGray : public clsFctBase {
 public:
  clsFctMapToGray();
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
};

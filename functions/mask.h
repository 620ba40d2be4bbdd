// BMPMask(Drawing, String[, Number[, Number]]): keeps the picture inside a named shape.
#pragma once
#include "functions/function_base.h"

// The body of BMPMask on a picture with pixel access: the shape named (ShapeTable, with
// the call's argument count and its third and fourth arguments, read only when the count
// says they were given) drawn white into a black monochrome mask of the picture's size,
// and every pixel the mask leaves black set to 0xFFFFFF cut to the pixel width.
void MaskPicture(KImage& picture, const char* shapeName, LONG argumentCount, double argument3, double argument4);

class clsFctMask : public clsFctBase {
 public:
  clsFctMask();
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
  // The parameter help, with the value list of index 1.
  void ParameterInfo(LONG index, String& description, ValueList& values) override;
};

// BMPMask(Drawing, String[, Number[, Number]]): keeps the picture inside a named shape.
#pragma once
#include "functions/function_base.h"
#include "image/dib.h"

// The mask of BMPMask: the shape named (ShapeTable, with the call's argument count and its
// third and fourth arguments, read only when the count says they were given) drawn white
// into a top-down 1-bit DIB section of width x height, black (0)
// outside the shape and white (1) inside it, whose bits are read where GDI drew them.
// Image() is null when the section or its header could not be had.
class MaskSection {
 public:
  MaskSection(LONG width, LONG height, const char* shapeName, LONG argumentCount, double argument3,
              double argument4);
  ~MaskSection();
  MaskSection(const MaskSection&) = delete;
  MaskSection& operator=(const MaskSection&) = delete;
  const KDIB* Image() const { return ready ? &image : nullptr; }

 private:
  HBITMAP bitmap;
  KDIB image;
  bool ready;
};

class clsFctMask : public clsFctBase {
 public:
  clsFctMask();
  HRESULT Evaluate(DrawingResult& result, LONG argumentCount, KImage& picture, ITbAutoReleaseHandle* handleObject,
                   const VARIANT& argument2, const VARIANT& argument3, const VARIANT& argument4) override;
  // The parameter help, with the value list of index 1.
  void ParameterInfo(LONG index, String& description, ValueList& values) override;
};

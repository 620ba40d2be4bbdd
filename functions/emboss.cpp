// BMPEmboss: metadata and evaluation.
#include "functions/emboss.h"

#include "functions/drawing.h"
#include "functions/map_to_gray.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "image/k33filters.h"

namespace {

const FunctionInfo kInfo = {
    "BMPEmboss", 2, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNumber, tbx::TypeNone, tbx::TypeNone}, {0, TextEmbossLightAngle, 0, 0},
};

}  // namespace

String clsFctEmboss::Name() { return NameOf(kInfo); }

void clsFctEmboss::ParameterCount(LONG* minimum, LONG* maximum) { CountOf(kInfo, minimum, maximum); }

void clsFctEmboss::ParameterTypes(LONG* result, LONG* type1, LONG* type2, LONG* type3, LONG* type4) {
  TypesOf(kInfo, result, type1, type2, type3, type4);
}

HRESULT clsFctEmboss::Check(String&, LONG* resultType, LONG* resultSubtype, LONG, LONG, const VARIANT&, const VARIANT&,
                     const VARIANT&, const VARIANT&) {
  return CheckDrawingResult(resultType, resultSubtype);
}

LONG EmbossAngle(double degrees) {
  LONG a;
  if (degrees != degrees) a = 0;  // NaN
  else if (degrees >= 2147483647.0) a = 0x7FFFFFFF;
  else if (degrees <= -2147483648.0) a = LONG(-0x7FFFFFFF - 1);
  else a = LONG(degrees);
  LONG r = LONG(a % 360);
  return r < 0 ? r + 360 : r;
}

// Pictures of 8, 24 and 32 bits per pixel are turned grey, embossed and framed; others
// come back unchanged as a new drawing. An 8-bit picture is filtered on its palette
// indices and framed with index 255.
HRESULT clsFctEmboss::Evaluate(String& text, LONG, KImage& picture, ITbAutoReleaseHandle*, const VARIANT& argument2,
                               const VARIANT&, const VARIANT&) {
  if (!picture.bits) return S_OK;
  const LONG angle = EmbossAngle(argument2.dblVal);
  const LONG depth = picture.colourDepth;
  if (depth == 8 || depth == 24 || depth == 32) {
    ConvertToGray(picture);
    picture.ApplyFilter(*EmbossDirections[angle / 45]);
    const LONG w = picture.width, h = picture.height;
    // The frame is written pixel by pixel; a picture without pixel access (run-length
    // data, whose header may claim two billion rows for a few bytes) takes none of them,
    // so its frame is skipped rather than walked.
    if (!TraitsOf(picture.format).pixelAccess || !picture.RowsInBounds()) return PackResult(picture, text);
    for (LONG x = 0; x < w; ++x) {
      picture.SetPixelAt(x, 0, 0xFFFFFFFF);
      picture.SetPixelAt(x, h - 1, 0xFFFFFFFF);
    }
    for (LONG y = 0; y < h - 1; ++y) {
      picture.SetPixelAt(0, y, 0xFFFFFFFF);
      picture.SetPixelAt(w - 1, y, 0xFFFFFFFF);
    }
  }
  return PackResult(picture, text);
}

void clsFctEmboss::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

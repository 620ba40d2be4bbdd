// BMPEmboss: metadata and evaluation.
#include "functions/emboss.h"

#include "functions/drawing.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "image/emboss.h"
#include "support/truncate.h"

namespace {

const FunctionInfo kInfo = {
    "BMPEmboss", 2, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNumber, tbx::TypeNone, tbx::TypeNone}, {0, TextEmbossLightAngle, 0, 0},
};

}  // namespace

clsFctEmboss::clsFctEmboss() : clsFctBase(kInfo) {}

LONG EmbossAngle(double degrees) {
  const LONG r = LONG(TruncateSaturated(degrees) % 360);
  return r < 0 ? r + 360 : r;
}

// Pictures of 8, 24 and 32 bits per pixel are turned grey, embossed and framed; others
// come back unchanged as a new drawing. An 8-bit picture is filtered on its palette
// indices and framed with index 255. Without global memory for the result the drawing
// passes through.
HRESULT clsFctEmboss::Evaluate(DrawingResult& result, LONG, KImage& picture, ITbAutoReleaseHandle*, const VARIANT& argument2,
                               const VARIANT&, const VARIANT&) {
  if (!picture.bits || !EmbossIntoResultBlock(picture, EmbossAngle(argument2.dblVal))) return S_OK;
  // Of the indexed formats only 8-bit pictures are embossed.
  return PackResult(picture, result, picture.colourDepth == 8 ? Indices::Written : Indices::AsGiven);
}

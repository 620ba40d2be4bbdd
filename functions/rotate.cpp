// BMPRotate: metadata and evaluation.
#include "functions/rotate.h"

#include <float.h>
#include <math.h>

#include "functions/drawing.h"
#include "functions/rotation_engine.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "support/trace.h"

namespace {

const FunctionInfo kInfo = {
    "BMPRotate", 2, 2, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNumber, tbx::TypeNone, tbx::TypeNone}, {TextRotatePicture, TextRotateAngle, 0, 0},
};

}  // namespace

clsFctRotate::clsFctRotate() : clsFctBase(kInfo) {}

namespace {

// Why RotateImage made no output; the drawing then passes through unchanged.
void TraceNoOutput(const KImage& picture, const AffineMatrix& turn) {
  RotationFrame frame;
  if (!TraitsOf(picture.format).pixelAccess || !picture.RowsInBounds()) {
    Trace("WRN: BMPRotate: the picture has no pixel access; the drawing passes through unchanged");
  } else if (FrameOf(turn, picture.width, picture.height, &frame)) {
    Trace("WRN: BMPRotate: no bitmap of %ld x %ld pixels for the turned picture; the drawing passes through unchanged",
          (long)frame.width, (long)frame.height);
  } else {
    Trace("WRN: BMPRotate: the turned picture is too large; the drawing passes through unchanged");
  }
}

}  // namespace

// Turns the picture clockwise about its top-left corner by the angle in single precision
// onto white; the engine places the output at the turned picture's bounding box, in the
// result block that packing hands over. The argument comes back unchanged for an empty
// picture, an angle without a single-precision value (not a number, infinite, beyond the
// float range), and a picture the engine can make no output for (run-length pixels, a
// turned size beyond 2 GiB of pixels, no memory); each says why on the trace.
HRESULT clsFctRotate::Evaluate(DrawingResult& result, LONG, KImage& picture, ITbAutoReleaseHandle*,
                               const VARIANT& argument2, const VARIANT&, const VARIANT&) {
  if (!picture.bits) return S_OK;
  const double degrees = argument2.dblVal;
  if (!(fabs(degrees) <= FLT_MAX)) {
    Trace("WRN: BMPRotate: the angle has no single-precision value; the drawing passes through unchanged");
    return S_OK;
  }
  AffineMatrix turn;
  turn.SetIdentity();
  turn.Rotate((float)degrees, 0.0f, 0.0f);
  KImage output;
  RotateImage(picture, turn, 0x00FFFFFF, output);
  if (!output.bits) {
    TraceNoOutput(picture, turn);
    return S_OK;
  }
  return PackResult(output, result, Indices::Written);
}

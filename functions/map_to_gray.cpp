// BMPMapToGray: metadata and evaluation.
#include "functions/map_to_gray.h"

#include "functions/drawing.h"
#include "functions/texts.h"
#include "image/colours.h"

namespace {

const FunctionInfo kInfo = {
    "BMPMapToGray", 1, 1, tbx::TypeDrawing, {tbx::TypeDrawing, tbx::TypeNone, tbx::TypeNone, tbx::TypeNone}, {TextMapToGrayPicture, 0, 0, 0},
};

}  // namespace

clsFctMapToGray::clsFctMapToGray() : clsFctBase(kInfo) {}

// An empty picture (an undecodable drawing) returns its argument unchanged, and so does
// a picture without global memory for its result; a format the grey mapping does not
// handle comes back unchanged as a new drawing. The grey rows are written straight into
// the result block.
HRESULT clsFctMapToGray::Evaluate(DrawingResult& result, LONG, KImage& picture, ITbAutoReleaseHandle*, const VARIANT&,
                                  const VARIANT&, const VARIANT&) {
  if (!picture.bits || !CopyGreyIntoResultBlock(picture)) return S_OK;
  return PackResult(picture, result, Indices::AsGiven);
}

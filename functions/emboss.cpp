// BMPEmboss: metadata and evaluation.
#include "functions/emboss.h"

#include <string.h>

#include "functions/drawing.h"
#include "functions/grey_rows.h"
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

namespace {

// The frame: SetPixelAt(0xFFFFFFFF) on the outermost pixels, top and bottom rows first.
// A picture without pixel access (run-length data, whose header may claim two billion
// rows for a few bytes) or without rows (whose width costs no byte either) takes none
// of them, so its frame is skipped rather than walked.
void Frame(KImage& picture) {
  if (!TraitsOf(picture.format).pixelAccess || !picture.RowsInBounds() || picture.height == 0) return;
  const LONG w = picture.width, h = picture.height;
  for (LONG x = 0; x < w; ++x) {
    picture.SetPixelAt(x, 0, 0xFFFFFFFF);
    picture.SetPixelAt(x, h - 1, 0xFFFFFFFF);
  }
  for (LONG y = 0; y < h - 1; ++y) {
    picture.SetPixelAt(0, y, 0xFFFFFFFF);
    picture.SetPixelAt(w - 1, y, 0xFFFFFFFF);
  }
}

// The three steps in one pass over a 24- or 32-bit picture without a colour table: after
// the grey step its three channels are equal, so the filter gives the same value in
// each, and that value is the filter of the grey values alone. The grey values of a band
// of rows go into a plane of one byte per pixel (with the rows before and after it), the
// filter runs over the plane, and its results go back into the three channels; the frame
// is written in place of what the steps would have copied there. Every stored row is
// read once and written once; the plane stays in the cache (on a 4000 x 3000 picture about
// 8 ms against 12 for the steps one after the other). Rows are made grey before the
// row above them is written, so each is read as it was. The plane is the one work buffer,
// as the filter's is: false, with nothing written, when there is no memory for it.
const size_t kPlaneBand = 64 * 1024;

bool EmbossInOnePass(KImage& picture, const KNeighbourhoodFilter& filter) {
  const bool four = picture.format != DIB_24RGB888;
  const size_t bytes = four ? 4 : 3;
  const LONG w = picture.width, h = picture.height;
  const size_t planeStride = ((size_t)w + 15) & ~(size_t)15;
  const size_t interior = (size_t)(h - 2);
  size_t band = kPlaneBand / planeStride;
  if (band < 1) band = 1;
  if (band > interior) band = interior;
  BYTE* plane = static_cast<BYTE*>(ModuleAlloc((band + 3) * planeStride));
  if (!plane) return false;
  BYTE* const filtered = plane + (band + 2) * planeStride;
  void (*const toPlane)(const BYTE*, BYTE*, LONG) = four ? &grey_rows::Plane32 : &grey_rows::Plane24;
  void (*const spread)(const BYTE*, BYTE*, LONG) = four ? &grey_rows::Spread32 : &grey_rows::Spread24;
  BYTE* const bits = picture.bits;
  const size_t stride = (size_t)picture.stride;

  size_t previous = 0;
  for (size_t y0 = 1; y0 < (size_t)(h - 1); y0 += previous) {
    const size_t n = band < (size_t)(h - 1) - y0 ? band : (size_t)(h - 1) - y0;
    size_t first = 0;  // plane row 0 holds stored row y0 - 1
    if (previous != 0) {
      memmove(plane, plane + previous * planeStride, 2 * planeStride);
      first = 2;
    }
    for (size_t k = first; k < n + 2; ++k) toPlane(bits + (y0 - 1 + k) * stride, plane + k * planeStride, w);
    for (size_t k = 0; k < n; ++k) {
      BYTE* row = bits + (y0 + k) * stride;
      filter.FilterRow8(filtered, plane + (k + 1) * planeStride, w, (LONG)planeStride);
      spread(filtered + 1, row + bytes, w - 2);
      memset(row, 0xFF, bytes);
      memset(row + (size_t)(w - 1) * bytes, 0xFF, bytes);
    }
    previous = n;
  }
  memset(bits, 0xFF, (size_t)w * bytes);
  memset(bits + (size_t)(h - 1) * stride, 0xFF, (size_t)w * bytes);
  ModuleFree(plane);
  return true;
}

}  // namespace

void EmbossPicture(KImage& picture, LONG angle) {
  const LONG depth = picture.colourDepth;
  if (depth != 8 && depth != 24 && depth != 32) return;
  const KNeighbourhoodFilter& filter = *EmbossDirections[angle / 45];
  const bool onePass = (picture.format == DIB_24RGB888 || picture.format == DIB_32RGB888 ||
                        picture.format == DIB_32RGBA8888) &&
                       !picture.colours && !picture.coreColours && picture.bits && picture.RowsInBounds() &&
                       picture.width >= 3 && picture.height >= 3;
  if (onePass && EmbossInOnePass(picture, filter)) return;
  ConvertToGray(picture);
  // The plane stands for the filter's work buffer: without it the picture is left as a
  // filter without its buffer leaves it, grey and framed.
  if (!onePass) picture.ApplyFilter(filter);
  Frame(picture);
}

// Pictures of 8, 24 and 32 bits per pixel are turned grey, embossed and framed; others
// come back unchanged as a new drawing. An 8-bit picture is filtered on its palette
// indices and framed with index 255. Without global memory for the result the drawing
// passes through.
HRESULT clsFctEmboss::Evaluate(DrawingResult& result, LONG, KImage& picture, ITbAutoReleaseHandle*, const VARIANT& argument2,
                               const VARIANT&, const VARIANT&) {
  if (!picture.bits || !picture.CopyIntoResultBlock()) return S_OK;
  EmbossPicture(picture, EmbossAngle(argument2.dblVal));
  return PackResult(picture, result);
}

void clsFctEmboss::ParameterInfo(LONG index, String& description, ValueList&) {
  TextOf(kInfo, index, description);
}

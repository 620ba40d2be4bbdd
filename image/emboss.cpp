// EmbossPicture: its three steps one after the other, or in one pass over a 24- or
// 32-bit picture without a colour table, with the same result; EmbossIntoResultBlock the
// same on the way into the result block.
#include "image/emboss.h"

#include <string.h>

#include "image/bands.h"
#include "image/colours.h"
#include "image/k33filters.h"
#include "image/kernels/grey.h"
#include "image/result_pass.h"

namespace {

// The frame: SetPixelAt(0xFFFFFFFF) on the outermost pixels, top and bottom rows first.
// A picture without pixel access (run-length data, whose header may claim two billion
// rows for a few bytes) or without rows (whose width costs no byte either) takes none
// of them, so its frame is skipped rather than walked.
void FrameOutermostPixels(KImage& picture) {
  if (!TraitsOf(picture.format).pixelAccess || !picture.RowsInBounds() || picture.height == 0) return;
  const LONG width = picture.width, height = picture.height;
  for (LONG x = 0; x < width; ++x) {
    picture.SetPixelAt(x, 0, 0xFFFFFFFF);
    picture.SetPixelAt(x, height - 1, 0xFFFFFFFF);
  }
  for (LONG y = 0; y < height - 1; ++y) {
    picture.SetPixelAt(0, y, 0xFFFFFFFF);
    picture.SetPixelAt(width - 1, y, 0xFFFFFFFF);
  }
}

// The frame's bytes in stored row y of a 24- or 32-bit picture of bytes per pixel whose
// rows are at rows: the whole of the first and last stored rows, the outermost pixels of
// the others (SetPixelAt(0xFFFFFFFF) writes every byte of a pixel 0xFF).
void FrameRow(const KImage& picture, BYTE* rows, LONG y, size_t bytes) {
  BYTE* const row = rows + (size_t)y * (size_t)picture.stride;
  const size_t rowBytes = (size_t)picture.width * bytes;
  if (y == 0 || y == picture.height - 1) {
    memset(row, 0xFF, rowBytes);
    return;
  }
  memset(row, 0xFF, bytes);
  memset(row + rowBytes - bytes, 0xFF, bytes);
}

// The three steps in one pass over a 24- or 32-bit picture without a colour table: after
// the grey step its three channels are equal, so the filter gives the same value in
// each, and that value is the filter of the grey values alone. The grey values of a band
// of rows go into a plane of one byte per pixel (with the rows before and after it), the
// filter runs over the plane, and its results go into the three channels; the frame is
// written in place of what the steps would have copied there. The stored rows' pixels are
// read from the pixel array at from and written to the one at to: the picture's own (in
// place) or its result block. Every stored row is read once and written once; the plane
// stays in the cache (on a 4000 x 3000 picture about 8 ms against 12 for the steps one
// after the other). In place, rows are made grey before the row above them is written, so
// each is read as it was. The plane is the one work buffer, as the filter's is: false,
// with nothing written, when there is no memory for it.
const size_t kPlaneBand = 64 * 1024;

bool EmbossInOnePass(const KImage& picture, const BYTE* from, BYTE* to, const KNeighbourhoodFilter& filter) {
  const bool fourBytes = picture.format != DIB_24RGB888;
  const size_t bytes = fourBytes ? 4 : 3;
  const LONG width = picture.width, height = picture.height;
  const size_t planeStride = ((size_t)width + 15) & ~(size_t)15;
  const size_t band = bands::BandRows(kPlaneBand, planeStride, (size_t)(height - 2));
  BYTE* plane = static_cast<BYTE*>(ModuleAlloc((band + 3) * planeStride));
  if (!plane) return false;
  BYTE* const filtered = plane + (band + 2) * planeStride;
  const kernels::GreyRows& grey = kernels::Grey();
  void (*const toPlane)(const BYTE*, BYTE*, LONG) = fourBytes ? grey.plane32 : grey.plane24;
  void (*const spread)(const BYTE*, const BYTE*, BYTE*, LONG) = fourBytes ? grey.spread32 : grey.spread24;
  const size_t stride = (size_t)picture.stride;

  bands::ProcessInBands(
      plane, planeStride, band, 1, 1, (size_t)(height - 1),
      [&](size_t y, size_t count, BYTE* into) {
        for (size_t k = 0; k < count; ++k) toPlane(from + (y + k) * stride, into + k * planeStride, width);
      },
      [&](size_t y, const BYTE* centre) {
        filter.FilterRow8(filtered, centre, width, (LONG)planeStride);
        spread(filtered + 1, from + y * stride + bytes, to + y * stride + bytes, width - 2);
        FrameRow(picture, to, (LONG)y, bytes);
      });
  FrameRow(picture, to, 0, bytes);
  FrameRow(picture, to, height - 1, bytes);
  ModuleFree(plane);
  return true;
}

// Without a plane: the grey step and the frame, the rows read at from and written to to,
// as a filter without its work buffer leaves the picture.
void GreyAndFrame(const KImage& picture, const BYTE* from, BYTE* to) {
  const bool fourBytes = picture.format != DIB_24RGB888;
  const kernels::GreyRows& grey = kernels::Grey();
  void (*const row)(const BYTE*, BYTE*, LONG) = fourBytes ? grey.map32 : grey.map24;
  const size_t stride = (size_t)picture.stride;
  for (LONG y = 0; y < picture.height; ++y) {
    row(from + (size_t)y * stride, to + (size_t)y * stride, picture.width);
    FrameRow(picture, to, y, fourBytes ? 4 : 3);
  }
}

// Pictures the one pass takes.
bool OnePassFits(const KImage& picture) {
  return (picture.format == DIB_24RGB888 || picture.format == DIB_32RGB888 || picture.format == DIB_32RGBA8888) &&
         !picture.colours && !picture.coreColours && picture.bits && picture.RowsInBounds() && picture.width >= 3 &&
         picture.height >= 3;
}

bool EmbossedDepth(const KImage& picture) {
  const LONG depth = picture.colourDepth;
  return depth == 8 || depth == 24 || depth == 32;
}

const KNeighbourhoodFilter& DirectionOf(LONG angle) { return *EmbossDirections[angle / 45]; }

}  // namespace

void EmbossPicture(KImage& picture, LONG angle) {
  if (!EmbossedDepth(picture)) return;
  const KNeighbourhoodFilter& filter = DirectionOf(angle);
  const bool onePass = OnePassFits(picture);
  if (onePass && EmbossInOnePass(picture, picture.bits, picture.bits, filter)) return;
  ConvertToGray(picture);
  // The plane stands for the filter's work buffer: without it the picture is left as a
  // filter without its buffer leaves it, grey and framed.
  if (!onePass) picture.ApplyFilter(filter);
  FrameOutermostPixels(picture);
}

bool EmbossIntoResultBlock(KImage& picture, LONG angle) {
  const bool direct = EmbossedDepth(picture) && OnePassFits(picture);
  return result_pass::IntoResultBlock(
      picture, [direct](const BYTE*) { return direct; },
      [&](const BYTE* from, BYTE* to) {
        if (!EmbossInOnePass(picture, from, to, DirectionOf(angle))) GreyAndFrame(picture, from, to);
      },
      [&] { EmbossPicture(picture, angle); });
}

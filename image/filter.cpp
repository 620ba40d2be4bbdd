// The generic row walkers of KNeighbourhoodFilter (one virtual kernel call per value)
// and KImage::ApplyFilter, which runs a filter over the whole picture through a work
// buffer so that every kernel reads the picture as it was before the call, and
// KImage::FilterIntoResultBlock, which reads the picture and writes the result block.
#include "image/filter.h"

#include <string.h>

#include "image/bands.h"
#include "image/dib.h"
#include "image/result_pass.h"

WORD KNeighbourhoodFilter::Kernel555(const WORD*, LONG, LONG) const { return 0; }
WORD KNeighbourhoodFilter::Kernel565(const WORD*, LONG, LONG) const { return 0; }
KNeighbourhoodFilter::~KNeighbourhoodFilter() {}

void KNeighbourhoodFilter::FilterRow8(BYTE* dst, const BYTE* src, LONG width, LONG stride) const {
  if (width <= 2 * border) {
    memcpy(dst, src, (size_t)width);
    return;
  }
  memcpy(dst, src, (size_t)border);
  for (LONG x = border; x < width - border; ++x) dst[x] = Kernel(src + x, 1, stride);
  memcpy(dst + width - border, src + width - border, (size_t)border);
}

void KNeighbourhoodFilter::FilterRow16(BYTE* dst, const BYTE* src, LONG width, LONG stride, LONG layout) const {
  if (width <= 2 * border) {
    memcpy(dst, src, 2 * (size_t)width);
    return;
  }
  memcpy(dst, src, 2 * (size_t)border);
  WORD* out = reinterpret_cast<WORD*>(dst);
  const WORD* in = reinterpret_cast<const WORD*>(src);
  for (LONG x = border; x < width - border; ++x) {
    out[x] = layout == 555 ? Kernel555(in + x, 1, stride / 2) : Kernel565(in + x, 1, stride / 2);
  }
  memcpy(out + width - border, in + width - border, 2 * (size_t)border);
}

void KNeighbourhoodFilter::FilterRow24(BYTE* dst, const BYTE* src, LONG width, LONG stride) const {
  if (width <= 2 * border) {
    memcpy(dst, src, 3 * (size_t)width);
    return;
  }
  memcpy(dst, src, 3 * (size_t)border);
  for (LONG x = border; x < width - border; ++x) {
    for (LONG c = 0; c < 3; ++c) dst[3 * x + c] = Kernel(src + 3 * x + c, 3, stride);
  }
  memcpy(dst + 3 * (width - border), src + 3 * (width - border), 3 * (size_t)border);
}

void KNeighbourhoodFilter::FilterRow32(BYTE* dst, const BYTE* src, LONG width, LONG stride) const {
  if (width <= 2 * border) {
    memcpy(dst, src, 4 * (size_t)width);
    return;
  }
  memcpy(dst, src, 4 * (size_t)border);
  for (LONG x = border; x < width - border; ++x) {
    for (LONG c = 0; c < 3; ++c) dst[4 * x + c] = Kernel(src + 4 * x + c, 4, stride);
    dst[4 * x + 3] = src[4 * x + 3];
  }
  memcpy(dst + 4 * (width - border), src + 4 * (width - border), 4 * (size_t)border);
}

namespace {

// The work buffer holds a band of original rows rather than the whole picture
// (image/bands.h): the kernels read the band and write straight into the picture, with
// the results of a whole-picture buffer.
const size_t kBandBytes = 256 * 1024;

// One interior stored row through the walker of its format.
void FilterStoredRow(const KNeighbourhoodFilter& filter, DibWalker walker, BYTE* dst, const BYTE* src, LONG width,
                     LONG stride) {
  switch (walker) {
    case WALK_8: filter.FilterRow8(dst, src, width, stride); break;
    case WALK_16_555: filter.FilterRow16(dst, src, width, stride, 555); break;
    case WALK_16_565: filter.FilterRow16(dst, src, width, stride, 565); break;
    case WALK_24: filter.FilterRow24(dst, src, width, stride); break;
    case WALK_32: filter.FilterRow32(dst, src, width, stride); break;
    case WALK_NONE: break;
  }
}

}  // namespace

bool KImage::ApplyFilter(const KNeighbourhoodFilter& filter) {
  const LONG border = filter.border;
  if (!bits) return false;
  if (height <= 2 * border) return true;  // border rows only: nothing changes
  // The walker is chosen before anything is written, so a refused format (or a pixel
  // array that does not hold all rows) leaves the picture untouched.
  const DibWalker walker = TraitsOf(format).walker;
  if (walker == WALK_NONE || !RowsInBounds()) return false;

  // Only pixel bytes of interior rows are written: border rows, row padding and bytes
  // past the last row stay as they are.
  const size_t rowBytes = (size_t)stride;
  const size_t band = bands::BandRows(kBandBytes, rowBytes, (size_t)(height - 2 * border));
  BYTE* buffer = static_cast<BYTE*>(ModuleAlloc((band + 2 * (size_t)border) * rowBytes));
  if (!buffer) return false;
  BYTE* const rows = bits;
  bands::ProcessInBands(
      buffer, rowBytes, band, (size_t)border, (size_t)border, (size_t)(height - border),
      [rows, rowBytes](size_t y, size_t count, BYTE* to) { memcpy(to, rows + y * rowBytes, count * rowBytes); },
      [&](size_t y, const BYTE* src) { FilterStoredRow(filter, walker, rows + y * rowBytes, src, width, stride); });
  ModuleFree(buffer);
  return true;
}

// The pixels are read where they are (the host's block or the module's copy) and each
// stored row is written once into the result block: a border row copied, an interior row
// filtered. The rows around an interior row are the original ones, so no work buffer is
// needed.
bool KImage::FilterIntoResultBlock(const KNeighbourhoodFilter& filter) {
  const LONG border = filter.border;
  const DibWalker walker = TraitsOf(format).walker;
  const bool direct = height > 2 * border && walker != WALK_NONE && RowsInBounds();
  return result_pass::IntoResultBlock(
      *this, [direct](const BYTE*) { return direct; },
      [&](const BYTE* from, BYTE* to) {
        const size_t rowBytes = (size_t)stride;
        for (size_t y = 0; y < (size_t)height; ++y) {
          BYTE* dst = to + y * rowBytes;
          const BYTE* src = from + y * rowBytes;
          if (y < (size_t)border || y >= (size_t)(height - border)) memcpy(dst, src, rowBytes);
          else FilterStoredRow(filter, walker, dst, src, width, stride);
        }
      },
      [&] { ApplyFilter(filter); });
}

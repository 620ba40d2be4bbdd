// The generic row walkers of KNeighbourhoodFilter (one virtual kernel call per value)
// and KImage::ApplyFilter, which runs a filter over the whole picture through a work
// buffer so that every kernel reads the picture as it was before the call.
#include "image/filter.h"

#include <string.h>

#include "image/dib.h"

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

// The work buffer holds a band of original rows rather than the whole picture: the
// kernels read the band (the rows as they were before the call) and write straight into
// the picture. The results are those of a whole-picture buffer; the difference is speed:
// on a 4000x3000 24-bit picture a whole-picture buffer cost more in first-touch page
// faults of its fresh 36 MB than the filtering itself, and a band stays in the cache.
namespace {
const size_t kBandBytes = 256 * 1024;
}

bool KImage::ApplyFilter(const KNeighbourhoodFilter& filter) {
  const LONG e = filter.border;
  if (!bits) return false;
  if (height <= 2 * e) return true;  // border rows only: nothing changes
  // The walker is chosen before anything is written, so a refused format (or a pixel
  // array that does not hold all rows) leaves the picture untouched.
  const DibWalker walker = TraitsOf(format).walker;
  if (walker == WALK_NONE || !RowsInBounds()) return false;

  // Band of n rows plus e rows of context on either side. Only pixel bytes of interior
  // rows are written: border rows, row padding and bytes past the last row stay as they are.
  const size_t rowBytes = (size_t)stride;
  const size_t interior = (size_t)(height - 2 * e);
  size_t band = rowBytes ? kBandBytes / rowBytes : interior;
  if (band < 1) band = 1;
  if (band > interior) band = interior;
  BYTE* buffer = static_cast<BYTE*>(ModuleAlloc((band + 2 * (size_t)e) * rowBytes));
  if (!buffer) return false;

  const size_t context = 2 * (size_t)e * rowBytes;
  size_t previous = 0;
  for (size_t y0 = (size_t)e; y0 < (size_t)(height - e); y0 += previous) {
    const size_t n = band < (size_t)(height - e) - y0 ? band : (size_t)(height - e) - y0;
    if (previous == 0) {
      memcpy(buffer, bits + (y0 - e) * rowBytes, (n + 2 * (size_t)e) * rowBytes);
    } else {
      // The last context rows of the previous band are the originals this band starts with.
      memmove(buffer, buffer + previous * rowBytes, context);
      memcpy(buffer + context, bits + (y0 + e) * rowBytes, n * rowBytes);
    }
    for (size_t k = 0; k < n; ++k) {
      BYTE* dst = bits + (y0 + k) * rowBytes;
      const BYTE* src = buffer + (k + e) * rowBytes;
      switch (walker) {
        case WALK_8: filter.FilterRow8(dst, src, width, stride); break;
        case WALK_16_555: filter.FilterRow16(dst, src, width, stride, 555); break;
        case WALK_16_565: filter.FilterRow16(dst, src, width, stride, 565); break;
        case WALK_24: filter.FilterRow24(dst, src, width, stride); break;
        case WALK_32: filter.FilterRow32(dst, src, width, stride); break;
        case WALK_NONE: break;
      }
    }
    previous = n;
  }
  ModuleFree(buffer);
  return true;
}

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

bool KImage::ApplyFilter(const KNeighbourhoodFilter& filter) {
  const LONG e = filter.border;
  if (!bits) return false;
  if (height <= 2 * e) return true;  // border rows only: nothing changes
  // The walker is chosen before anything is written, so a refused format (or a pixel
  // array that does not hold all rows) leaves the picture untouched.
  const DibWalker walker = TraitsOf(format).walker;
  if (walker == WALK_NONE || !RowsInBounds()) return false;

  // Rows only: bytes of the pixel array past the last row are neither read nor written.
  const size_t rowBytes = (size_t)stride;
  const size_t pixelBytes = (size_t)width * (TraitsOf(format).bitsPerPixel / 8);
  const size_t total = rowBytes * (size_t)height;
  BYTE* buffer = static_cast<BYTE*>(ModuleAlloc(total));
  if (!buffer) return false;

  memcpy(buffer, bits, rowBytes * (size_t)e);
  for (LONG y = e; y < height - e; ++y) {
    const BYTE* src = bits + (size_t)y * rowBytes;
    BYTE* dst = buffer + (size_t)y * rowBytes;
    switch (walker) {
      case WALK_8: filter.FilterRow8(dst, src, width, stride); break;
      case WALK_16_555: filter.FilterRow16(dst, src, width, stride, 555); break;
      case WALK_16_565: filter.FilterRow16(dst, src, width, stride, 565); break;
      case WALK_24: filter.FilterRow24(dst, src, width, stride); break;
      case WALK_32: filter.FilterRow32(dst, src, width, stride); break;
      case WALK_NONE: break;
    }
    // Row padding stays as it was.
    memcpy(dst + pixelBytes, src + pixelBytes, rowBytes - pixelBytes);
  }
  memcpy(buffer + (size_t)(height - e) * rowBytes, bits + (size_t)(height - e) * rowBytes, rowBytes * (size_t)e);

  memcpy(bits, buffer, total);
  ModuleFree(buffer);
  return true;
}

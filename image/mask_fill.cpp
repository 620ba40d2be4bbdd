// The mask fill of KImage: pixels set where a mask reads 0, a 1-bit mask walked as runs
// of equal bits, in place or on the way into the result block.
#include <stdint.h>
#include <string.h>

#include "image/dib.h"
#include "image/kernels/mask_runs.h"
#include "image/result_pass.h"
#include "platform/spans.h"

namespace {

// Column from x (< end) on, before end, where the mask's bits stop being set (ones) or
// clear; end when they do not. The bits of a byte are tested at once; the scan steps over
// the whole bytes of equal bits after it.
LONG NextChange(const BYTE* row, LONG x, LONG end, bool set, kernels::SkipBytes skip) {
  const BYTE flip = set ? 0xFF : 0x00;
  size_t i = size_t(x) >> 3;
  unsigned differ = BYTE(row[i] ^ flip) & (0xFFu >> (x & 7));
  if (differ == 0) {
    const size_t bytes = (size_t(end) + 7) >> 3;
    i = skip(row, i + 1, bytes, flip);
    if (i >= bytes) return end;
    differ = BYTE(row[i] ^ flip);
  }
  const LONG change = LONG(i * 8) + (__builtin_clz(differ) - 24);  // the leftmost differing bit
  return change < end ? change : end;
}

// The runs of columns [0, columns) of a 1-bit mask row, left to right: set(x0, x1) for
// each run of ones, clear(x0, x1) for each run of zeros.
template <class Set, class Clear>
void ForEachMaskRun(const BYTE* row, LONG columns, kernels::SkipBytes skip, Set set, Clear clear) {
  for (LONG x = 0; x < columns;) {
    const LONG x0 = NextChange(row, x, columns, true, skip);
    if (x0 > x) set(x, x0);
    if (x0 >= columns) return;
    x = NextChange(row, x0, columns, false, skip);
    clear(x0, x);
  }
}

bool Overlap(const BYTE* a, LONG aBytes, const BYTE* b, LONG bBytes) {
  const uintptr_t aStart = reinterpret_cast<uintptr_t>(a), bStart = reinterpret_cast<uintptr_t>(b);
  return aStart < bStart + (uintptr_t)bBytes && bStart < aStart + (uintptr_t)aBytes;
}

// The mask fill by runs of a 1-bit mask: the rows of picture are written at to (laid out
// as picture's rows at origin), their pixels set to value where the mask is 0. from: the
// rows are copied from there, the bytes the fill leaves included (padding, rows and
// columns beyond the mask); null: to holds them already, and only the fill is written.
// Positions beyond the mask read 0xFFFFFFFF and keep their pixel.
void FillByRuns(const KDIB& picture, const KDIB& mask, DWORD value, const BYTE* from, BYTE* to) {
  const LONG rows = picture.height < mask.height ? picture.height : mask.height;
  const LONG columns = picture.width < mask.width ? picture.width : mask.width;
  const LONG bitsPerPixel = TraitsOf(picture.format).bitsPerPixel;
  const size_t pixelBytes = size_t(bitsPerPixel / 8);  // 0: pixels share bytes, whole rows are copied first
  const size_t stride = size_t(picture.stride);
  const kernels::SkipBytes skip = kernels::MaskSkip();
  auto fill = [&](BYTE* row, LONG x0, LONG x1) { spans::FillSpan(row, x0, x1, value, bitsPerPixel); };
  for (LONG y = 0; y < (from ? picture.height : rows); ++y) {
    const ptrdiff_t offset = (ptrdiff_t)y * picture.rowStep;
    BYTE* row = to + offset;
    const BYTE* source = from ? from + offset : nullptr;
    if (source && (y >= rows || pixelBytes == 0)) {
      memcpy(row, source, stride);
      source = nullptr;
    }
    if (y >= rows) continue;
    const BYTE* maskRow = mask.origin + (ptrdiff_t)y * mask.rowStep;
    if (!source) {
      ForEachMaskRun(maskRow, columns, skip, [](LONG, LONG) {}, [&](LONG x0, LONG x1) { fill(row, x0, x1); });
      continue;
    }
    ForEachMaskRun(
        maskRow, columns, skip,
        [&](LONG x0, LONG x1) { memcpy(row + pixelBytes * x0, source + pixelBytes * x0, pixelBytes * size_t(x1 - x0)); },
        [&](LONG x0, LONG x1) { fill(row, x0, x1); });
    const size_t done = pixelBytes * size_t(columns);
    memcpy(row + done, source + done, stride - done);
  }
}

}  // namespace

// Per-pixel rule: where mask.PixelAt(x, y) is 0, SetPixelAt(x, y, value). A 1-bit mask
// that does not share memory with the picture is walked as runs of equal bits per row,
// the zero runs filled span by span; the pixels written are the same. Measured on a
// 4000x3000 circle mask: 2.6 ms against 51 ms of per-pixel calls at 8 bits, 6-7 ms
// against 50-54 ms at 24 and 32 bits.
void KImage::FillWhereMaskIsZero(const KDIB& mask, DWORD value) {
  if (!TraitsOf(mask.format).pixelAccess || !mask.RowsInBounds()) return;  // every mask pixel reads 0xFFFFFFFF
  if (!TraitsOf(format).pixelAccess || !RowsInBounds()) return;           // SetPixelAt writes nothing
  if (mask.format != DIB_1BPP || Overlap(mask.bits, mask.imageSize, bits, imageSize)) {
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) {
        if (mask.PixelAt(x, y) == 0) SetPixelAt(x, y, value);
      }
    }
    return;
  }
  FillByRuns(*this, mask, value, nullptr, origin);
}

bool KImage::CopyIntoResultBlockFillingWhereMaskIsZero(const KDIB& mask, DWORD value) {
  const bool byRuns =
      mask.format == DIB_1BPP && mask.RowsInBounds() && TraitsOf(format).pixelAccess && RowsInBounds();
  return result_pass::IntoResultBlock(
      *this, [&](const BYTE* to) { return byRuns && !Overlap(mask.bits, mask.imageSize, to, imageSize); },
      [&](const BYTE* from, BYTE* to) { FillByRuns(*this, mask, value, origin, to + (origin - from)); },
      [&] { FillWhereMaskIsZero(mask, value); });
}

// The sampling paths: the per-pixel mapping, single-precision runs and 16.16 runs, in
// tiles, with quarter turns as transposes; the rotation kernels copy the runs and blocks.
//
// Built with -ffp-contract=off: every float product and sum is rounded on its own, so
// that both builds compute the same corners, mappings and pixels.
#include "functions/rotation_sampling.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "functions/rotation_background.h"
#include "image/dib.h"
#include "image/kernels/rotation.h"

namespace {

// The smallest float not below n: a float s satisfies s < n exactly when s < this, so
// pictures wider than 2^24 pixels are bounded exactly too.
float FloatBoundOf(LONG n) {
  float f = (float)n;
  if ((double)f < (double)n) f = nextafterf(f, 2.0f * f);
  return f;
}

// Both paths visit the output in tiles of a band of rows by a few hundred columns, row by
// row within a tile, so that the source lines a tile reads stay in cache while its rows
// are sampled, and the lines it shares with the next tile of the band (the one to its
// right) are still there when that tile reads them. Whatever the picture's size, only the
// lines along the boundary of two bands are read twice from memory. Measured with
// bench/rotation_bench.cpp (whole calls at 30 degrees, 24 bits), tiles of 256 x 512
// cost about as much per megapixel at 48 megapixels as at 12, where bands of 16 rows
// cost twice as much: such a band's lines are gone from the caches before the next band
// reads them again once the picture is that wide. (Sampling alone into 4 KiB pages, 12
// megapixels at 30 degrees, takes about 1.2 times as long in these tiles as in 16 x 256;
// other shapes between were slower in whole calls.)
constexpr LONG kBandRows = 256;
constexpr LONG kTileColumns = 512;

// Per-pixel path over x0 <= x < x1, y0 <= y < y1: maps each output pixel in single
// precision, m11 x + m21 y + dx and m12 x + m22 y + dy, and hands those inside the
// source to copy(x, y, source x, source y).
template <class Copy>
void MapTiles(const AffineMatrix& m, LONG width, LONG height, LONG x0, LONG x1, LONG y0, LONG y1, const Copy& copy) {
  const float m11 = m.m11, m12 = m.m12, m21 = m.m21, m22 = m.m22, dx = m.dx, dy = m.dy;
  const float limitX = FloatBoundOf(width), limitY = FloatBoundOf(height);
  for (LONG band = y0; band < y1; band += kBandRows) {
    const LONG rows = y1 - band < kBandRows ? y1 - band : kBandRows;
    // m21 y and m22 y are the same float products for every pixel of a row.
    float ry[kBandRows], ryy[kBandRows];
    for (LONG r = 0; r < rows; ++r) {
      ry[r] = m21 * (float)(band + r);
      ryy[r] = m22 * (float)(band + r);
    }
    for (LONG tile = x0; tile < x1; tile += x1 - tile < kTileColumns ? x1 - tile : kTileColumns) {
      const LONG end = x1 - tile < kTileColumns ? x1 : tile + kTileColumns;
      for (LONG r = 0; r < rows; ++r) {
        for (LONG x = tile; x < end; ++x) {
          const float fx = (float)x;
          const float sx = rotation_kernels::MapAlong(m11, fx, ry[r], dx);
          const float sy = rotation_kernels::MapAlong(m12, fx, ryy[r], dy);
          if (sx >= 0.0f && sx < limitX && sy >= 0.0f && sy < limitY) copy(x, band + r, (LONG)sx, (LONG)sy);
        }
      }
    }
  }
}

// Pictures of one format with whole-byte pixels: Bytes bytes copied.
template <int Bytes>
struct CopyBytes {
  BYTE* to;
  ptrdiff_t toStep;
  const BYTE* from;
  ptrdiff_t fromStep;
  void operator()(LONG x, LONG y, LONG sx, LONG sy) const {
    memcpy(to + y * toStep + (ptrdiff_t)x * Bytes, from + sy * fromStep + (ptrdiff_t)sx * Bytes, Bytes);
  }
};

template <int Bytes>
void SampleBytes(const KDIB& source, KDIB& output, const AffineMatrix& m, LONG x0, LONG x1, LONG y0, LONG y1) {
  const CopyBytes<Bytes> copy = {output.origin, output.rowStep, source.origin, source.rowStep};
  MapTiles(m, source.width, source.height, x0, x1, y0, y1, copy);
}

// Everything else with pixel access (sub-byte pixels, or output of another format).
struct CopyPixel {
  const KDIB& source;
  KDIB& output;
  void operator()(LONG x, LONG y, LONG sx, LONG sy) const { output.SetPixelAt(x, y, source.PixelAt(sx, sy)); }
};

bool Samplable(const KDIB& dib) { return dib.bits && TraitsOf(dib.format).pixelAccess && dib.RowsInBounds(); }

// Fixed point: v x 65536 truncated toward zero, when its magnitude stays below limit.
bool ToFixed(float v, long long limit, long long* out) {
  const float scaled = v * 65536.0f;
  if (!(scaled > -(float)limit && scaled < (float)limit)) return false;
  *out = (long long)scaled;
  return true;
}

long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

// Narrows [*first, *end) to the integers x with 0 <= step x + start < limit.
void ClipToSource(long long step, long long start, long long limit, long long* first, long long* end) {
  long long lo, hi;
  if (step > 0) {
    lo = CeilDiv(-start, step);
    hi = CeilDiv(limit - start, step);
  } else if (step < 0) {
    lo = FloorDiv(limit - start, step) + 1;
    hi = FloorDiv(-start, step) + 1;
  } else if (start >= 0 && start < limit) {
    return;
  } else {
    *end = *first;
    return;
  }
  if (lo > *first) *first = lo;
  if (hi < *end) *end = hi;
}

// Quarter turns: output row y reads source column columnOf(y) only, and output column x
// source row rowOf(x) only, in either mapping; [xa, xb) x [ya, yb) is the rectangle of the
// output whose pixels lie inside the source. The rectangle is copied in blocks of
// kTurnColumns output columns (source rows) taken down all its rows, so that the block's
// source rows are read in step from left to right while their lines stay in cache; the
// columns of the rows are solved kTurnRows at a time. Measured with
// bench/rotation_bench.cpp on a 4000 x 3000 24-bit picture at 90 degrees, blocks of 512
// columns copy about 1.3 times as fast as blocks of 128 with the SSSE3 kernel, and as fast
// with the plain one: the longer pieces of output rows cost fewer TLB misses and partly
// written cache lines.
constexpr LONG kTurnColumns = 512;
constexpr LONG kTurnRows = 64;

template <class RowOf, class ColumnOf>
void QuarterTurn(const KDIB& source, KDIB& output, int bytes, LONG xa, LONG xb, LONG ya, LONG yb, const RowOf& rowOf,
                 const ColumnOf& columnOf) {
  const BYTE* rows[kTurnColumns];
  ptrdiff_t columns[kTurnRows];
  rotation_kernels::TurnBlock block;
  block.toStep = output.rowStep;
  block.rows = rows;
  block.columns = columns;
  block.sourceRowBytes = source.width * bytes;
  const rotation_kernels::TurnFunction turnBlock = rotation_kernels::Rotation().turnBlock[bytes - 1];
  for (LONG bx = xa; bx < xb; bx += kTurnColumns) {
    block.n = xb - bx < kTurnColumns ? xb - bx : kTurnColumns;
    for (LONG i = 0; i < block.n; ++i) rows[i] = source.origin + (ptrdiff_t)rowOf(bx + i) * source.rowStep;
    for (LONG by = ya; by < yb; by += kTurnRows) {
      block.m = yb - by < kTurnRows ? yb - by : kTurnRows;
      for (LONG j = 0; j < block.m; ++j) columns[j] = (ptrdiff_t)columnOf(by + j) * bytes;
      block.to = output.origin + (ptrdiff_t)by * output.rowStep + (ptrdiff_t)bx * bytes;
      turnBlock(block);
    }
  }
}

// First x in [lo, hi) where at(x) holds, for at false up to some x and true from there
// on; hi when it holds nowhere.
template <class At>
LONG FirstWhere(LONG lo, LONG hi, const At& at) {
  while (lo < hi) {
    const LONG mid = lo + (hi - lo) / 2;
    if (at(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Narrows [*first, *end) to the x with 0 <= MapAlong(m, x, r, d) < limit. Every rounding
// is monotone, so the position is monotone in x (rising for m >= 0, falling otherwise)
// and the x inside form one run, found by bisection on the very expression the per-pixel
// path tests.
void ClipToSourceMapped(float m, float r, float d, float limit, LONG* first, LONG* end) {
  const auto at = [&](LONG x) { return rotation_kernels::MapAlong(m, (float)x, r, d); };
  if (m >= 0.0f) {
    *first = FirstWhere(*first, *end, [&](LONG x) { return at(x) >= 0.0f; });
    *end = FirstWhere(*first, *end, [&](LONG x) { return !(at(x) < limit); });
  } else {
    *first = FirstWhere(*first, *end, [&](LONG x) { return at(x) < limit; });
    *end = FirstWhere(*first, *end, [&](LONG x) { return !(at(x) >= 0.0f); });
  }
}

// The run kernels beyond the plain ones take each pixel's offset from the origin as an
// int32_t.
bool OffsetsFit(const KDIB& source, int bytes) {
  const long long rowBytes = source.rowStep < 0 ? -(long long)source.rowStep : source.rowStep;
  return rowBytes * (source.height - 1) + (long long)bytes * source.width <= 0x7FFFFFFF;
}

// With a background: every output row outside [y0, y1) whole, when the runs lie in those
// rows (all of them when there are none).
void PaintRowsOutside(const RotationBackground* background, KDIB& output, LONG y0, LONG y1) {
  if (!background) return;
  if (y0 >= y1) {
    background->Fill(output);
    return;
  }
  background->FillRows(output, 0, y0);
  background->FillRows(output, y1, output.height);
}

// With a background: output row y around its run of pixels [first, end) of `bytes` bytes,
// the whole row when the run is empty.
void PaintAroundRun(const RotationBackground* background, KDIB& output, LONG y, long long first, long long end,
                    int bytes) {
  if (!background) return;
  if (first < end) {
    background->FillAround(output, y, (size_t)first * (size_t)bytes, (size_t)end * (size_t)bytes);
  } else {
    background->FillRows(output, y, y + 1);
  }
}

// The single-precision runs of pictures of one format with pixels of Bytes bytes, in
// tiles as the per-pixel path: the runs of a band's rows are solved once, each row's
// background painted around its run, then the runs copied without tests.
template <int Bytes>
void MappedRuns(const KDIB& source, KDIB& output, const AffineMatrix& m, float limitX, float limitY, LONG x0, LONG x1,
                LONG y0, LONG y1, const RotationBackground* background) {
  const rotation_kernels::MappedRunFunction run = OffsetsFit(source, Bytes)
                                                       ? rotation_kernels::Rotation().mappedRun[Bytes - 1]
                                                       : &rotation_kernels::CopyMappedRun<Bytes>;
  for (LONG band = y0; band < y1; band += kBandRows) {
    const LONG rows = y1 - band < kBandRows ? y1 - band : kBandRows;
    rotation_kernels::MappedRow terms[kBandRows];
    LONG first[kBandRows], end[kBandRows];
    LONG bandFirst = x1, bandEnd = x0;
    for (LONG r = 0; r < rows; ++r) {
      const float fy = (float)(band + r);
      terms[r] = {m.m11, m.m12, m.m21 * fy, m.m22 * fy, m.dx, m.dy};
      first[r] = x0;
      end[r] = x1;
      ClipToSourceMapped(m.m11, terms[r].rx, m.dx, limitX, &first[r], &end[r]);
      ClipToSourceMapped(m.m12, terms[r].ry, m.dy, limitY, &first[r], &end[r]);
      PaintAroundRun(background, output, band + r, first[r], end[r], Bytes);
      if (first[r] < end[r]) {
        if (first[r] < bandFirst) bandFirst = first[r];
        if (end[r] > bandEnd) bandEnd = end[r];
      }
    }
    for (LONG tile = bandFirst; tile < bandEnd; tile += bandEnd - tile < kTileColumns ? bandEnd - tile : kTileColumns) {
      const LONG tileEnd = bandEnd - tile < kTileColumns ? bandEnd : tile + kTileColumns;
      for (LONG r = 0; r < rows; ++r) {
        const LONG a = first[r] > tile ? first[r] : tile, b = end[r] < tileEnd ? end[r] : tileEnd;
        if (a >= b) continue;
        BYTE* to = output.origin + (ptrdiff_t)(band + r) * output.rowStep + (ptrdiff_t)a * Bytes;
        run(to, a, b - a, source.origin, source.rowStep, terms[r]);
      }
    }
  }
}

// Single precision without overflow: with every entry below 2^95 in magnitude and |x|,
// |y| below 2^31, each product stays below 2^126 and each position below 2^128, so no
// position is infinite or not a number and the bisection's monotony holds.
bool MappingBounded(const AffineMatrix& m) {
  const float bound = 0x1p95f;
  const float entries[6] = {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
  for (float e : entries) {
    if (!(e > -bound && e < bound)) return false;
  }
  return true;
}

}  // namespace

bool SampleMapped(const KDIB& source, KDIB& output, const ParallelogramMap& map, const RotationBackground* background) {
  if (!map.valid) {
    PaintRowsOutside(background, output, 0, 0);
    return true;
  }
  const AffineMatrix& m = map.inverse;
  if (!MappingBounded(m) || !Samplable(source) || !Samplable(output) || source.format != output.format) return false;
  const int bytes = source.bitCount / 8;
  if (source.bitCount % 8 != 0 || bytes < 1 || bytes > 4 || bytes == 3) return false;
  // The box of the per-pixel path: both bounds included, clipped to the output.
  const LONG x0 = map.minX > 0 ? map.minX : 0, x1 = map.maxX < output.width - 1 ? map.maxX + 1 : output.width;
  const LONG y0 = map.minY > 0 ? map.minY : 0, y1 = map.maxY < output.height - 1 ? map.maxY + 1 : output.height;
  if (x0 >= x1 || y0 >= y1) {
    PaintRowsOutside(background, output, 0, 0);
    return true;
  }
  const float limitX = FloatBoundOf(source.width), limitY = FloatBoundOf(source.height);
  if (m.m11 == 0.0f && m.m22 == 0.0f) {
    // m11 x and m22 y are zeros, which leave the other term as it is (but for the sign of a
    // zero, which neither the range test nor the truncation sees): the source column
    // depends on y alone and the source row on x alone.
    LONG xa = x0, xb = x1, ya = y0, yb = y1;
    ClipToSourceMapped(m.m12, 0.0f, m.dy, limitY, &xa, &xb);
    ClipToSourceMapped(m.m21, 0.0f, m.dx, limitX, &ya, &yb);
    if (xa >= xb) ya = yb;
    PaintRowsOutside(background, output, ya, yb);
    for (LONG y = ya; y < yb; ++y) PaintAroundRun(background, output, y, xa, xb, bytes);
    if (xa < xb && ya < yb) {
      QuarterTurn(
          source, output, bytes, xa, xb, ya, yb,
          [&](LONG x) { return (LONG)rotation_kernels::MapAlong(m.m12, (float)x, 0.0f, m.dy); },
          [&](LONG y) { return (LONG)rotation_kernels::MapAlong(m.m21, (float)y, 0.0f, m.dx); });
    }
    return true;
  }
  PaintRowsOutside(background, output, y0, y1);
  switch (bytes) {
    case 1:
      MappedRuns<1>(source, output, m, limitX, limitY, x0, x1, y0, y1, background);
      break;
    case 2:
      MappedRuns<2>(source, output, m, limitX, limitY, x0, x1, y0, y1, background);
      break;
    default:
      MappedRuns<4>(source, output, m, limitX, limitY, x0, x1, y0, y1, background);
      break;
  }
  return true;
}

void SamplePerPixel(const KDIB& source, KDIB& output, const ParallelogramMap& map) {
  if (!map.valid || !Samplable(source) || !Samplable(output)) return;
  // Both bounds of the box are included; positions outside the output are skipped.
  const LONG x0 = map.minX > 0 ? map.minX : 0, x1 = map.maxX < output.width - 1 ? map.maxX + 1 : output.width;
  const LONG y0 = map.minY > 0 ? map.minY : 0, y1 = map.maxY < output.height - 1 ? map.maxY + 1 : output.height;
  if (x0 >= x1 || y0 >= y1) return;
  const AffineMatrix& m = map.inverse;
  switch (source.format == output.format ? source.bitCount : 0) {
    case 8:
      SampleBytes<1>(source, output, m, x0, x1, y0, y1);
      break;
    case 16:
      SampleBytes<2>(source, output, m, x0, x1, y0, y1);
      break;
    case 24:
      SampleBytes<3>(source, output, m, x0, x1, y0, y1);
      break;
    case 32:
      SampleBytes<4>(source, output, m, x0, x1, y0, y1);
      break;
    default:
      MapTiles(m, source.width, source.height, x0, x1, y0, y1, CopyPixel{source, output});
      break;
  }
}

bool SampleFixed24(const KDIB& source, KDIB& output, const ParallelogramMap& map, const RotationBackground* background) {
  // The range test of each pixel, 0 <= sx < W x 65536 and 0 <= sy < H x 65536 with
  // sx and sy stepped by xPerColumn and yPerColumn along the row, is solved per row in
  // exact 64-bit integers: the pixels of a row that lie inside the source form one run,
  // copied without tests. The results are those of the stepped 16.16 loop wherever its 32-bit
  // values do not overflow; wider pictures are sampled in the same 16.16 arithmetic
  // without overflow.
  // The inverse mapping in 16.16: the source position's steps per output column and per
  // output row, and the position at output (0, 0).
  long long xPerColumn, yPerColumn, xPerRow, yPerRow, xAtOrigin, yAtOrigin;
  const long long kStepLimit = 1ll << 30, kOffsetLimit = 1ll << 61;
  if (!map.valid) {
    PaintRowsOutside(background, output, 0, 0);
    return true;
  }
  if (!ToFixed(map.inverse.m11, kStepLimit, &xPerColumn) || !ToFixed(map.inverse.m12, kStepLimit, &yPerColumn) ||
      !ToFixed(map.inverse.m21, kStepLimit, &xPerRow) || !ToFixed(map.inverse.m22, kStepLimit, &yPerRow) ||
      !ToFixed(map.inverse.dx, kOffsetLimit, &xAtOrigin) || !ToFixed(map.inverse.dy, kOffsetLimit, &yAtOrigin)) {
    return false;
  }
  if (!Samplable(source) || !Samplable(output) || source.format != DIB_24RGB888 || output.format != DIB_24RGB888) {
    PaintRowsOutside(background, output, 0, 0);
    return true;
  }
  // Upper bounds excluded here.
  const LONG x0 = map.minX > 0 ? map.minX : 0, x1 = map.maxX < output.width ? map.maxX : output.width;
  const LONG y0 = map.minY > 0 ? map.minY : 0, y1 = map.maxY < output.height ? map.maxY : output.height;
  const long long limitX = (long long)source.width << 16, limitY = (long long)source.height << 16;
  if (xPerColumn == 0 && yPerRow == 0) {
    long long xa = x0, xb = x1, ya = y0, yb = y1;
    ClipToSource(yPerColumn, yAtOrigin, limitY, &xa, &xb);
    ClipToSource(xPerRow, xAtOrigin, limitX, &ya, &yb);
    if (xa >= xb) ya = yb;
    PaintRowsOutside(background, output, (LONG)ya, (LONG)yb);
    for (long long y = ya; y < yb; ++y) PaintAroundRun(background, output, (LONG)y, xa, xb, 3);
    if (xa < xb && ya < yb) {
      QuarterTurn(
          source, output, 3, (LONG)xa, (LONG)xb, (LONG)ya, (LONG)yb,
          [&](LONG x) { return (LONG)((yPerColumn * x + yAtOrigin) >> 16); },
          [&](LONG y) { return (LONG)((xPerRow * y + xAtOrigin) >> 16); });
    }
    return true;
  }
  const bool narrow = limitX <= (1ll << 32) && limitY <= (1ll << 32);
  const rotation_kernels::RunFunction run =
      OffsetsFit(source, 3) ? rotation_kernels::Rotation().run : &rotation_kernels::RunPlain;
  // In tiles as the per-pixel path; the runs of a band's rows are solved once, and in
  // each run the part [inner, innerEnd) before the last source column, where four bytes
  // may be read at every pixel: the run kernels copy that part, the pixels in the last
  // column (a few at one end of the run) are copied as three bytes. Each row's background
  // is painted around its run when the run is solved.
  PaintRowsOutside(background, output, y0, y1);
  for (LONG band = y0; band < y1; band += kBandRows) {
    const LONG rows = y1 - band < kBandRows ? y1 - band : kBandRows;
    long long first[kBandRows], end[kBandRows], inner[kBandRows], innerEnd[kBandRows];
    long long startX[kBandRows], startY[kBandRows];
    long long bandFirst = x1, bandEnd = x0;
    for (LONG r = 0; r < rows; ++r) {
      const LONG y = band + r;
      startX[r] = xPerRow * y + xAtOrigin;
      startY[r] = yPerRow * y + yAtOrigin;
      first[r] = x0;
      end[r] = x1;
      ClipToSource(xPerColumn, startX[r], limitX, &first[r], &end[r]);
      ClipToSource(yPerColumn, startY[r], limitY, &first[r], &end[r]);
      PaintAroundRun(background, output, y, first[r], end[r], 3);
      inner[r] = first[r];
      innerEnd[r] = end[r];
      ClipToSource(xPerColumn, startX[r], limitX - 65536, &inner[r], &innerEnd[r]);
      if (first[r] < end[r]) {
        if (first[r] < bandFirst) bandFirst = first[r];
        if (end[r] > bandEnd) bandEnd = end[r];
      }
    }
    for (long long tile = bandFirst; tile < bandEnd; tile += kTileColumns) {
      for (LONG r = 0; r < rows; ++r) {
        const long long a = first[r] > tile ? first[r] : tile;
        const long long b = end[r] < tile + kTileColumns ? end[r] : tile + kTileColumns;
        if (a >= b) continue;
        BYTE* to = output.origin + (ptrdiff_t)(band + r) * output.rowStep + (ptrdiff_t)a * 3;
        if (!narrow) {
          rotation_kernels::CopyRun24<uint64_t>(
              to, b - a, source.origin, source.rowStep, (uint64_t)(xPerColumn * a + startX[r]),
              (uint64_t)(yPerColumn * a + startY[r]), (uint64_t)xPerColumn, (uint64_t)yPerColumn);
          continue;
        }
        long long fourByteFirst = inner[r] > a ? inner[r] : a, fourByteEnd = innerEnd[r] < b ? innerEnd[r] : b;
        if (fourByteFirst >= fourByteEnd) fourByteFirst = fourByteEnd = b;
        const long long parts[4] = {a, fourByteFirst, fourByteEnd, b};
        for (int k = 0; k < 3; ++k) {
          const long long from = parts[k], count = parts[k + 1] - from;
          if (count <= 0) continue;
          BYTE* at = to + (ptrdiff_t)(from - a) * 3;
          const uint32_t sx = (uint32_t)(xPerColumn * from + startX[r]);
          const uint32_t sy = (uint32_t)(yPerColumn * from + startY[r]);
          (k == 1 ? run : &rotation_kernels::RunPlain)(at, (LONG)count, source.origin, source.rowStep, sx, sy,
                                                       (uint32_t)xPerColumn, (uint32_t)yPerColumn);
        }
      }
    }
  }
  return true;
}

// Rotation engine: bounding box from truncated single-precision corners, an output
// picture of the source's format in its result block, filled with the background that
// GDI paints, and sampling of the nearest source pixel by mapping each output pixel back
// into the source.
//
// Built with -ffp-contract=off: every float product and sum is rounded on its own, so
// that both builds compute the same corners, mappings and pixels.
#include "functions/rotation_engine.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "functions/rotation_background.h"
#include "functions/rotation_kernels.h"
#include "image/dib.h"
#include "include/dib/checked_size.h"
#include "include/dib/header_view.h"

namespace {

// The 16-colour default table, as (blue, green, red, 0).
const RGBQUAD kTable16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0}, {128, 0, 128, 0},
    {128, 128, 0, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0}, {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

// Levels of the 8-bit default colour cube: six steps of 51 from black to full.
const BYTE kCubeLevels[6] = {0, 51, 102, 153, 204, 255};

// Truncates toward zero; false when the value is not finite or its integer part does
// not fit in a LONG.
bool TruncateToLong(float v, LONG* out) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
  *out = (LONG)v;
  return true;
}

// Cosine and sine of an angle in radians, each correct to double precision for every
// finite angle below 2^123 in magnitude (a float number of degrees in radians). For large
// angles the C libraries differ (the x87 reduction of the Windows build uses a 66-bit pi;
// at 5e7 degrees its results are already some ulps off), so from 8 radians on both builds
// reduce here by quarter turns: angle * 2/pi with 192 bits of 2/pi gives the quarter and
// a fraction of 128 bits, and only the remainder, within an eighth of a turn, goes to the
// library. Below 8 radians the library is used as it is.
const uint32_t kTwoOverPi[9] = {0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
                                0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A};  // 2/pi, 288 bits after the point

// 32 bits of 2/pi from bit `first` after the binary point (0 is the first bit).
uint32_t TwoOverPiBits(int first) {
  const int word = first >> 5, shift = first & 31;
  const uint64_t pair = (uint64_t)kTwoOverPi[word] << 32 | kTwoOverPi[word + 1];
  return (uint32_t)(pair << shift >> 32);
}

// 32 bits from bit `low` of a little-endian number of `count` words.
uint32_t BitsAt(const uint32_t* words, int count, int low) {
  const int word = low >> 5, shift = low & 31;
  const uint64_t pair = (uint64_t)(word + 1 < count ? words[word + 1] : 0) << 32 | words[word];
  return (uint32_t)(pair >> shift);
}

// The fraction hi:lo / 2^128, its leading 53 bits (truncated).
double FractionOf(uint64_t hi, uint64_t lo) {
  int scale = -64;
  if (hi == 0) {
    hi = lo;
    lo = 0;
    scale -= 64;
  }
  if (hi == 0) return 0.0;
  while (!(hi >> 63)) {
    hi = hi << 1 | lo >> 63;
    lo <<= 1;
    --scale;
  }
  return ldexp((double)(hi >> 11), scale + 11);
}

void CosSin(double theta, double* c, double* s) {
  const double magnitude = fabs(theta);
  // Small, beyond the window of 2/pi below, not a number or infinite: the library as it is.
  if (!(magnitude >= 8.0 && magnitude < 0x1p123)) {
    *c = cos(theta);
    *s = sin(theta);
    return;
  }
  // magnitude = m * 2^e with m an integer of 53 bits, -49 <= e <= 70. A window of 192
  // bits of 2/pi: the bits before it only add whole turns, those after it less than
  // 2^-137 of a quarter.
  int exponent;
  const uint64_t m = (uint64_t)ldexp(frexp(magnitude, &exponent), 53);
  const int e = exponent - 53;
  const int first = e > 2 ? e - 2 : 0;
  const int point = e >= 2 ? 190 : 192 - e;  // bits of the product below the binary point
  uint32_t window[6];
  for (int i = 0; i < 6; ++i) window[5 - i] = TwoOverPiBits(first + 32 * i);
  const uint32_t mWords[2] = {(uint32_t)m, (uint32_t)(m >> 32)};
  uint32_t product[8] = {0};
  for (int i = 0; i < 6; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      const uint64_t t = (uint64_t)window[i] * mWords[j] + product[i + j] + carry;
      product[i + j] = (uint32_t)t;
      carry = t >> 32;
    }
    product[i + 2] = (uint32_t)carry;
  }
  unsigned quarter = BitsAt(product, 8, point) & 3;
  uint64_t hi = (uint64_t)BitsAt(product, 8, point - 32) << 32 | BitsAt(product, 8, point - 64);
  uint64_t lo = (uint64_t)BitsAt(product, 8, point - 96) << 32 | BitsAt(product, 8, point - 128);
  const bool back = hi >> 63;  // half a quarter or more: measure back from the next quarter
  if (back) {
    hi = ~hi;
    lo = ~lo;
    if (++lo == 0) ++hi;
    quarter = (quarter + 1) & 3;
  }
  double r = FractionOf(hi, lo) * 1.5707963267948966;
  if (back) r = -r;
  const double cr = cos(r), sr = sin(r);
  switch (quarter) {
    case 0: *c = cr; *s = sr; break;
    case 1: *c = -sr; *s = cr; break;
    case 2: *c = -cr; *s = -sr; break;
    default: *c = sr; *s = -cr; break;
  }
  if (theta < 0) *s = -*s;
}

LONG ClampToLong(long long v) {
  return v < -0x7FFFFFFFll - 1 ? -0x7FFFFFFF - 1 : v > 0x7FFFFFFFll ? 0x7FFFFFFF : (LONG)v;
}

DWORD CompressionOf(const KDIB& dib) {
  return dibview::HeaderView::InMemory(dib.header).Compression();
}

// The source's colour table over the start of the default table (core tables widened
// to 4-byte entries), and its bit-field masks over the default masks.
void CopySourceColours(const KDIB& source, KBitmapInfo* info) {
  if (source.bitCount <= 8 && source.coloursUsed > 0) {
    LONG count = source.coloursUsed < 256 ? source.coloursUsed : 256;
    RGBQUAD* table = info->ColourTable();
    if (source.colours) {
      memcpy(table, source.colours, (size_t)count * sizeof(RGBQUAD));
    } else if (source.coreColours) {
      for (LONG i = 0; i < count; ++i) {
        table[i].rgbBlue = source.coreColours[i].rgbtBlue;
        table[i].rgbGreen = source.coreColours[i].rgbtGreen;
        table[i].rgbRed = source.coreColours[i].rgbtRed;
        table[i].rgbReserved = 0;
      }
    }
  }
  if (info->header.biCompression == BI_BITFIELDS && source.masks) {
    memcpy(info->Masks(), source.masks, 3 * sizeof(DWORD));
  }
}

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


void AffineMatrix::SetIdentity() {
  m11 = m22 = 1.0f;
  m12 = m21 = dx = dy = 0.0f;
}

bool AffineMatrix::Multiply(const AffineMatrix& o) {
  if (o.m12 * o.m21 == o.m11 * o.m22) return false;
  AffineMatrix r;
  r.m11 = m11 * o.m11 + m12 * o.m21;
  r.m12 = m11 * o.m12 + m12 * o.m22;
  r.m21 = m21 * o.m11 + m22 * o.m21;
  r.m22 = m21 * o.m12 + m22 * o.m22;
  r.dx = dx * o.m11 + dy * o.m21 + o.dx;
  r.dy = dx * o.m12 + dy * o.m22 + o.dy;
  *this = r;
  return true;
}

void AffineMatrix::Rotate(float degrees, float cx, float cy) {
  dx -= cx;
  dy -= cy;
  // Radians from the angle as it is, whatever its size.
  const double theta = (double)degrees * 0.017453292519944444;
  double c, s;
  CosSin(theta, &c, &s);
  AffineMatrix turn;
  turn.m11 = (float)c;
  turn.m12 = (float)s;
  turn.m21 = -turn.m12;
  turn.m22 = turn.m11;
  turn.dx = turn.dy = 0.0f;
  Multiply(turn);
  dx += cx;
  dy += cy;
}

void AffineMatrix::Map(LONG x, LONG y, float* mappedX, float* mappedY) const {
  const float fx = (float)x, fy = (float)y;
  *mappedX = m11 * fx + m21 * fy + dx;
  *mappedY = m12 * fx + m22 * fy + dy;
}

bool ParallelogramMap::Build(const POINT& q0, const POINT& q1, const POINT& q2, LONG width, LONG height) {
  p0 = q0;
  p1 = q1;
  p2 = q2;
  const long long fourthX = (long long)q1.x + q2.x - q0.x, fourthY = (long long)q1.y + q2.y - q0.y;
  minX = ClampToLong(fourthX);
  maxX = minX;
  minY = ClampToLong(fourthY);
  maxY = minY;
  const POINT* corners[3] = {&q0, &q1, &q2};
  for (const POINT* p : corners) {
    if (p->x < minX) minX = p->x;
    if (p->x > maxX) maxX = p->x;
    if (p->y < minY) minY = p->y;
    if (p->y > maxY) maxY = p->y;
  }

  valid = false;
  inverse.SetIdentity();
  // M takes the unit square onto the parallelogram.
  const float a11 = (float)((long long)q1.x - q0.x), a12 = (float)((long long)q1.y - q0.y);
  const float a21 = (float)((long long)q2.x - q0.x), a22 = (float)((long long)q2.y - q0.y);
  const float ax = (float)q0.x, ay = (float)q0.y;
  if (a11 * a22 == a12 * a21) return false;
  const float q = 1.0f / (a11 * a22 - a21 * a12);
  AffineMatrix m;
  m.m11 = a22 * q;
  m.m12 = -a12 * q;
  m.m21 = -a21 * q;
  m.m22 = a11 * q;
  m.dx = -(ax * m.m11 + ay * m.m21);
  m.dy = -(ax * m.m12 + ay * m.m22);
  // N takes the unit square onto the source rectangle.
  AffineMatrix n;
  n.m11 = (float)width;
  n.m12 = 0.0f;
  n.m21 = 0.0f;
  n.m22 = (float)height;
  n.dx = n.dy = 0.0f;
  if (!m.Multiply(n)) return false;
  inverse = m;
  valid = true;
  return true;
}

void MakeBitmapInfo(KBitmapInfo* info, LONG width, LONG height, WORD bitCount, DWORD compression) {
  memset(info, 0, sizeof *info);
  info->header.biSize = sizeof(BITMAPINFOHEADER);
  info->header.biWidth = width;
  info->header.biHeight = height;
  info->header.biPlanes = 1;
  info->header.biBitCount = bitCount;
  info->header.biCompression = compression;
  if (bitCount == 4) {
    memcpy(info->ColourTable(), kTable16, sizeof kTable16);
  } else if (bitCount == 8) {
    RGBQUAD* table = info->ColourTable();
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 6; ++k) {
          RGBQUAD& e = table[36 * i + 6 * j + k];
          e.rgbBlue = kCubeLevels[i];
          e.rgbGreen = kCubeLevels[j];
          e.rgbRed = kCubeLevels[k];
        }
  } else if (compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
    const DWORD masks16[3] = {0x7C00, 0x03E0, 0x001F}, masks32[3] = {0xFF0000, 0xFF00, 0xFF};
    memcpy(info->Masks(), bitCount == 16 ? masks16 : masks32, sizeof masks16);
  }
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
  // sx and sy stepped by f11 and f12 along the row, is solved per row in exact 64-bit
  // integers: the pixels of a row that lie inside the source form one run, copied
  // without tests. The results are those of the stepped 16.16 loop wherever its 32-bit
  // values do not overflow; wider pictures are sampled in the same 16.16 arithmetic
  // without overflow.
  long long f11, f12, f21, f22, fdx, fdy;
  const long long kStepLimit = 1ll << 30, kOffsetLimit = 1ll << 61;
  if (!map.valid) {
    PaintRowsOutside(background, output, 0, 0);
    return true;
  }
  if (!ToFixed(map.inverse.m11, kStepLimit, &f11) || !ToFixed(map.inverse.m12, kStepLimit, &f12) ||
      !ToFixed(map.inverse.m21, kStepLimit, &f21) || !ToFixed(map.inverse.m22, kStepLimit, &f22) ||
      !ToFixed(map.inverse.dx, kOffsetLimit, &fdx) || !ToFixed(map.inverse.dy, kOffsetLimit, &fdy)) {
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
  if (f11 == 0 && f22 == 0) {
    long long xa = x0, xb = x1, ya = y0, yb = y1;
    ClipToSource(f12, fdy, limitY, &xa, &xb);
    ClipToSource(f21, fdx, limitX, &ya, &yb);
    if (xa >= xb) ya = yb;
    PaintRowsOutside(background, output, (LONG)ya, (LONG)yb);
    for (long long y = ya; y < yb; ++y) PaintAroundRun(background, output, (LONG)y, xa, xb, 3);
    if (xa < xb && ya < yb) {
      QuarterTurn(
          source, output, 3, (LONG)xa, (LONG)xb, (LONG)ya, (LONG)yb,
          [&](LONG x) { return (LONG)((f12 * x + fdy) >> 16); }, [&](LONG y) { return (LONG)((f21 * y + fdx) >> 16); });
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
      startX[r] = f21 * y + fdx;
      startY[r] = f22 * y + fdy;
      first[r] = x0;
      end[r] = x1;
      ClipToSource(f11, startX[r], limitX, &first[r], &end[r]);
      ClipToSource(f12, startY[r], limitY, &first[r], &end[r]);
      PaintAroundRun(background, output, y, first[r], end[r], 3);
      inner[r] = first[r];
      innerEnd[r] = end[r];
      ClipToSource(f11, startX[r], limitX - 65536, &inner[r], &innerEnd[r]);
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
          rotation_kernels::CopyRun24<uint64_t>(to, b - a, source.origin, source.rowStep,
                                                (uint64_t)(f11 * a + startX[r]), (uint64_t)(f12 * a + startY[r]),
                                                (uint64_t)f11, (uint64_t)f12);
          continue;
        }
        long long wa = inner[r] > a ? inner[r] : a, wb = innerEnd[r] < b ? innerEnd[r] : b;
        if (wa >= wb) wa = wb = b;
        const long long parts[4] = {a, wa, wb, b};
        for (int k = 0; k < 3; ++k) {
          const long long from = parts[k], count = parts[k + 1] - from;
          if (count <= 0) continue;
          BYTE* at = to + (ptrdiff_t)(from - a) * 3;
          const uint32_t sx = (uint32_t)(f11 * from + startX[r]), sy = (uint32_t)(f12 * from + startY[r]);
          (k == 1 ? run : &rotation_kernels::RunPlain)(at, (LONG)count, source.origin, source.rowStep, sx, sy,
                                                       (uint32_t)f11, (uint32_t)f12);
        }
      }
    }
  }
  return true;
}

namespace {

// Writes one byte of each 4 KiB page of the output's pixels, in address order. The first
// touch of a page of a fresh block zeroes it, and zeroing inside the tiles' loop evicts the
// source lines the tiles share: measured under Wine with execute_timing, BMPRotate 30 of a
// 4000 x 3000 24-bit picture took about 44 ms with this pass and 52 ms without. On Linux,
// whose result blocks lie on huge pages, the pass costs about 1 ms of 10 there. The
// sampling writes every byte afterwards, these ones included.
void TouchPages(KDIB& output) {
  for (LONG at = 0; at < output.imageSize; at += 4096) output.bits[at] = 0;
}

}  // namespace

bool FrameOf(const AffineMatrix& transform, LONG width, LONG height, RotationFrame* frame) {
  POINT corner[4];
  const LONG cornerX[4] = {0, width, 0, width}, cornerY[4] = {0, 0, height, height};
  for (int i = 0; i < 4; ++i) {
    float x, y;
    transform.Map(cornerX[i], cornerY[i], &x, &y);
    if (!TruncateToLong(x, &corner[i].x) || !TruncateToLong(y, &corner[i].y)) return false;
  }
  LONG minX = corner[0].x, maxX = minX, minY = corner[0].y, maxY = minY;
  for (const POINT& c : corner) {
    if (c.x < minX) minX = c.x;
    if (c.x > maxX) maxX = c.x;
    if (c.y < minY) minY = c.y;
    if (c.y > maxY) maxY = c.y;
  }
  const long long w = (long long)maxX - minX, h = (long long)maxY - minY;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  frame->width = (LONG)w;
  frame->height = (LONG)h;
  POINT* p[3] = {&frame->p0, &frame->p1, &frame->p2};
  for (int i = 0; i < 3; ++i) {
    p[i]->x = corner[i].x - minX;
    p[i]->y = corner[i].y - minY;
  }
  return true;
}

void RotateImage(const KImage& source, const AffineMatrix& transform, COLORREF background, KImage& output) {
  if (!source.bits || !source.header || source.width <= 0 || source.height <= 0) return;
  RotationFrame frame;
  const bool framed = FrameOf(transform, source.width, source.height, &frame);
  // A picture must hold its rows in a LONG's worth of bytes; larger sizes cannot be
  // created, like a size of zero.
  DWORD stride, bytes;
  if (!framed || frame.width == 0 || frame.height == 0 || !DibStrideFits(frame.width, source.bitCount, &stride) ||
      !MulAddFits((LONG)stride, frame.height, 0, &bytes)) {
    return;
  }

  KBitmapInfo info;
  MakeBitmapInfo(&info, frame.width, frame.height, (WORD)source.bitCount, CompressionOf(source));
  CopySourceColours(source, &info);
  // GDI paints the background into a band first: a format it cannot draw gives no output
  // before any picture-sized memory is taken. Built in its result block, the output
  // needs no picture-sized section copied out afterwards: a 4000 x 3000 24-bit picture's
  // whole call took about 87 -> 74 ms at 30 degrees and 39 -> 30 ms at 90 on Linux, 220
  // -> 150 ms and 92 -> 58 ms under Wine (medians on a busy machine).
  RotationBackground band;
  if (!band.Paint(info, background) || !output.AttachResultBlock(&info)) return;

  // The fast paths paint each row's background only around its run; the per-pixel path
  // samples over the background painted everywhere.
  ParallelogramMap map;
  map.Build(frame.p0, frame.p1, frame.p2, source.width, source.height);
  TouchPages(output);
  if (!(source.bitCount == 24 ? SampleFixed24(source, output, map, &band) : SampleMapped(source, output, map, &band))) {
    band.Fill(output);
    SamplePerPixel(source, output, map);
  }
}

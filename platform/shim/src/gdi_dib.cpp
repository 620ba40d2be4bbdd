// Bitmaps: monochrome device bitmaps, DIB sections of 1, 4, 8, 16, 24 and 32 bits,
// their GetObject descriptions, and GetDIBits, which copies or converts a bitmap's
// rows into a caller's DIB. Where GDI has a choice of its own (what a DIB section
// reports about itself, which colour a 1-bit copy picks) the shim does what the real
// GDI does, as checked by the same conformance tests on both builds.
#include <stdlib.h>
#include <string.h>

#include "gdi_internal.h"
#include "platform/large_blocks.h"

namespace shim {

namespace {

constexpr unsigned long long kMaxPixelBytes = 0x7FFFFFFFull;

// Pixel arrays of DIB sections of 2 MiB and more come zeroed from a mapping of their own
// on huge pages: a 4000 x 3000 24-bit section then costs a few dozen page faults instead
// of some 17,000, and rotating into it takes about half the time (bench/rotation_bench.cpp).
constexpr size_t kMappedPixelBytes = largeblocks::kHugePage;

BYTE* AllocatePixels(size_t bytes, bool* mapped) {
  *mapped = bytes >= kMappedPixelBytes;
  return static_cast<BYTE*>(*mapped ? largeblocks::MapZeroed(bytes) : calloc(1, bytes));
}

struct Rgb {
  BYTE r, g, b;
};

const RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};

// One channel of a bit-field mask: where it sits and how many bits it has.
struct Channel {
  int shift = 0;
  int width = 0;
};

Channel ChannelOf(DWORD mask) {
  Channel c;
  if (!mask) return c;
  while (!(mask & 1)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++c.width;
  }
  return c;
}

// A channel value widened to 8 bits by repeating its bits (5 bits v give v << 3 | v >> 2),
// as GDI widens 5-5-5, 5-6-5 and other bit fields; wider channels keep their top 8 bits.
BYTE Widen(DWORD pixel, Channel c) {
  if (c.width == 0) return 0;
  DWORD v = (pixel >> c.shift) & (c.width >= 32 ? 0xFFFFFFFFu : (1u << c.width) - 1);  // a mask of all 32 bits
  if (c.width >= 8) return BYTE(v >> (c.width - 8));
  DWORD out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << c.width) | v;
    filled += c.width;
  }
  return BYTE(out >> (filled - 8));
}

// An 8-bit channel narrowed into a field (its top bits).
DWORD Narrow(BYTE v, Channel c) {
  if (c.width == 0) return 0;
  DWORD field = c.width >= 8 ? DWORD(v) << (c.width - 8) : DWORD(v) >> (8 - c.width);
  return field << c.shift;
}

LONG DibStride(LONG width, int bitCount) { return LONG(((long long)width * bitCount + 31) / 32 * 4); }

// The nearest table entry by squared distance in RGB, the first one on a tie.
DWORD NearestIndex(Rgb c, const RGBQUAD* table, DWORD count) {
  DWORD best = 0;
  long bestDistance = -1;
  for (DWORD i = 0; i < count; ++i) {
    long dr = long(c.r) - table[i].rgbRed, dg = long(c.g) - table[i].rgbGreen, db = long(c.b) - table[i].rgbBlue;
    long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Reads pixels of one bitmap as colours or as raw values.
struct SourceReader {
  const GdiBitmap& bitmap;
  Channel channels[3];  // red, green, blue of 16- and 32-bit bit-field pixels
  bool plain32;         // 32-bit blue, green, red, fourth byte

  explicit SourceReader(const GdiBitmap& b) : bitmap(b), channels(), plain32(false) {
    if (b.bitCount == 16 || b.bitCount == 32) {
      DWORD r = b.masks[0], g = b.masks[1], bl = b.masks[2];
      if (b.bitCount == 32 && !r && !g && !bl) {
        r = 0xFF0000;
        g = 0xFF00;
        bl = 0xFF;
      }
      channels[0] = ChannelOf(r);
      channels[1] = ChannelOf(g);
      channels[2] = ChannelOf(bl);
      plain32 = b.bitCount == 32 && r == 0xFF0000 && g == 0xFF00 && bl == 0xFF;
    }
  }

  DWORD Raw(const BYTE* row, LONG x) const {
    switch (bitmap.bitCount) {
      case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
      case 4: return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 0xF;
      case 8: return row[x];
      case 16: return row[2 * x] | DWORD(row[2 * x + 1]) << 8;
      case 24: return row[3 * x] | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x + 2]) << 16;
      default: {
        DWORD v;
        memcpy(&v, row + 4 * (size_t)x, 4);
        return v;
      }
    }
  }

  Rgb Colour(const BYTE* row, LONG x) const {
    DWORD v = Raw(row, x);
    switch (bitmap.bitCount) {
      case 1:
      case 4:
      case 8: {
        const RGBQUAD& q = bitmap.dibSection ? bitmap.colours[v] : kBlackWhite[v & 1];
        return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
      }
      case 24: return Rgb{BYTE(v >> 16), BYTE(v >> 8), BYTE(v)};
      default: return Rgb{Widen(v, channels[0]), Widen(v, channels[1]), Widen(v, channels[2])};
    }
  }
};

// How a GetDIBits destination stores its pixels.
struct Destination {
  int bitCount;
  DWORD compression;
  DWORD masks[3];
  Channel channels[3];
  const RGBQUAD* table;  // 1, 4 and 8 bits
  DWORD tableCount;
};

void PutPixel(BYTE* row, LONG x, const Destination& d, DWORD value) {
  switch (d.bitCount) {
    case 1:
      if (value & 1) row[x >> 3] |= BYTE(0x80 >> (x & 7));
      break;
    case 4: row[x >> 1] |= BYTE((value & 0xF) << (x & 1 ? 0 : 4)); break;
    case 8: row[x] = BYTE(value); break;
    case 16:
      row[2 * x] = BYTE(value);
      row[2 * x + 1] = BYTE(value >> 8);
      break;
    case 24:
      row[3 * x] = BYTE(value);
      row[3 * x + 1] = BYTE(value >> 8);
      row[3 * x + 2] = BYTE(value >> 16);
      break;
    default: memcpy(row + 4 * (size_t)x, &value, 4); break;
  }
}

DWORD Encode(Rgb c, const Destination& d) {
  switch (d.bitCount) {
    case 1:
    case 4:
    case 8: return NearestIndex(c, d.table, d.tableCount);
    case 24: return DWORD(c.b) | DWORD(c.g) << 8 | DWORD(c.r) << 16;
    default: return Narrow(c.r, d.channels[0]) | Narrow(c.g, d.channels[1]) | Narrow(c.b, d.channels[2]);
  }
}

BITMAPINFOHEADER& HeaderOf(LPBITMAPINFO info) { return info->bmiHeader; }

RGBQUAD* TableOf(LPBITMAPINFO info) {
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(info) + info->bmiHeader.biSize);
}

}  // namespace

// A stock 1x1 monochrome bitmap, which CreateBitmap gives for an empty size.
HBITMAP StockBitmap() {
  static HBITMAP stock = [] {
    GdiBitmap* b = new GdiBitmap;
    b->width = b->height = 1;
    b->bitCount = 1;
    b->topDown = true;
    b->widthBytes = 2;
    b->bytes = 2;
    b->bits = static_cast<BYTE*>(calloc(1, 2));
    b->stock = true;
    return static_cast<HBITMAP>(GdiInsert(b));
  }();
  return stock;
}

DWORD PixelOfColour(const GdiBitmap& b, COLORREF colour) {
  const Rgb c{BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16)};
  switch (b.bitCount) {
    case 1:
    case 4:
    case 8: return b.dibSection ? NearestIndex(c, b.colours, b.colourCount) : NearestIndex(c, kBlackWhite, 2);
    case 24: return DWORD(c.b) | DWORD(c.g) << 8 | DWORD(c.r) << 16;
    default: {
      const SourceReader layout(b);
      return Narrow(c.r, layout.channels[0]) | Narrow(c.g, layout.channels[1]) | Narrow(c.b, layout.channels[2]);
    }
  }
}

GdiBitmap::~GdiBitmap() {
  if (mapped) {
    largeblocks::UnmapZeroed(bits, bytes);
  } else {
    free(bits);
  }
}

// GetObject: a BITMAP for every bitmap; a DIBSECTION for a DIB section when the buffer
// holds one. Without a buffer the size of a BITMAP, as GDI answers for both kinds.
int GdiBitmap::Describe(int size, void* buffer) const {
  if (!buffer) return sizeof(BITMAP);
  BITMAP bm;
  bm.bmType = 0;
  bm.bmWidth = width;
  bm.bmHeight = height;
  bm.bmWidthBytes = widthBytes;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = bitCount;
  bm.bmBits = dibSection ? bits : nullptr;
  if (dibSection && size >= (int)sizeof(DIBSECTION)) {
    DIBSECTION ds;
    memset(&ds, 0, sizeof ds);
    ds.dsBm = bm;
    ds.dsBmih = header;
    memcpy(ds.dsBitfields, masks, sizeof masks);
    ds.dshSection = nullptr;
    ds.dsOffset = 0;
    memcpy(buffer, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  if (size < (int)sizeof(BITMAP)) return 0;
  memcpy(buffer, &bm, sizeof bm);
  return sizeof(BITMAP);
}

}  // namespace shim

using shim::GdiBitmap;
using shim::GdiKind;
using shim::GdiMutex;

// Monochrome device bitmaps only (1 plane, 1 bit); rows of bits are padded to 16 bits
// and start with the top row. An empty size gives the stock 1x1 bitmap.
extern "C" HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  if (width == 0 || height == 0) return shim::StockBitmap();
  if (width < 0 || height < 0 || planes != 1 || bitCount != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG widthBytes = LONG(((long long)width + 15) / 16 * 2);
  const unsigned long long bytes = (unsigned long long)widthBytes * (unsigned long long)height;
  if (bytes > shim::kMaxPixelBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BYTE* pixels = static_cast<BYTE*>(calloc(1, (size_t)bytes));
  if (!pixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bits) memcpy(pixels, bits, (size_t)bytes);
  GdiBitmap* b = new GdiBitmap;
  b->width = width;
  b->height = height;
  b->bitCount = 1;
  b->topDown = true;
  b->widthBytes = widthBytes;
  b->bits = pixels;
  b->bytes = (size_t)bytes;
  return static_cast<HBITMAP>(shim::GdiInsert(b));
}

// DIB sections with colours given as RGB values; no file-mapping sections. Refused:
// run-length and other compressions, bit fields at other than 16 and 32 bits, bit
// counts other than 1, 4, 8, 16, 24 and 32, empty or negative widths, empty heights,
// and pixel arrays of 2 GiB or more.
extern "C" HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                           DWORD) {
  if (bits) *bits = nullptr;
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  if (dc && !shim::GdiLookup(dc, GdiKind::DC)) return nullptr;
  if (!info || usage != DIB_RGB_COLORS || section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const bool sizeKnown = h.biSize == sizeof(BITMAPINFOHEADER) || h.biSize == sizeof(BITMAPV4HEADER) || h.biSize == 124;
  const WORD bc = h.biBitCount;
  const bool depthKnown = bc == 1 || bc == 4 || bc == 8 || bc == 16 || bc == 24 || bc == 32;
  const bool compressionKnown = h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32));
  if (!sizeKnown || !depthKnown || !compressionKnown || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == (LONG)0x80000000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const unsigned long long stride = ((unsigned long long)h.biWidth * bc + 31) / 32 * 4;
  const unsigned long long bytes = stride * (unsigned long long)rows;
  if (bytes > shim::kMaxPixelBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool mapped;
  BYTE* pixels = shim::AllocatePixels((size_t)bytes, &mapped);
  if (!pixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  GdiBitmap* b = new GdiBitmap;
  b->dibSection = true;
  b->mapped = mapped;
  b->width = h.biWidth;
  b->height = rows;
  b->bitCount = bc;
  b->topDown = h.biHeight < 0;
  b->widthBytes = LONG(stride);
  b->bits = pixels;
  b->bytes = (size_t)bytes;
  // What GetObject reports: the height as a row count, the image size, a full colour
  // table for palette depths, and 16-bit pixels as 5-5-5 bit fields.
  b->header = h;
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  b->header.biHeight = rows;
  b->header.biSizeImage = DWORD(bytes);
  b->header.biClrUsed = 0;
  const BYTE* afterHeader = reinterpret_cast<const BYTE*>(info) + h.biSize;
  if (bc <= 8) {
    b->colourCount = 1u << bc;
    DWORD given = h.biClrUsed != 0 && h.biClrUsed < b->colourCount ? h.biClrUsed : b->colourCount;
    memcpy(b->colours, afterHeader, given * sizeof(RGBQUAD));
    b->header.biClrUsed = b->colourCount;
  } else if (h.biCompression == BI_BITFIELDS) {
    // The 40-byte header is followed by its masks; the larger ones hold them at 40.
    const BYTE* masks = h.biSize == sizeof(BITMAPINFOHEADER) ? afterHeader : reinterpret_cast<const BYTE*>(info) + 40;
    memcpy(b->masks, masks, sizeof b->masks);
  } else if (bc == 16) {
    b->masks[0] = 0x7C00;
    b->masks[1] = 0x03E0;
    b->masks[2] = 0x001F;
    b->header.biCompression = BI_BITFIELDS;
  }
  HBITMAP handle = static_cast<HBITMAP>(shim::GdiInsert(b));
  if (handle && bits) *bits = pixels;
  return handle;
}

// Copies scan lines start .. start + lines - 1 (counted from the bottom row) of the
// bitmap into bits, in the orientation and format the header asks for, converting
// where the formats differ; without bits it only completes the header (image size,
// colours-used 0) and the colour table. Destinations: 1, 16, 24 and 32 bits from any
// bitmap, 4 and 8 bits from DIB sections of the same depth. Returns the lines copied
// (without bits: 1); 0 on failure.
extern "C" int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                                UINT usage) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  if (!shim::GdiLookup(dc, GdiKind::DC)) return 0;
  GdiBitmap* b = shim::GdiGet<GdiBitmap>(bitmap, GdiKind::Bitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = shim::HeaderOf(info);
  if (h.biSize != sizeof(BITMAPINFOHEADER) && h.biSize != sizeof(BITMAPV4HEADER) && h.biSize != 124) return 0;
  const int bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return 0;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32))) return 0;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == (LONG)0x80000000) return 0;
  const bool sameDepth = b->bitCount == bc;
  if ((bc == 4 || bc == 8) && !(sameDepth && b->dibSection)) return 0;

  shim::Destination d = {};
  d.bitCount = bc;
  d.compression = h.biCompression;
  RGBQUAD* table = shim::TableOf(info);
  if (bc <= 8) {
    if (b->dibSection && sameDepth) {
      memcpy(table, b->colours, (size_t(1) << bc) * sizeof(RGBQUAD));
    } else {
      memcpy(table, shim::kBlackWhite, sizeof shim::kBlackWhite);
    }
    d.table = table;
    d.tableCount = 1u << bc;
  } else if (bc == 16 || bc == 32) {
    DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bc == 32) {
      masks[0] = 0xFF0000;
      masks[1] = 0xFF00;
      masks[2] = 0xFF;
    }
    if (h.biCompression == BI_BITFIELDS) {
      if (b->dibSection && b->bitCount == bc && (b->masks[0] | b->masks[1] | b->masks[2])) {
        memcpy(masks, b->masks, sizeof masks);
      }
      DWORD* out = h.biSize == sizeof(BITMAPINFOHEADER) ? reinterpret_cast<DWORD*>(table)
                                                        : reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(info) + 40);
      memcpy(out, masks, sizeof masks);
    }
    for (int i = 0; i < 3; ++i) d.channels[i] = shim::ChannelOf(masks[i]);
    memcpy(d.masks, masks, sizeof masks);
  }

  const LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const LONG stride = shim::DibStride(h.biWidth, bc);
  h.biSizeImage = DWORD(stride) * DWORD(rows);
  h.biClrUsed = 0;
  if (!bits) return 1;

  if (start >= (UINT)b->height) return 0;
  UINT copied = lines;
  if (copied > (UINT)b->height - start) copied = (UINT)b->height - start;
  if (copied > (UINT)rows) copied = (UINT)rows;
  if (copied == 0) return 0;

  const shim::SourceReader source(*b);
  const LONG columns = h.biWidth < b->width ? h.biWidth : b->width;
  // Rows that keep their values: same depth from a palette bitmap (indices and table
  // as they are), and the same pixel layout at 16, 24 and 32 bits.
  bool copyRaw = false;
  if (sameDepth) {
    if (bc <= 8) copyRaw = true;
    if (bc == 24) copyRaw = true;
    if (bc == 16 || bc == 32) copyRaw = memcmp(d.masks, b->masks, sizeof d.masks) == 0 || (bc == 32 && source.plain32 &&
                                                                                           d.masks[0] == 0xFF0000 &&
                                                                                           d.masks[1] == 0xFF00 &&
                                                                                           d.masks[2] == 0xFF);
  }
  BYTE* out = static_cast<BYTE*>(bits);
  for (UINT k = 0; k < copied; ++k) {
    const UINT scanLine = start + k;
    const BYTE* src = b->RowFromTop(b->height - 1 - (LONG)scanLine);
    const UINT destRow = h.biHeight > 0 ? k : copied - 1 - k;
    BYTE* dst = out + (size_t)destRow * (size_t)stride;
    memset(dst, 0, (size_t)stride);
    if (copyRaw) {
      // The bytes of the row's first columns as they are; of a last byte shared with
      // pixels beyond them, only the bits of the columns.
      const size_t whole = (size_t)columns * (size_t)bc / 8;
      const unsigned rest = unsigned((size_t)columns * (size_t)bc % 8);
      memcpy(dst, src, whole);
      if (rest) dst[whole] = BYTE(src[whole] & (0xFF00u >> rest));
      continue;
    }
    for (LONG x = 0; x < columns; ++x) {
      shim::PutPixel(dst, x, d, shim::Encode(source.Colour(src, x), d));
    }
  }
  return (int)copied;
}

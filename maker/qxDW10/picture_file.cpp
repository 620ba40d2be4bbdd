// PNG, JPEG, GIF and TGA files to packed DIBs through stb_image (rules in
// packed_dib.h). The decoder is compiled here, privately, with only these formats and
// no file access; the picture's size is checked from its header before decoding.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "packed_dib.h"
#include "platform/section_lock.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_FAILURE_STRINGS
// Without failure strings the decoder's only thread-local state is the flip setting, which
// is never set; as plain globals it needs no thread-local storage, which would take a
// slot of the process on every load of the library and keep it after the library is freed.
#define STBI_NO_THREAD_LOCALS
#define STBI_MAX_DIMENSIONS 32768
// The decoder's blocks start zeroed, grown parts of them too: a corrupt stream that
// makes it read state it never wrote (a quantisation table the file never defined)
// gives the same picture every time, not the heap's leftovers.
// A block grows only up to the cap of the decoding at hand (0: no cap), so that a
// compressed stream stops at the picture's own size. Decodings take turns under
// decodeLock, so the cap is a plain static: thread-local storage would take a slot of the
// process on every load of the library and keep it after the library is freed.
static SectionLock decodeLock;
static size_t growthCap = 0;
static inline void* ZeroedRealloc(void* block, size_t oldBytes, size_t newBytes) {
  if (growthCap && newBytes > growthCap) return nullptr;
  BYTE* grown = static_cast<BYTE*>(realloc(block, newBytes));
  if (grown && newBytes > oldBytes) memset(grown + oldBytes, 0, newBytes - oldBytes);
  return grown;
}
#define STBI_MALLOC(bytes) calloc(1, bytes)
#define STBI_REALLOC_SIZED(block, oldBytes, newBytes) ZeroedRealloc(block, oldBytes, newBytes)
#define STBI_FREE(block) free(block)
// The decoder copies zero bytes to a null pointer on some valid files (a PNG whose
// first data chunk is empty); its copies go through one that skips empty copies.
static inline void* CopyBytes(void* to, const void* from, size_t bytes) {
  return bytes ? memcpy(to, from, bytes) : to;
}
#define memcpy(to, from, bytes) CopyBytes(to, from, bytes)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_image.h"
#pragma GCC diagnostic pop
#undef memcpy

namespace qxdw {
namespace {

static_assert(STBI_MAX_DIMENSIONS == kMaxDimension, "the decoder's own limit is ours");

inline void Put16(BYTE* p, DWORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}
inline void Put32(BYTE* p, DWORD v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

bool HasSignature(const BYTE* file, size_t size) {
  static const char* const kSignatures[] = {"\x89PNG\r\n\x1A\n", "\xFF\xD8\xFF", "GIF87a", "GIF89a"};
  for (const char* signature : kSignatures) {
    const size_t length = strlen(signature);
    if (size >= length && memcmp(file, signature, length) == 0) return true;
  }
  return false;
}

// Huffman tables defined so far, by class (0 DC, 1 AC) and table id.
typedef bool HuffmanTables[2][4];

// The scan header at `segment` (its length field first, `available` bytes from there):
// true when every Huffman table the decoder reads for this scan has been defined. A
// sequential scan reads each component's DC and AC table; of the progressive scans, a
// first DC scan reads the DC tables, an AC scan (spectral start above 0) the AC tables,
// and a DC refinement none. A header the decoder would refuse, or cut short (the
// decoder reads zeros past the end, selectors included), is refused here too.
bool ScanTablesDefined(const BYTE* segment, size_t available, bool progressive, const HuffmanTables& defined) {
  const size_t length = size_t(segment[0]) << 8 | segment[1];
  if (length > available || length < 3) return false;
  const size_t components = segment[2];
  if (components < 1 || components > 4 || length != 6 + 2 * components) return false;
  const BYTE spectralStart = segment[3 + 2 * components];
  const BYTE approximationHigh = segment[5 + 2 * components] >> 4;
  const bool readsDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
  const bool readsAc = !progressive || spectralStart != 0;
  for (size_t i = 0; i < components; ++i) {
    const BYTE selectors = segment[4 + 2 * i];
    const BYTE dc = selectors >> 4, ac = selectors & 15;
    if (dc > 3 || ac > 3) return false;
    if ((readsDc && !defined[0][dc]) || (readsAc && !defined[1][ac])) return false;
  }
  return true;
}

// The decoder builds a Huffman table from the code counts of a DHT segment without
// checking that they add up to at most 256 symbols, and writes past its tables
// otherwise; and it decodes a scan with tables the stream never defined, reading
// whatever they hold. This walks the marker structure the way the decoder does
// (segments by their lengths, junk between them skipped, entropy-coded data scanned
// for the next marker) and accepts the file only when every table in every DHT
// segment it could reach has at most 256 symbols and lies inside its segment, and
// every scan it could reach uses only tables defined before it (ScanTablesDefined).
// The decoder takes frames of kinds 0xC0 and 0xC1 (sequential) and 0xC2 (progressive)
// only; arithmetic-coded frames and every other kind it refuses before any scan.
// Data the decoder does not take for a JPEG (it must begin with 0xFF, fill bytes,
// 0xD8) passes.
bool JpegTablesSafe(const BYTE* data, size_t size) {
  size_t at = 0;
  if (size == 0 || data[0] != 0xFF) return true;
  while (at < size && data[at] == 0xFF) ++at;
  if (at >= size || data[at] != 0xD8) return true;
  ++at;
  bool entropy = false;  // inside entropy-coded data after a scan header
  bool progressive = false;
  HuffmanTables defined = {};
  while (at < size) {
    if (data[at] != 0xFF) {
      ++at;
      continue;
    }
    size_t next = at + 1;
    while (next < size && data[next] == 0xFF) ++next;
    if (next >= size) return true;
    const BYTE marker = data[next];
    at = next + 1;
    if (entropy && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) continue;  // stuffing, restart
    if (marker == 0xD9) return true;                                                  // end of image
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (at + 2 > size) return true;
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2) return false;
    if (marker == 0xC4) {
      if (at + length > size) return false;
      const BYTE* segment = data + at + 2;
      const size_t segmentLength = length - 2;
      size_t table = 0;
      while (table < segmentLength) {
        if (table + 17 > segmentLength) return false;
        const BYTE tableClass = segment[table] >> 4, id = segment[table] & 15;
        if (tableClass > 1 || id > 3) return false;  // the decoder refuses these too
        defined[tableClass][id] = true;
        size_t symbols = 0;
        for (int i = 1; i <= 16; ++i) symbols += segment[table + i];
        if (symbols > 256) return false;
        table += 17 + symbols;
      }
      if (table != segmentLength) return false;
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      progressive = marker == 0xC2;
    } else if (marker == 0xDA) {
      if (!ScanTablesDefined(data + at, size - at, progressive, defined)) return false;
    }
    at += length;
    entropy = marker == 0xDA;
  }
  return true;
}

inline uint64_t Be32(const BYTE* p) {
  return uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | uint64_t(p[3]);
}

// The decoder reserves room for a data chunk from its length field before reading the
// data, so a few bytes could ask for gigabytes. This walks the chunks as the decoder
// does, from the signature to the end chunk (IEND), and accepts the file only when
// every chunk before the end chunk lies inside the data with its length, type, data
// and CRC field, and the end chunk with its length, type and data. The end chunk's CRC
// may be missing: the decoder reads nothing after the end chunk, and such files
// decode. Data without the PNG signature passes.
bool PngChunksInside(const BYTE* data, size_t size) {
  if (size < 8 || memcmp(data, "\x89PNG\r\n\x1A\n", 8) != 0) return true;
  size_t at = 8;
  for (;;) {
    if (size - at < 8) return false;  // no room for the next chunk's length and type
    const uint64_t length = Be32(data + at);
    const bool end = memcmp(data + at + 4, "IEND", 4) == 0;
    const uint64_t chunk = 8 + length + (end ? 0 : 4);
    if (chunk > size - at) return false;
    if (end) return true;
    at += size_t(chunk);
  }
}

// The most a PNG's blocks may grow to: the decoder's data chunks gathered (their
// reserve doubles up to twice the file's size), and the inflated rows, which it
// reserves as the header's rows with a filter byte each and grows by doubling (an
// interlaced picture's passes take a few bytes more). 0 for data that is no PNG.
size_t PngGrowthCap(const BYTE* data, size_t size) {
  if (size < 33 || memcmp(data, "\x89PNG\r\n\x1A\n", 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0) return 0;
  const uint64_t width = Be32(data + 16), height = Be32(data + 20);
  const unsigned depth = data[24], colourType = data[25], interlaced = data[28];
  const uint64_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  const uint64_t rows = (width * depth + 7) / 8 * height * channels + height;
  const uint64_t inflated = interlaced ? 2 * rows : rows;
  const uint64_t gathered = 2 * uint64_t(size) + 4096;
  const uint64_t cap = inflated > gathered ? inflated : gathered;
  return cap > uint64_t(SIZE_MAX) ? SIZE_MAX : size_t(cap);
}

// The decoder lays a GIF's first frame onto a canvas of the screen's size. The screen
// may be as large as the first frame's data could paint, or a megapixel: each code of
// at least the starting code size gives at most 4096 pixels. Walks the blocks to the
// first frame as the decoder does; data that is no GIF passes, a GIF without a frame
// is refused.
bool GifScreenPainted(const BYTE* data, size_t size) {
  if (size < 6 || (memcmp(data, "GIF87a", 6) != 0 && memcmp(data, "GIF89a", 6) != 0)) return true;
  if (size < 13) return false;
  const uint64_t screen = uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8);
  size_t at = 13 + (data[10] & 0x80 ? 3u << ((data[10] & 7) + 1) : 0u);
  // The sub-blocks from at on: their data bytes, with at past the terminator.
  auto subBlocks = [&](uint64_t* bytes) {
    while (at < size && data[at] != 0) {
      *bytes += data[at];
      at += 1 + size_t(data[at]);
    }
    ++at;
    return at <= size;
  };
  while (at < size) {
    const BYTE kind = data[at++];
    if (kind == 0x21) {
      uint64_t ignored = 0;
      if (++at > size || !subBlocks(&ignored)) return false;
    } else if (kind == 0x2C) {
      if (at + 9 > size) return false;
      const uint64_t frame = uint64_t(data[at + 4] | data[at + 5] << 8) * uint64_t(data[at + 6] | data[at + 7] << 8);
      const BYTE flags = data[at + 8];
      at += 9 + (flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u);
      if (at >= size) return false;
      const uint64_t codeBits = uint64_t(data[at++]) + 1;
      uint64_t bytes = 0;
      subBlocks(&bytes);
      const uint64_t painted = bytes * 8 / codeBits * 4096;
      const uint64_t reach = frame < painted ? frame : painted;
      return screen <= (reach > (uint64_t(1) << 20) ? reach : uint64_t(1) << 20);
    } else {
      return false;  // the trailer, or a block the decoder refuses, before any frame
    }
  }
  return false;
}

// A TGA has no signature and the decoder reads zeros past the end of the data, so
// a few bytes could claim a picture of any size. Uncompressed pixels must be in the
// file; run-length packets carry at most 128 pixels each.
bool TgaSizesPlausible(const BYTE* data, size_t size) {
  if (size < 18) return false;
  const uint64_t colourMapEntries = uint64_t(data[5]) | uint64_t(data[6]) << 8;
  const uint64_t colourMapBytes = data[1] ? colourMapEntries * ((uint64_t(data[7]) + 7) / 8) : 0;
  const uint64_t headerEnd = 18 + uint64_t(data[0]) + colourMapBytes;
  const uint64_t pixels = (uint64_t(data[12]) | uint64_t(data[13]) << 8) * (uint64_t(data[14]) | uint64_t(data[15]) << 8);
  const uint64_t bytesPerPixel = (uint64_t(data[16]) + 7) / 8;
  if (headerEnd > size || bytesPerPixel == 0) return false;
  const uint64_t available = size - headerEnd;
  switch (data[2]) {
    case 1: case 2: case 3: return pixels * bytesPerPixel <= available;
    case 9: case 10: case 11: return (pixels + 127) / 128 * (1 + bytesPerPixel) <= available;
    default: return false;
  }
}

struct DecodedPixels {
  stbi_uc* data = nullptr;
  ~DecodedPixels() { stbi_image_free(data); }
};

}  // namespace

bool PackedDibFromPicture(const BYTE* file, size_t size, bool mayBeTga, DibSink& sink) {
  if (size == 0 || size > size_t(INT32_MAX)) return false;
  if (!HasSignature(file, size) && (!mayBeTga || !TgaSizesPlausible(file, size))) return false;
  if (!JpegTablesSafe(file, size) || !PngChunksInside(file, size) || !GifScreenPainted(file, size)) return false;

  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(file, int(size), &width, &height, &channels)) return false;
  if (width < 1 || height < 1 || DWORD(width) > kMaxDimension || DWORD(height) > kMaxDimension) return false;
  const int outChannels = channels == 2 || channels == 4 ? 4 : 3;
  const uint64_t stride = (uint64_t(width) * outChannels + 3) & ~uint64_t(3);
  const uint64_t pixelBytes = stride * uint64_t(height);
  if (pixelBytes > kMaxPixelBytes) return false;

  DecodedPixels decoded;
  int gotWidth = 0, gotHeight = 0, gotChannels = 0;
  {
    SectionLock::Guard turn(decodeLock);
    growthCap = PngGrowthCap(file, size);
    decoded.data = stbi_load_from_memory(file, int(size), &gotWidth, &gotHeight, &gotChannels, outChannels);
    growthCap = 0;
  }
  if (!decoded.data || gotWidth != width || gotHeight != height) return false;

  BYTE* out = sink.Reserve(size_t(40 + pixelBytes));
  if (!out) return false;
  memset(out, 0, 40);
  Put32(out, 40);
  Put32(out + 4, DWORD(width));
  Put32(out + 8, DWORD(height));  // positive: bottom-up
  Put16(out + 12, 1);
  Put16(out + 14, DWORD(outChannels * 8));
  Put32(out + 20, DWORD(pixelBytes));

  // The decoder gives top-down RGB(A) rows; the DIB holds bottom-up BGR(A) rows.
  const size_t rowBytes = size_t(width) * outChannels;
  for (int y = 0; y < height; ++y) {
    const stbi_uc* src = decoded.data + size_t(y) * rowBytes;
    BYTE* dst = out + 40 + size_t(height - 1 - y) * size_t(stride);
    for (size_t i = 0; i < rowBytes; i += outChannels) {
      dst[i] = src[i + 2];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i];
      if (outChannels == 4) dst[i + 3] = src[i + 3];
    }
    memset(dst + rowBytes, 0, size_t(stride) - rowBytes);
  }
  return true;
}

}  // namespace qxdw

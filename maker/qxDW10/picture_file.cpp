// PNG, JPEG, GIF and TGA files to packed DIBs through stb_image (rules in
// packed_dib.h). The decoder is compiled here, privately, with only these formats and
// no file access; the picture's size is checked from its header before decoding.
#include <stdint.h>
#include <string.h>

#include "packed_dib.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 32768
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

// The decoder builds a Huffman table from the code counts of a DHT segment without
// checking that they add up to at most 256 symbols, and writes past its tables
// otherwise. This walks the marker structure the way the decoder does (segments by
// their lengths, junk between them skipped, entropy-coded data scanned for the next
// marker) and accepts the file only when every table in every DHT segment it could
// reach has at most 256 symbols and lies inside its segment.
// Data the decoder does not take for a JPEG (it must begin with 0xFF, fill bytes,
// 0xD8) passes.
bool JpegTablesSafe(const BYTE* data, size_t size) {
  size_t at = 0;
  if (size == 0 || data[0] != 0xFF) return true;
  while (at < size && data[at] == 0xFF) ++at;
  if (at >= size || data[at] != 0xD8) return true;
  ++at;
  bool entropy = false;  // inside entropy-coded data after a scan header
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
        size_t symbols = 0;
        for (int i = 1; i <= 16; ++i) symbols += segment[table + i];
        if (symbols > 256) return false;
        table += 17 + symbols;
      }
      if (table != segmentLength) return false;
    }
    at += length;
    entropy = marker == 0xDA;
  }
  return true;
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
  if (!JpegTablesSafe(file, size)) return false;

  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(file, int(size), &width, &height, &channels)) return false;
  if (width < 1 || height < 1 || DWORD(width) > kMaxDimension || DWORD(height) > kMaxDimension) return false;
  const int outChannels = channels == 2 || channels == 4 ? 4 : 3;
  const uint64_t stride = (uint64_t(width) * outChannels + 3) & ~uint64_t(3);
  const uint64_t pixelBytes = stride * uint64_t(height);
  if (pixelBytes > kMaxPixelBytes) return false;

  DecodedPixels decoded;
  int gotWidth = 0, gotHeight = 0, gotChannels = 0;
  decoded.data = stbi_load_from_memory(file, int(size), &gotWidth, &gotHeight, &gotChannels, outChannels);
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

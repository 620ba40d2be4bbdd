// Every read goes through one bounded reader over the file: a header that points past
// the end gives false, never a read beyond what was asked for.
#include "host/picture_header.h"

#include <stdio.h>
#include <string.h>

namespace {

class FileReader {
 public:
  explicit FileReader(const std::string& path) : file(fopen(path.c_str(), "rb")) {}
  ~FileReader() {
    if (file) fclose(file);
  }
  bool Open() const { return file != nullptr; }

  // Exactly bytes bytes at offset, or false.
  bool Read(uint64_t offset, void* out, size_t bytes) { return ReadSome(offset, out, bytes) == bytes; }
  // Up to bytes bytes at offset: how many there were.
  size_t ReadSome(uint64_t offset, void* out, size_t bytes) {
    if (offset > uint64_t(0x7FFFFFFF) || fseek(file, long(offset), SEEK_SET) != 0) return 0;
    return fread(out, 1, bytes, file);
  }

 private:
  FILE* file;
};

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

bool PngSize(FileReader& file, uint64_t at, PictureSize* size) {
  uint8_t h[26];
  if (!file.Read(at, h, 8) || memcmp(h, "\x89PNG\r\n\x1A\n", 8) != 0) return false;
  size->signature = true;
  if (!file.Read(at, h, sizeof h) || memcmp(h + 12, "IHDR", 4) != 0) return false;
  size->width = Be32(h + 16);
  size->height = Be32(h + 20);
  const unsigned depth = h[24], colourType = h[25];
  const uint64_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  if (depth == 16) size->decodingBytes = size->width * size->height * channels * 2;
  return true;
}

// The offset of the next byte 0xFF at or after at, or false at the end of the file.
bool NextFf(FileReader& file, uint64_t* at) {
  uint8_t chunk[4096];
  for (;;) {
    const size_t got = file.ReadSome(*at, chunk, sizeof chunk);
    if (got == 0) return false;
    const void* ff = memchr(chunk, 0xFF, got);
    if (ff) {
      *at += uint64_t(static_cast<const uint8_t*>(ff) - chunk);
      return true;
    }
    *at += got;
  }
}

// Walks the segments to the first frame header (SOF0 to SOF15 but DHT, JPG and DAC);
// bytes other than 0xFF where a marker should begin are skipped.
bool JpegSize(FileReader& file, uint64_t at, PictureSize* size) {
  uint8_t h[9];
  if (!file.Read(at, h, 2) || h[0] != 0xFF || h[1] != 0xD8) return false;
  size->signature = true;
  at += 2;
  for (int segment = 0; segment < 100000; ++segment) {
    if (!NextFf(file, &at) || !file.Read(at, h, 4)) return false;
    if (h[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const uint8_t marker = h[1];
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the data
    const uint32_t length = Be16(h + 2);
    if (length < 2) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7 || !file.Read(at + 4, h, 5)) return false;
      size->height = Be16(h + 1);
      size->width = Be16(h + 3);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

bool GifSize(FileReader& file, PictureSize* size) {
  uint8_t h[10];
  if (!file.Read(0, h, sizeof h) || (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0)) return false;
  size->signature = true;
  size->width = Le16(h + 6);
  size->height = Le16(h + 8);
  size->decodingBytes = size->width * size->height * 9;
  return true;
}

bool BmpSize(FileReader& file, PictureSize* size) {
  uint8_t h[14 + 24];
  if (!file.Read(0, h, 14 + 4) || h[0] != 'B' || h[1] != 'M') return false;
  const uint32_t headerSize = Le32(h + 14);
  if (headerSize == 12) {
    if (!file.Read(14, h + 14, 12)) return false;
    size->width = Le16(h + 18);
    size->height = Le16(h + 20);
    size->bitsPerPixel = Le16(h + 24);
    return true;
  }
  if (headerSize < 16 || !file.Read(14, h + 14, headerSize >= 24 ? 24 : 16)) return false;
  const int32_t width = int32_t(Le32(h + 18)), height = int32_t(Le32(h + 22));
  size->bitsPerPixel = Le16(h + 28);
  size->width = width < 0 ? 0 : uint64_t(width);
  size->height = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  // Compression 4 and 5: a JPEG or PNG stream at the pixel offset, decoded at its own size.
  const uint32_t compression = headerSize >= 24 ? Le32(h + 30) : 0;
  PictureSize inner;
  if ((compression == 4 && JpegSize(file, Le32(h + 10), &inner)) || (compression == 5 && PngSize(file, Le32(h + 10), &inner))) {
    if (inner.width > size->width) size->width = inner.width;
    if (inner.height > size->height) size->height = inner.height;
    size->bitsPerPixel = 32;
    size->decodingBytes = inner.decodingBytes;
  }
  return true;
}

// There is no signature to test here, so 18 bytes of nearly anything would pass; the caller asks
// EndsWithTga first and tries this format last.
bool TgaSize(FileReader& file, PictureSize* size) {
  uint8_t h[18];
  if (!file.Read(0, h, sizeof h)) return false;
  size->width = Le16(h + 12);
  size->height = Le16(h + 14);
  return true;
}

bool EndsWithTga(const std::string& path) {
  if (path.size() < 4) return false;
  const char* tail = path.c_str() + path.size() - 4;
  // Setting bit 0x20 turns 'T' (0x54) into 't' (0x74), so ".TGA" and ".tga" both match.
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'g' && (tail[3] | 0x20) == 'a';
}

}  // namespace

bool ReadPictureSize(const std::string& path, PictureSize* size) {
  FileReader file(path);
  if (!file.Open()) return false;
  *size = PictureSize();
  return BmpSize(file, size) || PngSize(file, 0, size) || JpegSize(file, 0, size) || GifSize(file, size) ||
         (EndsWithTga(path) && TgaSize(file, size));
}

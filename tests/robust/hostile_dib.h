// Hostile pictures for the robustness tests: a packed-DIB builder whose header may
// say anything (sizes that lie, zero, negative and huge dimensions, odd bit counts,
// any masks) while the bytes that follow are chosen separately, and BMP files around
// such DIBs with a pixel offset of their own.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace robust {

typedef std::vector<uint8_t> Bytes;

inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// A packed DIB: header (12, 40 or 108 bytes, or any other size field), masks after a
// 40-byte header when given, colour table, pixel bytes. The table and pixel bytes
// default to what the header implies (at most 64 KiB of pixels are written, so a
// header that claims more is followed by less).
struct Dib {
  uint32_t size = 40;
  int32_t width = 4;
  int32_t height = 3;
  uint32_t planes = 1;
  uint32_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t sizeField = 0;
  uint32_t used = 0;
  std::vector<uint32_t> masks;    // after a 40-byte header, or inside a 108-byte one
  long long tableEntries = -1;    // -1: as the header implies (at most 300)
  long long pixelBytes = -1;      // -1: the size field, or stride x rows (at most 64 KiB)
  Bytes pixels;                   // used instead of a pattern when not empty

  Dib& Size(uint32_t v) { size = v; return *this; }
  Dib& Width(int32_t v) { width = v; return *this; }
  Dib& Height(int32_t v) { height = v; return *this; }
  Dib& Planes(uint32_t v) { planes = v; return *this; }
  Dib& Bits(uint32_t v) { bitCount = v; return *this; }
  Dib& Compression(uint32_t v) { compression = v; return *this; }
  Dib& SizeField(uint32_t v) { sizeField = v; return *this; }
  Dib& Used(uint32_t v) { used = v; return *this; }
  Dib& Masks(uint32_t r, uint32_t g, uint32_t b) {
    masks = {r, g, b};
    compression = 3;
    return *this;
  }
  Dib& Table(long long n) { tableEntries = n; return *this; }
  Dib& PixelBytes(long long n) { pixelBytes = n; return *this; }
  Dib& Pixels(const Bytes& p) { pixels = p; return *this; }

  long long Stride() const { return ((long long)width * bitCount + 31) / 32 * 4; }
  long long ImpliedTable() const {
    if (size == 12) return bitCount <= 8 ? 1ll << bitCount : 0;
    if (bitCount <= 8) return used ? (long long)used : 1ll << bitCount;
    return used;
  }
  size_t TableBytes() const {
    long long n = tableEntries >= 0 ? tableEntries : ImpliedTable();
    if (n > 300) n = 300;
    if (n < 0) n = 0;
    return (size_t)n * (size == 12 ? 3 : 4);
  }
  size_t HeaderBytes() const {
    const size_t kind = size == 12 || size == 40 || size == 108 ? size : 40;
    return kind + (size == 40 && !masks.empty() ? 12 : 0) + TableBytes();
  }

  Bytes Packed() const {
    const size_t kind = size == 12 || size == 40 || size == 108 ? size : 40;
    Bytes b(kind, 0);
    Put32(b, 0, size);
    if (kind == 12) {
      Put16(b, 4, (uint32_t)width);
      Put16(b, 6, (uint32_t)height);
      Put16(b, 8, planes);
      Put16(b, 10, bitCount);
    } else {
      Put32(b, 4, (uint32_t)width);
      Put32(b, 8, (uint32_t)height);
      Put16(b, 12, planes);
      Put16(b, 14, bitCount);
      Put32(b, 16, compression);
      Put32(b, 20, sizeField);
      Put32(b, 32, used);
      if (kind == 108 && !masks.empty()) {
        for (size_t i = 0; i < masks.size(); ++i) Put32(b, 40 + 4 * i, masks[i]);
      }
    }
    if (kind == 40 && !masks.empty()) {
      b.resize(b.size() + 12);
      for (size_t i = 0; i < masks.size(); ++i) Put32(b, 40 + 4 * i, masks[i]);
    }
    const size_t table = b.size();
    b.resize(b.size() + TableBytes());
    for (size_t i = table; i < b.size(); ++i) b[i] = uint8_t(i * 29);
    if (!pixels.empty()) {
      b.insert(b.end(), pixels.begin(), pixels.end());
    } else {
      long long n = pixelBytes >= 0 ? pixelBytes
                    : sizeField ? (long long)sizeField
                                : Stride() * (height < 0 ? -(long long)height : height);
      if (n > 65536 || n < 0) n = 65536;
      for (long long i = 0; i < n; ++i) b.push_back(uint8_t(i * 7 + 3));
    }
    return b;
  }

  // The DIB as a BMP file, its pixel offset pointing behind the header block.
  Bytes File() const { return FileWithOffset(14 + (uint32_t)HeaderBytes()); }
  Bytes FileWithOffset(uint32_t offset) const {
    const Bytes dib = Packed();
    Bytes f(14, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(14 + dib.size()));
    Put32(f, 10, offset);
    f.insert(f.end(), dib.begin(), dib.end());
    return f;
  }
};

// Run-length streams. Each is a valid sequence of codes that a careless decoder lets
// run past the picture's rows or its data.
inline Bytes Rle8Overrun() {
  // A run of 255 pixels in a 4-pixel row, a delta far below the picture, an absolute
  // run that claims more bytes than follow.
  return Bytes{255, 7, 0, 2, 200, 200, 0, 0, 0, 250, 1, 2, 3};
}
inline Bytes Rle4Overrun() { return Bytes{254, 0x12, 0, 2, 120, 90, 0, 200, 0x34, 0x56}; }

}  // namespace robust

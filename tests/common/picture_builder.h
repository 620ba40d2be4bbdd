// Small packed DIBs built in code, for every layer's tests. A PictureBuilder lays out
// a header block (any header kind, and fields that may say anything, sizes that lie
// included), then the pixel array: 0xCC bytes (so that stray writes and changed
// padding show up), random bytes, a counting pattern, given bytes, or pixel values set
// by (x, y). DibView reads a packed DIB back by pixel value.
#pragma once
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "platform/win32.h"

namespace tbxtest {

typedef std::vector<uint8_t> Bytes;

inline uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// A pixel value of the format (palette index, 16-bit word, 0xRRGGBB, 32-bit word) at x
// of a row; pixels of 1, 2, 4 and 8 bits sit from the high bits of a byte down.
inline uint32_t PixelOfRow(const uint8_t* row, int bitCount, int x) {
  switch (bitCount) {
    case 1: case 2: case 4: case 8:
      return (row[x * bitCount / 8] >> (8 - bitCount - (x * bitCount) % 8)) & ((1u << bitCount) - 1);
    case 16: return Get16(row + 2 * x);
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    default: return Get32(row + 4 * x);
  }
}
inline void SetPixelOfRow(uint8_t* row, int bitCount, int x, uint32_t value) {
  switch (bitCount) {
    case 1: case 2: case 4: case 8: {
      const int shift = 8 - bitCount - (x * bitCount) % 8;
      uint8_t& b = row[x * bitCount / 8];
      const uint8_t mask = uint8_t(((1 << bitCount) - 1) << shift);
      b = uint8_t((b & ~mask) | ((value << shift) & mask));
      break;
    }
    case 16: Put16(row + 2 * x, value); break;
    case 24:
      row[3 * x] = uint8_t(value);
      row[3 * x + 1] = uint8_t(value >> 8);
      row[3 * x + 2] = uint8_t(value >> 16);
      break;
    case 32: Put32(row + 4 * x, value); break;
  }
}

// The three header kinds by their size field.
enum HeaderKind { kCore = 12, kInfo = 40, kV4 = 108 };

// A packed DIB: header (12 or 108 bytes laid out as such, any other size field over a
// 40-byte layout), the masks after a 40-byte header when given, the colour table, the
// pixel array. Setters may come in any order, except that the first Set or Fill lays out
// the pixel array from the size, bit count and orientation set by then.
class PictureBuilder {
 public:
  // A 40-byte header, one plane, no compression.
  PictureBuilder(int bitCount, int width, int height) : bitCount_(uint32_t(bitCount)), width_(width), height_(height) {}

  // ---- header fields, written as given ----
  PictureBuilder& Header(uint32_t size) { headerSize_ = size; return *this; }
  PictureBuilder& Width(int32_t v) { width_ = v; return *this; }
  PictureBuilder& Height(int32_t v) { height_ = v; return *this; }
  PictureBuilder& BitCount(uint32_t v) { bitCount_ = v; return *this; }
  PictureBuilder& Planes(uint32_t v) { planes_ = v; return *this; }
  PictureBuilder& Compression(uint32_t v) { compression_ = v; return *this; }
  PictureBuilder& ImageSizeField(uint32_t v) { sizeField_ = v; return *this; }
  PictureBuilder& ColoursUsed(uint32_t v) { coloursUsed_ = v; coloursUsedSet_ = true; return *this; }
  // Rows stored top row first: a negative height in a 40- or 108-byte header.
  PictureBuilder& TopDown(bool topDown = true) { topDown_ = topDown; return *this; }
  // Compression 3 with these masks, after a 40-byte header or inside a 108-byte one.
  PictureBuilder& Masks(uint32_t r, uint32_t g, uint32_t b) {
    masks_ = {r, g, b};
    compression_ = BI_BITFIELDS;
    return *this;
  }

  // ---- colour table ----
  // Entries as 0xRRGGBB; colours-used is their number unless set. Without a palette
  // entry i is blue i, green 255 - i, red i * 7.
  PictureBuilder& Palette(const std::vector<uint32_t>& entries) { palette_ = entries; return *this; }
  // Entries written (default: the palette's, else as many as the header implies); at
  // most 300 are written.
  PictureBuilder& TableEntries(long long n) { tableEntries_ = n; return *this; }

  // ---- pixel array ----
  // Random bytes in the used part of each row (the padding keeps 0xCC).
  PictureBuilder& Random(uint32_t seed) { seed_ = seed; fill_ = kRandom; return *this; }
  // Byte i of the pixel array is i * 7 + 3.
  PictureBuilder& Ramp() { fill_ = kRamp; return *this; }
  // These bytes as the pixel array, whatever the header says.
  PictureBuilder& Pixels(const Bytes& bytes) { pixels_ = bytes; pixelsGiven_ = true; return *this; }
  // Bytes in the pixel array (default: the image-size field when set, else stride x rows).
  PictureBuilder& PixelBytes(long long n) { pixelBytes_ = n; return *this; }
  // At most this many pixel bytes, so that a header that claims more is followed by less.
  PictureBuilder& AtMost(size_t n) { pixelLimit_ = n; return *this; }
  // A pixel by (x, y) from the top-left of the displayed picture, as a value of the format.
  PictureBuilder& Set(int x, int y, uint32_t value) {
    if (!pixelsGiven_) Pixels(GeneratedPixels());
    const long long stored = IsTopDown() ? y : Rows() - 1 - y;
    SetPixelOfRow(&pixels_[size_t(stored) * size_t(Stride())], int(bitCount_), x, value);
    return *this;
  }
  PictureBuilder& Fill(uint32_t value) {
    for (int y = 0; y < Rows(); ++y)
      for (int x = 0; x < width_; ++x) Set(x, y, value);
    return *this;
  }

  // ---- what the header says and the block holds ----
  uint32_t HeaderSize() const { return headerSize_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t BitCount() const { return bitCount_; }
  const std::vector<uint32_t>& Palette() const { return palette_; }
  long long Rows() const { return height_ < 0 ? -(long long)height_ : height_; }
  int Stride() const { return int(StrideOf(width_)); }
  bool IsTopDown() const { return Layout() != kCore && (topDown_ || height_ < 0); }
  long long TableEntries() const {
    long long n = tableEntries_ >= 0 ? tableEntries_ : !palette_.empty() ? (long long)palette_.size() : ImpliedTable();
    return n > 300 ? 300 : n;
  }
  size_t MaskBytes() const { return Layout() == kInfo && !masks_.empty() ? 12 : 0; }
  size_t HeaderBytes() const { return Layout() + MaskBytes() + size_t(TableEntries()) * EntryBytes(); }
  size_t PixelBytes() const { return pixelsGiven_ ? pixels_.size() : GeneratedBytes(); }

  Bytes Packed() const {
    Bytes b(Layout(), 0);
    Put32(&b[0], headerSize_);
    if (Layout() == kCore) {
      Put16(&b[4], uint32_t(width_));
      Put16(&b[6], uint32_t(height_));
      Put16(&b[8], planes_);
      Put16(&b[10], bitCount_);
    } else {
      Put32(&b[4], uint32_t(width_));
      Put32(&b[8], uint32_t(topDown_ ? -Rows() : height_));
      Put16(&b[12], planes_);
      Put16(&b[14], bitCount_);
      Put32(&b[16], compression_);
      Put32(&b[20], sizeField_);
      Put32(&b[32], coloursUsedSet_ ? coloursUsed_ : uint32_t(palette_.size()));
      if (!masks_.empty()) {
        if (Layout() == kInfo) b.resize(b.size() + 12);
        for (size_t i = 0; i < 3; ++i) Put32(&b[40 + 4 * i], masks_[i]);
      }
    }
    for (long long i = 0; i < TableEntries(); ++i) {
      const uint32_t c = size_t(i) < palette_.size() ? palette_[size_t(i)] : PatternEntry(i);
      const uint8_t entry[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
      b.insert(b.end(), entry, entry + EntryBytes());
    }
    const Bytes pixels = pixelsGiven_ ? pixels_ : GeneratedPixels();
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }

  // The packed DIB in a new movable global block (the caller frees it).
  HGLOBAL Global() const;
  // The packed DIB as a BMP file, its pixel offset pointing behind the header block.
  Bytes File() const { return FileWithOffset(14 + uint32_t(HeaderBytes())); }
  Bytes FileWithOffset(uint32_t offset) const {
    const Bytes dib = Packed();
    Bytes f(14 + dib.size(), 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(&f[2], uint32_t(f.size()));
    Put32(&f[10], offset);
    if (!dib.empty()) memcpy(&f[14], dib.data(), dib.size());
    return f;
  }

 private:
  enum PixelFill { kBlank, kRandom, kRamp };

  uint32_t Layout() const { return headerSize_ == kCore || headerSize_ == kV4 ? headerSize_ : uint32_t(kInfo); }
  size_t EntryBytes() const { return Layout() == kCore ? 3 : 4; }
  // Blue i, green 255 - i, red i * 7.
  static uint32_t PatternEntry(long long i) {
    return uint32_t(i * 7 & 0xFF) << 16 | uint32_t((255 - i) & 0xFF) << 8 | uint32_t(i & 0xFF);
  }
  long long StrideOf(long long width) const { return (width * bitCount_ + 31) / 32 * 4; }
  long long ImpliedTable() const {
    if (Layout() == kCore) return bitCount_ <= 8 ? 1ll << bitCount_ : 0;
    if (bitCount_ <= 8) return coloursUsed_ ? (long long)coloursUsed_ : 1ll << bitCount_;
    return coloursUsed_;
  }
  // A count that does not fit (a negative stride) is as many as the limit allows.
  size_t GeneratedBytes() const {
    const long long n = pixelBytes_ >= 0 ? pixelBytes_ : sizeField_ ? (long long)sizeField_ : StrideOf(width_) * Rows();
    return n < 0 || (unsigned long long)n > pixelLimit_ ? pixelLimit_ : size_t(n);
  }
  Bytes GeneratedPixels() const {
    Bytes p(GeneratedBytes(), 0xCC);
    if (fill_ == kRamp) {
      for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + 3);
    } else if (fill_ == kRandom) {
      std::mt19937 rng(seed_);
      const size_t used = (size_t(width_) * bitCount_ + 7) / 8;
      for (int y = 0; y < Rows(); ++y) {
        const size_t start = size_t(y) * size_t(Stride());
        for (size_t i = 0; i < used && start + i < p.size(); ++i) p[start + i] = uint8_t(rng());
      }
    }
    return p;
  }

  uint32_t headerSize_ = kInfo;
  uint32_t bitCount_;
  int32_t width_;
  int32_t height_;
  uint32_t planes_ = 1;
  uint32_t compression_ = BI_RGB;
  uint32_t sizeField_ = 0;
  uint32_t coloursUsed_ = 0;
  bool coloursUsedSet_ = false;
  bool topDown_ = false;
  std::vector<uint32_t> masks_;
  std::vector<uint32_t> palette_;
  long long tableEntries_ = -1;
  PixelFill fill_ = kBlank;
  uint32_t seed_ = 0;
  long long pixelBytes_ = -1;
  size_t pixelLimit_ = size_t(1) << 28;
  Bytes pixels_;
  bool pixelsGiven_ = false;
};

// Bytes in a new movable global block (the caller frees it).
inline HGLOBAL ToGlobal(const Bytes& bytes) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (g && !bytes.empty()) {
    memcpy(GlobalLock(g), bytes.data(), bytes.size());
    GlobalUnlock(g);
  }
  return g;
}
inline HGLOBAL PictureBuilder::Global() const { return ToGlobal(Packed()); }

// The bytes of a global block (none for a null or unlockable one).
inline Bytes GlobalBytes(HGLOBAL g) {
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(g));
  Bytes v;
  if (p) v.assign(p, p + GlobalSize(g));
  if (p) GlobalUnlock(g);
  return v;
}

// Reads an uncompressed packed DIB with a 40- or 108-byte header (as the module makes
// them) by pixel value.
struct DibView {
  explicit DibView(Bytes b) : bytes(std::move(b)) {}
  uint32_t HeaderSize() const { return Get32(&bytes[0]); }
  int Width() const { return int(Get32(&bytes[4])); }
  int Height() const { int h = int(Get32(&bytes[8])); return h < 0 ? -h : h; }
  bool TopDown() const { return int(Get32(&bytes[8])) < 0; }
  int BitCount() const { return int(Get16(&bytes[14])); }
  uint32_t ColoursUsed() const { return Get32(&bytes[32]); }
  size_t TableEntries() const {
    const uint32_t used = ColoursUsed();
    return BitCount() <= 8 ? (used ? used : 1u << BitCount()) : used;
  }
  size_t HeaderBlock() const {
    const bool maskBytes = HeaderSize() == 40 && Get32(&bytes[16]) == BI_BITFIELDS;
    return HeaderSize() + (maskBytes ? 12 : 0) + 4 * TableEntries();
  }
  int Stride() const { return (Width() * BitCount() + 31) / 32 * 4; }
  // Colour table entry i as 0xRRGGBB.
  uint32_t Colour(size_t i) const {
    const uint8_t* e = &bytes[HeaderBlock() - 4 * TableEntries() + 4 * i];
    return e[0] | e[1] << 8 | e[2] << 16;
  }
  const uint8_t* Row(int y) const {
    const int stored = TopDown() ? y : Height() - 1 - y;
    return &bytes[HeaderBlock() + size_t(stored) * size_t(Stride())];
  }
  uint32_t Pixel(int x, int y) const { return PixelOfRow(Row(y), BitCount(), x); }
  Bytes bytes;
};

}  // namespace tbxtest

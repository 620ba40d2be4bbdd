// Tiny pictures for image-library tests: a PictureBuilder makes a packed DIB (header
// block, then pixel array) of a chosen header kind, format, size and orientation, with
// every byte pre-filled with 0xCC so that stray writes and changed padding show up.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "image/dib.h"
#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"
#include "support/libinfo.h"

namespace imagetest {

enum HeaderKind { kCore = 12, kInfo = 40, kV4 = 108 };

inline void PutDword(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(&v[at], &x, 4); }
inline void PutWord(std::vector<uint8_t>& v, size_t at, uint16_t x) { memcpy(&v[at], &x, 2); }
inline uint32_t GetDword(const uint8_t* p) {
  uint32_t x;
  memcpy(&x, p, 4);
  return x;
}

class PictureBuilder {
 public:
  PictureBuilder(HeaderKind kind, int bitCount, int width, int height)
      : kind_(kind), bitCount_(bitCount), width_(width), height_(height) {}

  PictureBuilder& Compression(uint32_t c) { compression_ = c; return *this; }
  PictureBuilder& Masks(uint32_t r, uint32_t g, uint32_t b) {
    masks_ = {r, g, b};
    compression_ = BI_BITFIELDS;
    return *this;
  }
  PictureBuilder& ColoursUsed(uint32_t n) { clrUsed_ = n; return *this; }
  PictureBuilder& TopDown(bool topDown = true) { topDown_ = topDown; return *this; }
  PictureBuilder& ImageSizeField(uint32_t n) { sizeField_ = n; sizeFieldSet_ = true; return *this; }
  PictureBuilder& Planes(int planes) { planes_ = planes; return *this; }
  // Random pixel bytes (the padding keeps 0xCC).
  PictureBuilder& Random(uint32_t seed) { seed_ = seed; random_ = true; return *this; }

  int Stride() const { return ((width_ * bitCount_ + 31) / 32) * 4; }
  int Rows() const { return height_ < 0 ? -height_ : height_; }
  size_t RowBytes() const { return (size_t)Stride() * Rows(); }
  // The pixel array: as long as the image-size field says when it is set, else the rows.
  size_t PixelBytes() const { return sizeFieldSet_ ? sizeField_ : RowBytes(); }

  // Number of colour-table entries the header block carries.
  uint32_t TableEntries() const {
    if (kind_ == kCore) return bitCount_ <= 8 ? 1u << bitCount_ : 0;
    if (bitCount_ <= 8) return clrUsed_ ? clrUsed_ : 1u << bitCount_;
    return clrUsed_;
  }
  size_t MaskBytes() const { return kind_ == kInfo && compression_ == BI_BITFIELDS ? 12 : 0; }
  size_t HeaderBytes() const { return (size_t)kind_ + MaskBytes() + TableEntries() * (kind_ == kCore ? 3 : 4); }

  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> v(HeaderBytes() + PixelBytes(), 0xCC);
    if (kind_ == kCore) {
      PutDword(v, 0, 12);
      PutWord(v, 4, (uint16_t)width_);
      PutWord(v, 6, (uint16_t)height_);
      PutWord(v, 8, (uint16_t)planes_);
      PutWord(v, 10, (uint16_t)bitCount_);
    } else {
      memset(v.data(), 0, kind_);
      PutDword(v, 0, kind_);
      PutDword(v, 4, (uint32_t)width_);
      PutDword(v, 8, (uint32_t)(topDown_ ? -Rows() : Rows()));
      PutWord(v, 12, (uint16_t)planes_);
      PutWord(v, 14, (uint16_t)bitCount_);
      PutDword(v, 16, compression_);
      PutDword(v, 20, sizeFieldSet_ ? sizeField_ : 0);
      PutDword(v, 32, clrUsed_);
      if (compression_ == BI_BITFIELDS) {
        for (int i = 0; i < 3; ++i) PutDword(v, 40 + 4 * i, masks_[i]);
      }
    }
    // Colour table: entry i is (i, 255 - i, i * 7, 0) as blue, green, red, reserved.
    size_t table = (size_t)kind_ + MaskBytes();
    size_t entry = kind_ == kCore ? 3 : 4;
    for (uint32_t i = 0; i < TableEntries(); ++i) {
      uint8_t* e = &v[table + i * entry];
      e[0] = (uint8_t)i;
      e[1] = (uint8_t)(255 - i);
      e[2] = (uint8_t)(i * 7);
      if (entry == 4) e[3] = 0;
    }
    if (random_) {
      std::mt19937 rng(seed_);
      size_t used = ((size_t)width_ * bitCount_ + 7) / 8;
      for (int y = 0; y < Rows(); ++y) {
        size_t start = HeaderBytes() + (size_t)y * Stride();
        for (size_t i = 0; i < used && start + i < v.size(); ++i) v[start + i] = (uint8_t)rng();
      }
    }
    return v;
  }

  // The packed DIB in a new movable global block (the caller frees it).
  HGLOBAL Global() const { return ToGlobal(Packed()); }

  static HGLOBAL ToGlobal(const std::vector<uint8_t>& bytes) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    void* p = GlobalLock(g);
    memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(g);
    return g;
  }

 private:
  HeaderKind kind_;
  int bitCount_;
  int width_;
  int height_;
  int planes_ = 1;
  uint32_t compression_ = BI_RGB;
  uint32_t clrUsed_ = 0;
  uint32_t sizeField_ = 0;
  bool sizeFieldSet_ = false;
  bool topDown_ = false;
  bool random_ = false;
  uint32_t seed_ = 0;
  std::vector<uint32_t> masks_ = {0, 0, 0};
};

inline std::vector<uint8_t> GlobalBytes(HGLOBAL g) {
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(g));
  std::vector<uint8_t> v(p, p + GlobalSize(g));
  GlobalUnlock(g);
  return v;
}

// A copy of bytes on the module heap, as the image library's blocks are.
inline void* HeapCopy(const void* data, size_t bytes) {
  void* p = ModuleAlloc(bytes);
  memcpy(p, data, bytes);
  return p;
}

inline UtilHeapStats ModuleHeapStats() {
  UtilHeapStats s = {};
  UtilTestHeapStatsA(LibInfo.ModuleFileName(), "MainHeap", &s);
  return s;
}

// Every test ends with the module heap's live blocks back where they started.
class HeapCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = ModuleHeapStats().liveBlocks; }
  void TearDown() override { EXPECT_EQ(ModuleHeapStats().liveBlocks, before_) << "module heap blocks leaked"; }

 private:
  DWORD before_ = 0;
};

template <class P>
class HeapCheckedParamTest : public ::testing::TestWithParam<P> {
 protected:
  void SetUp() override { before_ = ModuleHeapStats().liveBlocks; }
  void TearDown() override { EXPECT_EQ(ModuleHeapStats().liveBlocks, before_) << "module heap blocks leaked"; }

 private:
  DWORD before_ = 0;
};

}  // namespace imagetest

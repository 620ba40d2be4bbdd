// FillWhereMaskIsZero against its per-pixel rule (where mask.PixelAt(x, y) is 0,
// SetPixelAt(x, y, value)) on many small random pictures and masks: every format, both
// orientations, masks smaller and larger than the picture, 1-bit masks of long runs and
// of scattered bits, masks of other formats, and a mask sharing the picture's pixels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/dib.h"
#include "tests/common/picture_builder.h"

namespace {

using tbxtest::PictureBuilder;

struct Format {
  int bitCount;
  uint32_t compression;
  uint32_t masks[3];
};
const Format kFormats[] = {
    {1, BI_RGB, {}},        {2, BI_RGB, {}},        {4, BI_RGB, {}},
    {8, BI_RGB, {}},        {8, BI_RLE8, {}},       {16, BI_RGB, {}},
    {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},   {16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}},
    {24, BI_RGB, {}},       {32, BI_RGB, {}},       {32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}},
};

std::vector<uint8_t> Header(const Format& f, int width, int height, bool topDown) {
  PictureBuilder b(f.bitCount, width, height);
  if (f.compression == BI_BITFIELDS) b.Masks(f.masks[0], f.masks[1], f.masks[2]);
  else b.Compression(f.compression);
  if (f.compression == BI_RLE8) b.ImageSizeField(uint32_t(b.Stride() * height));
  b.TopDown(topDown);
  return b.Packed();
}

// The rule itself, one pixel at a time.
void FillPerPixel(KImage& image, const KDIB& mask, DWORD value) {
  for (LONG y = 0; y < image.height; ++y)
    for (LONG x = 0; x < image.width; ++x)
      if (mask.PixelAt(x, y) == 0) image.SetPixelAt(x, y, value);
}

// Random mask bits: runs of random length (whole zero and one bytes appear), or
// scattered bits.
void RandomBits(std::mt19937& rng, std::vector<uint8_t>& bytes, size_t from, bool runs) {
  bool bit = rng() & 1;
  for (size_t i = from; i < bytes.size(); ++i) {
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k) {
      if (runs ? rng() % 13 == 0 : (rng() & 1) != 0) bit = !bit;
      b = uint8_t(b << 1 | (bit ? 1 : 0));
    }
    bytes[i] = b;
  }
}

TEST(MaskFillSpans, SameAsThePerPixelRuleOnRandomPicturesAndMasks) {
  std::mt19937 rng(20261222);
  for (int trial = 0; trial < 3000; ++trial) {
    const Format& f = kFormats[rng() % (sizeof kFormats / sizeof kFormats[0])];
    const int width = 1 + int(rng() % 70), height = 1 + int(rng() % 7);
    const std::vector<uint8_t> header = Header(f, width, height, rng() & 1);
    const size_t headerBytes = KDIB::HeaderBlockSize(header.data());
    const size_t stride = size_t((width * f.bitCount + 31) / 32 * 4);
    std::vector<uint8_t> pixels(stride * size_t(height));
    for (uint8_t& b : pixels) b = uint8_t(rng());

    // Mostly 1-bit masks, of the picture's size or a few pixels off; sometimes 8 bits.
    const bool oneBit = rng() % 8 != 0;
    const Format maskFormat = {oneBit ? 1 : 8, BI_RGB, {}};
    const int maskWidth = rng() % 3 == 0 ? 1 + int(rng() % 80) : width;
    const int maskHeight = rng() % 3 == 0 ? 1 + int(rng() % 9) : height;
    std::vector<uint8_t> maskPacked = Header(maskFormat, maskWidth, maskHeight, rng() & 1);
    const size_t maskHeaderBytes = KDIB::HeaderBlockSize(maskPacked.data());
    RandomBits(rng, maskPacked, maskHeaderBytes, rng() & 1);
    if (!oneBit) {
      for (size_t i = maskHeaderBytes; i < maskPacked.size(); ++i) maskPacked[i] = uint8_t(rng() % 3 ? 0 : rng());
    }
    const DWORD value = rng();

    KImage fast, slow;
    std::vector<uint8_t> fastPixels = pixels, slowPixels = pixels;
    ASSERT_TRUE(fast.Attach(header.data(), fastPixels.data(), 0));
    ASSERT_TRUE(slow.Attach(header.data(), slowPixels.data(), 0));
    ASSERT_EQ(KDIB::HeaderBlockSize(fast.header), headerBytes);
    KDIB mask;
    ASSERT_TRUE(mask.Attach(maskPacked.data(), maskPacked.data() + maskHeaderBytes, 0));
    fast.FillWhereMaskIsZero(mask, value);
    FillPerPixel(slow, mask, value);
    ASSERT_EQ(fastPixels, slowPixels) << "trial " << trial << ": " << f.bitCount << " bits, compression "
                                      << f.compression << ", " << width << "x" << height << ", mask "
                                      << maskFormat.bitCount << " bits " << maskWidth << "x" << maskHeight;
  }
}

TEST(MaskFillSpans, MaskSharingThePicturesPixels) {
  std::mt19937 rng(7);
  const Format oneBit = {1, BI_RGB, {}};
  for (int trial = 0; trial < 200; ++trial) {
    const int width = 1 + int(rng() % 70), height = 1 + int(rng() % 5);
    const std::vector<uint8_t> header = Header(oneBit, width, height, false);
    std::vector<uint8_t> fastPixels(size_t((width + 31) / 32 * 4) * size_t(height));
    for (uint8_t& b : fastPixels) b = uint8_t(rng());
    std::vector<uint8_t> slowPixels = fastPixels;
    // The mask reads the same bytes one row lower: writes change what later rows read.
    const std::vector<uint8_t> maskHeader = Header(oneBit, width, height - 1 > 0 ? height - 1 : 1, false);
    const size_t stride = size_t((width + 31) / 32 * 4);
    KImage fast, slow;
    KDIB fastMask, slowMask;
    ASSERT_TRUE(fast.Attach(header.data(), fastPixels.data(), 0));
    ASSERT_TRUE(slow.Attach(header.data(), slowPixels.data(), 0));
    ASSERT_TRUE(fastMask.Attach(maskHeader.data(), fastPixels.data() + (height > 1 ? stride : 0), 0));
    ASSERT_TRUE(slowMask.Attach(maskHeader.data(), slowPixels.data() + (height > 1 ? stride : 0), 0));
    const DWORD value = rng();
    fast.FillWhereMaskIsZero(fastMask, value);
    FillPerPixel(slow, slowMask, value);
    ASSERT_EQ(fastPixels, slowPixels) << "trial " << trial;
  }
}

}  // namespace

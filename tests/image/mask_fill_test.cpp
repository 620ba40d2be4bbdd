// FillWhereMaskIsZero against its per-pixel rule (where mask.PixelAt(x, y) is 0,
// SetPixelAt(x, y, value)) on many small random pictures and masks: every format, both
// orientations, masks smaller and larger than the picture, 1-bit masks of long runs and
// of scattered bits, masks of other formats, and a mask sharing the picture's pixels; at
// every SIMD level. The copy into the result block fused with the fill against the copy
// followed by the fill, and the byte scans of the mask's runs against the plain one.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/kernels/mask_runs.h"
#include "tests/common/heap_balance.h"
#include "tests/common/picture_builder.h"
#include "tests/image/simd_levels.h"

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

class MaskFillSpans : public tbxtest::HeapBalancedTest {};

TEST_F(MaskFillSpans, SameAsThePerPixelRuleOnRandomPicturesAndMasks) {
  imagetest::AtEverySimdLevel([] {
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
  });
}

TEST_F(MaskFillSpans, MaskSharingThePicturesPixels) {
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

// The fused pass gives the bytes of CopyIntoResultBlock then FillWhereMaskIsZero, handed
// over with the 8-bit table completed as a result is: every format (those without pixel
// access come out as copied), random row padding and bytes past the rows, masks of the
// picture's size (the pass BMPMask makes) and others, an 8-bit mask; the viewed block is
// left as it was.
TEST_F(MaskFillSpans, FusedCopyGivesTheBytesOfCopyThenFill) {
  imagetest::AtEverySimdLevel([] {
    std::mt19937 rng(20261225);
    for (int trial = 0; trial < 1500; ++trial) {
      const Format& f = kFormats[rng() % (sizeof kFormats / sizeof kFormats[0])];
      const int width = 1 + int(rng() % 90), height = 1 + int(rng() % 6);
      PictureBuilder b(f.bitCount, width, height);
      if (f.compression == BI_BITFIELDS) b.Masks(f.masks[0], f.masks[1], f.masks[2]);
      else b.Compression(f.compression);
      if (f.bitCount == 8 && rng() % 2) b.ColoursUsed(1 + rng() % 200);
      b.TopDown(rng() & 1);
      const uint32_t extra = rng() % 3 == 0 ? 1 + rng() % 9 : 0;  // bytes past the rows
      if (extra || f.compression == BI_RLE8) b.ImageSizeField(uint32_t(b.Stride() * height) + extra);
      std::vector<uint8_t> packed = b.Packed();
      const size_t headerBytes = KDIB::HeaderBlockSize(packed.data());
      packed.resize(headerBytes + size_t(b.Stride() * height) + extra);
      for (size_t i = headerBytes; i < packed.size(); ++i) packed[i] = uint8_t(rng());

      const bool oneBit = rng() % 8 != 0;
      const bool sameSize = rng() % 3 != 0;
      const int maskWidth = sameSize ? width : 1 + int(rng() % 100);
      const int maskHeight = sameSize ? height : 1 + int(rng() % 8);
      const Format maskFormat = {oneBit ? 1 : 8, BI_RGB, {}};
      std::vector<uint8_t> maskPacked = Header(maskFormat, maskWidth, maskHeight, rng() & 1);
      const size_t maskHeaderBytes = KDIB::HeaderBlockSize(maskPacked.data());
      RandomBits(rng, maskPacked, maskHeaderBytes, rng() % 4 != 0);
      KDIB mask;
      ASSERT_TRUE(mask.Attach(maskPacked.data(), maskPacked.data() + maskHeaderBytes, 0));
      const DWORD value = rng() % 2 ? 0xFFFFFF : rng();

      HGLOBAL in = tbxtest::ToGlobal(packed);
      std::vector<uint8_t> results[2];
      for (int fused = 0; fused < 2; ++fused) {
        KImage image;
        ASSERT_TRUE(image.ViewPackedInGlobal(in));
        if (fused) {
          ASSERT_TRUE(image.CopyIntoResultBlockFillingWhereMaskIsZero(mask, value));
        } else {
          ASSERT_TRUE(image.CopyIntoResultBlock());
          image.FillWhereMaskIsZero(mask, value);
        }
        ASSERT_TRUE(image.HoldsResultBlock());
        ASSERT_TRUE(image.CompleteColourTable());
        HGLOBAL out = image.HandOverResultBlock();
        ASSERT_NE(out, nullptr);
        results[fused] = tbxtest::GlobalBytes(out);
        GlobalFree(out);
      }
      const std::vector<uint8_t> after = tbxtest::GlobalBytes(in);
      GlobalFree(in);
      const std::string what = "trial " + std::to_string(trial) + ": " + std::to_string(f.bitCount) +
                               " bits, compression " + std::to_string(f.compression) + ", " + std::to_string(width) +
                               "x" + std::to_string(height) + ", mask " + std::to_string(maskFormat.bitCount) +
                               " bits " + std::to_string(maskWidth) + "x" + std::to_string(maskHeight);
      ASSERT_EQ(results[1], results[0]) << what;
      // The viewed block: its image-size field filled in where it was 0, nothing else.
      std::vector<uint8_t> expected = packed;
      if (tbxtest::Get32(expected.data() + 20) == 0) memcpy(&expected[20], &after[20], 4);
      ASSERT_EQ(after, expected) << what;
    }
  });
}

// A picture already moved into its result block is filled where it is.
TEST_F(MaskFillSpans, FusedCopyOfAPictureInItsResultBlockFillsInPlace) {
  std::vector<uint8_t> packed = PictureBuilder(24, 20, 3).Random(3).Packed();
  std::vector<uint8_t> maskPacked = Header({1, BI_RGB, {}}, 20, 3, false);
  std::mt19937 rng(5);
  RandomBits(rng, maskPacked, KDIB::HeaderBlockSize(maskPacked.data()), true);
  KDIB mask;
  ASSERT_TRUE(mask.Attach(maskPacked.data(), maskPacked.data() + KDIB::HeaderBlockSize(maskPacked.data()), 0));
  HGLOBAL in = tbxtest::ToGlobal(packed);
  KImage moved, reference;
  ASSERT_TRUE(moved.ViewPackedInGlobal(in));
  ASSERT_TRUE(reference.ViewPackedInGlobal(in));
  ASSERT_TRUE(moved.CopyIntoResultBlock());
  ASSERT_TRUE(reference.CopyIntoResultBlock());
  BYTE* const block = moved.bits;
  ASSERT_TRUE(moved.CopyIntoResultBlockFillingWhereMaskIsZero(mask, 0xFFFFFF));
  reference.FillWhereMaskIsZero(mask, 0xFFFFFF);
  EXPECT_EQ(moved.bits, block);
  EXPECT_EQ(memcmp(moved.bits, reference.bits, size_t(moved.imageSize)), 0);
  GlobalFree(in);
}

// Every scan variant the processor runs against the plain one: all starts and ends over
// bytes of long runs of 0x00 and 0xFF with odd bytes between them, for both run values.
TEST_F(MaskFillSpans, ByteScanVariantsFindWhatThePlainOneFinds) {
  std::mt19937 rng(16);
  std::vector<uint8_t> bytes(200);
  for (size_t i = 0; i < bytes.size();) {
    const size_t run = 1 + rng() % 70;
    const uint8_t b = rng() % 5 == 0 ? uint8_t(rng()) : rng() % 2 ? 0xFF : 0x00;
    for (size_t k = 0; k < run && i < bytes.size(); ++k, ++i) bytes[i] = b;
  }
  const kernels::SkipBytes plain = kernels::kMaskSkipVariants[0].function;
  for (int v = 1; v < kernels::kMaskSkipVariantCount; ++v) {
    const SimdVariant<kernels::SkipBytes>& variant = kernels::kMaskSkipVariants[v];
    if (variant.level > StartSimdLevel()) {
      printf("[ SKIPPED  ] mask byte scan at %s: the processor or TBX_SIMD allows only %s\n",
             SimdLevelName(variant.level), SimdLevelName(StartSimdLevel()));
      continue;
    }
    for (uint8_t full : {uint8_t(0x00), uint8_t(0xFF)}) {
      for (size_t from = 0; from <= bytes.size(); ++from) {
        for (size_t end = from; end <= bytes.size(); ++end) {
          // A copy of exactly [from, end) in its own block shows a read outside it.
          std::vector<uint8_t> part(bytes.begin() + long(from), bytes.begin() + long(end));
          ASSERT_EQ(variant.function(part.data(), 0, part.size(), full), plain(part.data(), 0, part.size(), full))
              << SimdLevelName(variant.level) << ", bytes " << from << " to " << end << ", run of " << int(full);
          ASSERT_EQ(variant.function(bytes.data(), from, end, full), plain(bytes.data(), from, end, full))
              << SimdLevelName(variant.level) << ", bytes " << from << " to " << end << ", run of " << int(full);
        }
      }
    }
  }
}

}  // namespace

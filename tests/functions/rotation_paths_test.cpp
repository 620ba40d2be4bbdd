// The fast sampling of the rotation engine against the plain loops it stands for: 24-bit
// pictures against the 16.16 loop (entries truncated to 16.16, every row stepped from its
// left end with one range test per pixel), the other whole-byte formats (8-bit palette,
// 16-bit 555 and 565, 32-bit) against the per-pixel path's single-precision mapping with a
// range test per pixel. The quarter turns come first: their inverse mappings reduce to a
// transpose with single-precision factors a little off 1, whose truncation the copy in
// blocks must repeat pixel for pixel.
// Each comparison runs at every SIMD level the processor offers (tests/image/simd_levels.h),
// which between them pick every variant of the copying kernels; the variants above the
// level module start chose are named as skipped. Pixels are held in blocks of exactly
// their size, so that the address sanitizer sees a kernel reading or writing past them.
// Each comparison runs twice: without a background (the fast path touches only the pixels
// it samples) and with one, which the fast path paints around each row's run and the
// plain loops sample over, painted everywhere first.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "functions/rotation_background.h"
#include "functions/rotation_engine.h"
#include "functions/rotation_kernels.h"
#include "tests/functions/rotation_reference.h"
#include "image/dib.h"
#include "tests/common/picture_builder.h"
#include "tests/image/heap_checked.h"
#include "tests/image/simd_levels.h"

namespace {

using imagetest::HeapCheckedTest;
using tbxtest::PictureBuilder;

AffineMatrix Turn(float degrees) {
  AffineMatrix m;
  m.SetIdentity();
  m.Rotate(degrees, 0.0f, 0.0f);
  return m;
}

// A picture whose pixels stay in pixels, sized to them exactly.
void Load(KImage& image, const PictureBuilder& b, std::vector<uint8_t>& pixels) {
  const std::vector<uint8_t> packed = b.Packed();
  pixels.assign(packed.begin() + std::ptrdiff_t(b.HeaderBytes()), packed.end());
  ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
}

void ReportSkippedVariants() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  for (int i = 0; i < rotation_kernels::kRotationVariantCount; ++i) {
    const SimdVariant<const rotation_kernels::RotationKernels*>& v = rotation_kernels::kRotationVariants[i];
    if (v.level > StartSimdLevel()) {
      std::printf("[ SKIPPED  ] rotation kernels %s: the processor or TBX_SIMD allows only %s\n", v.function->name,
                  SimdLevelName(StartSimdLevel()));
    }
  }
}

// The formats of the fast paths: bit count and, for 565, its masks.
struct Format {
  int bitCount;
  bool masks565;
};
const Format kFormats[] = {{8, false}, {16, false}, {16, true}, {24, false}, {32, false}};

PictureBuilder Picture(const Format& f, LONG w, LONG h) {
  PictureBuilder b(f.bitCount, w, h);
  if (f.masks565) b.Masks(0xF800, 0x07E0, 0x001F);
  return b;
}

std::string NameOf(const Format& f) { return std::to_string(f.bitCount) + (f.masks565 ? "-bit 565" : "-bit"); }

// The output header of the format, as the engine makes it.
KBitmapInfo InfoOf(const Format& f, LONG w, LONG h) {
  KBitmapInfo info;
  MakeBitmapInfo(&info, w, h, WORD(f.bitCount), f.masks565 ? BI_BITFIELDS : BI_RGB);
  if (f.masks565) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    memcpy(info.Masks(), masks, sizeof masks);
  }
  return info;
}

class RotationPaths : public HeapCheckedTest {
 protected:
  // Both on outputs of 0xCC bytes (padding included), from one random source.
  void SetUp() override {
    HeapCheckedTest::SetUp();
    ReportSkippedVariants();
  }

  void Compare(LONG w, LONG h, float degrees, bool topDown, uint32_t seed, bool quarter) {
    for (const Format& f : kFormats) {
      Compare(f, w, h, degrees, topDown, seed, quarter);
      if (HasFatalFailure()) return;
    }
  }

  void Compare(const Format& f, LONG w, LONG h, float degrees, bool topDown, uint32_t seed, bool quarter) {
    RotationFrame frame;
    ASSERT_TRUE(FrameOf(Turn(degrees), w, h, &frame));
    if (frame.width == 0 || frame.height == 0) return;
    ParallelogramMap map;
    map.Build(frame.p0, frame.p1, frame.p2, w, h);
    if (quarter) {
      // The mapping is the transpose the quarter-turn copy serves.
      ASSERT_TRUE(map.valid);
      ASSERT_EQ(map.inverse.m11, 0.0f) << degrees;
      ASSERT_EQ(map.inverse.m22, 0.0f) << degrees;
    }
    KImage source;
    std::vector<uint8_t> sourcePixels;
    Load(source, Picture(f, w, h).TopDown(topDown).Random(seed), sourcePixels);
    RotationBackground background;
    ASSERT_TRUE(background.Paint(InfoOf(f, frame.width, frame.height), 0x00336699));
    const RotationBackground* const backgrounds[] = {nullptr, &background};
    for (const RotationBackground* painted : backgrounds) {
      KImage fast, plain;
      std::vector<uint8_t> fastPixels, plainPixels;
      Load(fast, Picture(f, frame.width, frame.height), fastPixels);
      Load(plain, Picture(f, frame.width, frame.height), plainPixels);
      ASSERT_EQ(source.format, fast.format);
      if (painted) painted->Fill(plain);
      if (f.bitCount == 24) {
        ASSERT_TRUE(SampleFixed24(source, fast, map, painted));
        SteppedFixed24(source, plain, map);
      } else {
        ASSERT_TRUE(SampleMapped(source, fast, map, painted));
        SamplePerPixel(source, plain, map);
      }
      ASSERT_EQ(memcmp(fast.bits, plain.bits, (size_t)fast.imageSize), 0)
          << NameOf(f) << " " << w << "x" << h << " at " << degrees << (topDown ? " top-down" : " bottom-up") << ", "
          << rotation_kernels::Rotation().name << " kernels" << (painted ? ", background painted" : "");
    }
  }
};

TEST_F(RotationPaths, QuarterTurnsOfSmallPicturesMatchThePlainLoops) {
  imagetest::AtEverySimdLevel([&] {
    uint32_t seed = 1;
    for (float degrees : {90.0f, -90.0f, 270.0f, -270.0f, 450.0f, 810.0f, -630.0f}) {
      for (LONG h = 1; h <= 9; ++h)
        for (LONG w = 1; w <= 9; ++w) Compare(w, h, degrees, (w + h) % 2 == 0, seed++, true);
    }
  });
}

// Tall sources give outputs of several column blocks; widths 41 and 100 are where the
// single-precision factors come out below 1.
TEST_F(RotationPaths, QuarterTurnsOfLargerPicturesMatchThePlainLoops) {
  imagetest::AtEverySimdLevel([&] {
    uint32_t seed = 100;
    const LONG sizes[][2] = {{41, 300}, {100, 257}, {129, 130}, {300, 41}, {4, 1000}, {640, 480}};
    for (const auto& size : sizes) {
      for (float degrees : {90.0f, 270.0f}) {
        Compare(size[0], size[1], degrees, false, seed++, true);
        Compare(size[0], size[1], degrees, true, seed++, true);
      }
    }
  });
}

// Angles next to the quarter turns, and any others, go through the row runs; the larger
// pictures give runs of many gather steps across tiles, rows of 4 and 16 bytes ending at
// the end of the pixels, and runs through the last source column at either end.
TEST_F(RotationPaths, OtherAnglesMatchThePlainLoops) {
  imagetest::AtEverySimdLevel([&] {
    std::mt19937 random(5);
    const float angles[] = {89.999f, 90.001f, 269.99f, 0.0f, 180.0f, 30.0f, 45.0f};
    uint32_t seed = 200;
    for (float degrees : angles) Compare(37, 23, degrees, false, seed++, false);
    const LONG sizes[][2] = {{300, 200}, {257, 3}, {4, 300}, {16, 97}};
    for (const auto& size : sizes) {
      for (float degrees : {30.0f, -17.0f, 123.0f, 0.0f, 180.0f}) {
        Compare(size[0], size[1], degrees, false, seed++, false);
        Compare(size[0], size[1], degrees, true, seed++, false);
      }
    }
    for (int i = 0; i < 100; ++i) {
      const float degrees = std::uniform_real_distribution<float>(-400.0f, 400.0f)(random);
      Compare(1 + LONG(random() % 60), 1 + LONG(random() % 60), degrees, random() & 1, seed++, false);
    }
  });
}

}  // namespace

// EmbossPicture against its three steps run one after the other (the plain transform,
// ApplyFilter, SetPixelAt on the frame) on many random small pictures of every format,
// every light direction, pictures of several bands, and with the work buffer refused; in
// place and into the result block, at every SIMD level.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/colours.h"
#include "image/emboss.h"
#include "image/k33filters.h"
#include "tests/image/format_cases.h"
#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"
#include "tests/image/simd_levels.h"

namespace {

using tbxtest::HeapBalancedTest;
using tbxtest::PictureBuilder;

// The body of BMPEmboss as it is defined, one step after the other.
void PlainEmboss(KImage& picture, LONG angle) {
  const LONG depth = picture.colourDepth;
  if (depth != 8 && depth != 24 && depth != 32) return;
  TransformColors(picture, [](BYTE& r, BYTE& g, BYTE& b) { GrayTransform(r, g, b); });
  picture.ApplyFilter(*EmbossDirections[angle / 45]);
  for (LONG x = 0; x < picture.width; ++x) {
    picture.SetPixelAt(x, 0, 0xFFFFFFFF);
    picture.SetPixelAt(x, picture.height - 1, 0xFFFFFFFF);
  }
  for (LONG y = 0; y < picture.height - 1; ++y) {
    picture.SetPixelAt(0, y, 0xFFFFFFFF);
    picture.SetPixelAt(picture.width - 1, y, 0xFFFFFFFF);
  }
}

const imagetest::FormatCase kFormats[] = {
    {"8 bits", tbxtest::kInfo, 8, {}, 0},
    {"4 bits", tbxtest::kInfo, 4, {}, 0},
    {"565", tbxtest::kInfo, 16, {0xF800, 0x07E0, 0x001F}, 0},
    {"24", tbxtest::kInfo, 24, {}, 0},
    {"24 core", tbxtest::kCore, 24, {}, 0},
    {"24 with a table", tbxtest::kInfo, 24, {}, 2},
    {"32", tbxtest::kInfo, 32, {}, 0},
    {"32 bit fields", tbxtest::kInfo, 32, {0xFF0000, 0xFF00, 0xFF}, 0},
    {"32 108-byte header", tbxtest::kV4, 32, {}, 0},
    {"32 other masks", tbxtest::kInfo, 32, {0xFF, 0xFF00, 0xFF0000}, 0},
};

std::string Describe(const imagetest::FormatCase& f, int width, int height, LONG angle) {
  return std::string(f.name) + " " + std::to_string(width) + "x" + std::to_string(height) + " angle " +
         std::to_string(angle);
}

class EmbossPaths : public HeapBalancedTest {
 protected:
  // At every level, both paths on copies of one random picture in place, and the pass
  // into the result block against the copy into it and the steps there; failNth > 0
  // makes that module-heap allocation from the start of each path fail.
  void Compare(const imagetest::FormatCase& f, int width, int height, bool topDown, LONG angle, uint32_t seed,
               LONG failNth = 0) {
    const std::string what = Describe(f, width, height, angle);
    const std::vector<uint8_t> packed = imagetest::RandomPacked(f, width, height, topDown, seed);
    auto failing = [failNth](auto step) {
      return [failNth, step](KImage& image) {
        if (failNth) FailAllocation(failNth);
        const bool done = step(image);
        FailAllocation(0);
        return done;
      };
    };
    auto plainSteps = failing([angle](KImage& image) {
      PlainEmboss(image, angle);
      return true;
    });
    imagetest::AtEverySimdLevel([&] {
      KImage fast, plain;
      HGLOBAL block = tbxtest::ToGlobal(packed);
      ASSERT_TRUE(fast.LoadPackedFromGlobal(block) && plain.LoadPackedFromGlobal(block)) << what;
      GlobalFree(block);
      failing([angle](KImage& image) {
        EmbossPicture(image, angle);
        return true;
      })(fast);
      plainSteps(plain);
      imagetest::ExpectSameBytes(fast, plain, what);
      imagetest::ExpectFusedAsSteps(packed, failing([angle](KImage& image) { return EmbossIntoResultBlock(image, angle); }),
                                    plainSteps, what + ", into the result block");
    });
  }
  static void FailAllocation(LONG nth) { UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", nth); }
};

TEST_F(EmbossPaths, EveryFormatSmallSizeAndDirectionMatchesTheSteps) {
  uint32_t seed = 1;
  for (const imagetest::FormatCase& f : kFormats) {
    for (int height = 1; height <= 9; ++height) {
      for (int width = 1; width <= 9; ++width) {
        const LONG angle = LONG(45 * ((width + 3 * height) % 8) + (seed % 45));
        Compare(f, width, height, (width + height) % 2 == 1, angle, seed++);
      }
    }
    for (LONG direction = 0; direction < 8; ++direction) {
      for (int width : {17, 31, 32, 33, 34, 35, 48, 50, 66}) {
        Compare(f, width, 5, direction % 2 == 0, 45 * direction, seed++);
      }
    }
  }
}

// Wide rows give bands of a few rows (or one): the rows carried from one band to the
// next must be the original ones.
TEST_F(EmbossPaths, PicturesOfManyBandsMatchTheSteps) {
  uint32_t seed = 100;
  for (const imagetest::FormatCase& f : kFormats) {
    if (f.bitCount != 24 && f.bitCount != 32) continue;
    Compare(f, 2000, 70, false, 0, seed++);
    Compare(f, 2100, 67, true, 135, seed++);
    Compare(f, 70000, 4, false, 270, seed++);
    Compare(f, 40, 700, true, 315, seed++);
  }
}

// With the first allocation refused, both paths go without their work buffer: the
// picture comes back grey and framed, unfiltered.
TEST_F(EmbossPaths, WithoutAWorkBufferBothLeaveTheSamePicture) {
  uint32_t seed = 200;
  for (const imagetest::FormatCase& f : kFormats) {
    for (int width : {3, 4, 40}) Compare(f, width, 5, width == 4, 90, seed++, 1);
  }
}

}  // namespace

// Every variant of the grey row kernels against the grey mapping one pixel at a time: each
// row function against the transform's own row walkers on random rows of many widths
// (with guard bytes around each row), and ConvertToGray against TransformColors with
// GrayTransform on many random small pictures of every format.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "image/colours.h"
#include "image/kernels/grey.h"
#include "support/simd_level.h"
#include "tests/image/format_cases.h"
#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"
#include "tests/image/simd_levels.h"

namespace {

using tbxtest::HeapBalancedTest;
using tbxtest::PictureBuilder;

auto grey = [](BYTE& red, BYTE& green, BYTE& blue) { GrayTransform(red, green, blue); };

// Every variant this build holds that this run may use (the plain one too, which the
// walkers check as well); the ones above the level module start chose are named and
// skipped.
std::vector<const kernels::GreyRows*> Variants() {
  std::vector<const kernels::GreyRows*> variants;
  for (int i = 0; i < kernels::kGreyVariantCount; ++i) {
    const SimdVariant<const kernels::GreyRows*>& v = kernels::kGreyVariants[i];
    if (v.level <= StartSimdLevel()) {
      variants.push_back(v.function);
    } else {
      std::printf("[ SKIPPED  ] grey rows %s: the processor or TBX_SIMD allows only %s\n", v.function->name,
                  SimdLevelName(StartSimdLevel()));
    }
  }
  return variants;
}

// Widths across the lanes' block sizes (8, 16 and 32 pixels) and their remainders.
std::vector<LONG> RowWidths() {
  std::vector<LONG> widths;
  for (LONG w = 0; w <= 100; ++w) widths.push_back(w);
  for (LONG w : {127, 128, 129, 255, 256, 257}) widths.push_back(w);
  return widths;
}

const size_t kGuard = 64;

// Random bytes, with kGuard bytes of 0xCC before and after the row proper.
std::vector<BYTE> GuardedRow(size_t bytes, std::mt19937& random) {
  std::vector<BYTE> v(bytes + 2 * kGuard, 0xCC);
  for (size_t i = 0; i < bytes; ++i) v[kGuard + i] = BYTE(random());
  return v;
}

// Each row mapped in place and into another row: the bytes the transform's walker gives
// in place, the source left as it was when it is another row.
TEST(GreyRows, MappedRowsMatchTheTransformPixelByPixel) {
  using Map = void (*kernels::GreyRows::*)(const BYTE*, BYTE*, LONG);
  struct Kind {
    const char* name;
    LONG bytes;
    Map fast;
    void (*plain)(BYTE*, LONG, decltype(grey)&);
  } kinds[] = {
      {"24", 3, &kernels::GreyRows::map24, &colour_rows::RowBytes<3, decltype(grey)>},
      {"32", 4, &kernels::GreyRows::map32, &colour_rows::RowBytes<4, decltype(grey)>},
      {"555", 2, &kernels::GreyRows::map555, &colour_rows::Row16<false, decltype(grey)>},
      {"565", 2, &kernels::GreyRows::map565, &colour_rows::Row16<true, decltype(grey)>},
  };
  std::mt19937 random(7);
  for (const kernels::GreyRows* v : Variants()) {
    for (const Kind& k : kinds) {
      for (LONG width : RowWidths()) {
        for (int repeat = 0; repeat < 4; ++repeat) {
          const size_t bytes = size_t(width) * k.bytes;
          const std::vector<BYTE> source = GuardedRow(bytes, random);
          std::vector<BYTE> plain = source, inPlace = source, src = source, dst = GuardedRow(bytes, random);
          k.plain(plain.data() + kGuard, width, grey);
          (v->*k.fast)(inPlace.data() + kGuard, inPlace.data() + kGuard, width);
          ASSERT_EQ(inPlace, plain) << v->name << " " << k.name << " in place, width " << width;
          (v->*k.fast)(src.data() + kGuard, dst.data() + kGuard, width);
          ASSERT_EQ(dst, plain) << v->name << " " << k.name << " into another row, width " << width;
          ASSERT_EQ(src, source) << v->name << " " << k.name << " source written, width " << width;
        }
      }
    }
  }
}

TEST(GreyRows, ExtremeChannelValues) {
  // Every combination of 0, 1, 127, 128, 254 and 255 in the three channels, laid out in
  // rows long enough for the lanes.
  const BYTE values[] = {0, 1, 127, 128, 254, 255};
  std::vector<BYTE> row24, row32;
  for (BYTE r : values)
    for (BYTE g : values)
      for (BYTE b : values) {
        row24.insert(row24.end(), {b, g, r});
        row32.insert(row32.end(), {b, g, r, BYTE(r ^ g)});
      }
  const LONG width = LONG(row24.size() / 3);
  // Every 16-bit value.
  std::vector<BYTE> words;
  for (unsigned v = 0; v < 0x10000; ++v) words.insert(words.end(), {BYTE(v), BYTE(v >> 8)});
  for (const kernels::GreyRows* v : Variants()) {
    std::vector<BYTE> fast = row24, plain = row24;
    v->map24(fast.data(), fast.data(), width);
    colour_rows::RowBytes<3>(plain.data(), width, grey);
    EXPECT_EQ(fast, plain) << v->name;
    fast = plain = row32;
    v->map32(fast.data(), fast.data(), width);
    colour_rows::RowBytes<4>(plain.data(), width, grey);
    EXPECT_EQ(fast, plain) << v->name;
    for (bool is565 : {false, true}) {
      fast = plain = words;
      (is565 ? v->map565 : v->map555)(fast.data(), fast.data(), 0x10000);
      (is565 ? colour_rows::Row16<true, decltype(grey)> : colour_rows::Row16<false, decltype(grey)>)(plain.data(), 0x10000, grey);
      EXPECT_EQ(fast, plain) << v->name << (is565 ? " 565" : " 555");
    }
  }
}

TEST(GreyRows, PlanesHoldTheGreyOfEveryPixel) {
  std::mt19937 random(11);
  for (const kernels::GreyRows* v : Variants()) {
    for (LONG bytes : {3, 4}) {
      for (LONG width : RowWidths()) {
        const std::vector<BYTE> row = GuardedRow(size_t(width) * bytes, random);
        std::vector<BYTE> plane(size_t(width) + 2 * kGuard, 0xCC), expected = plane;
        for (LONG x = 0; x < width; ++x) {
          const BYTE* p = &row[kGuard + size_t(x) * bytes];
          BYTE r = p[2], g = p[1], b = p[0];
          GrayTransform(r, g, b);
          expected[kGuard + size_t(x)] = r;
        }
        (bytes == 3 ? v->plane24 : v->plane32)(row.data() + kGuard, plane.data() + kGuard, width);
        ASSERT_EQ(plane, expected) << v->name << " " << bytes << " bytes, width " << width;
      }
    }
  }
}

// In place, and into another row with the fourth byte taken from the source row.
TEST(GreyRows, SpreadWritesBlueGreenRedAndKeepsTheFourthByte) {
  std::mt19937 random(13);
  for (const kernels::GreyRows* v : Variants()) {
    for (LONG bytes : {3, 4}) {
      for (LONG width : RowWidths()) {
        const std::vector<BYTE> plane = GuardedRow(size_t(width), random);
        for (bool inPlace : {true, false}) {
          const std::vector<BYTE> src = GuardedRow(size_t(width) * bytes, random);
          std::vector<BYTE> row = inPlace ? src : GuardedRow(size_t(width) * bytes, random), expected = row;
          for (LONG x = 0; x < width; ++x) {
            const size_t at = kGuard + size_t(x) * bytes;
            expected[at] = expected[at + 1] = expected[at + 2] = plane[kGuard + size_t(x)];
            if (bytes == 4) expected[at + 3] = src[at + 3];
          }
          const BYTE* from = inPlace ? row.data() + kGuard : src.data() + kGuard;
          (bytes == 3 ? v->spread24 : v->spread32)(plane.data() + kGuard, from, row.data() + kGuard, width);
          ASSERT_EQ(row, expected) << v->name << " " << bytes << " bytes, width " << width
                                   << (inPlace ? " in place" : " into another row");
        }
      }
    }
  }
}

// Pictures of every format: ConvertToGray and the plain transform give the same bytes
// (padding included) and the same answer.
const imagetest::FormatCase kFormats[] = {
    {"1 bit", tbxtest::kInfo, 1, {}, 0},
    {"4 bits core", tbxtest::kCore, 4, {}, 0},
    {"8 bits", tbxtest::kInfo, 8, {}, 0},
    {"555", tbxtest::kInfo, 16, {}, 0},
    {"555 bit fields", tbxtest::kInfo, 16, {0x7C00, 0x03E0, 0x001F}, 0},
    {"565", tbxtest::kInfo, 16, {0xF800, 0x07E0, 0x001F}, 0},
    {"565 108-byte header", tbxtest::kV4, 16, {0xF800, 0x07E0, 0x001F}, 0},
    {"16 other masks", tbxtest::kInfo, 16, {0x0F00, 0x00F0, 0x000F}, 0},
    {"24", tbxtest::kInfo, 24, {}, 0},
    {"24 core", tbxtest::kCore, 24, {}, 0},
    {"24 with a table", tbxtest::kInfo, 24, {}, 3},
    {"32", tbxtest::kInfo, 32, {}, 0},
    {"32 bit fields", tbxtest::kInfo, 32, {0xFF0000, 0xFF00, 0xFF}, 0},
    {"32 other masks", tbxtest::kInfo, 32, {0xFF, 0xFF00, 0xFF0000}, 0},
};

class GreyPictures : public HeapBalancedTest {
 protected:
  void Compare(const imagetest::FormatCase& f, int width, int height, bool topDown, uint32_t seed) {
    const std::string what = std::string(f.name) + " " + std::to_string(width) + "x" + std::to_string(height);
    KImage fast, plain;
    ASSERT_TRUE(imagetest::LoadCopies(f, width, height, topDown, seed, fast, plain)) << what;
    EXPECT_EQ(ConvertToGray(fast), TransformColors(plain, grey)) << what;
    imagetest::ExpectSameBytes(fast, plain, what);
  }
};

TEST_F(GreyPictures, EveryFormatAndSmallSizeMatchesThePlainTransform) {
  uint32_t seed = 1;
  for (const imagetest::FormatCase& f : kFormats) {
    for (int height = 1; height <= 9; ++height)
      for (int width = 1; width <= 9; ++width) Compare(f, width, height, (width + height) % 2 == 1, seed++);
    for (int width : {31, 32, 33, 63, 64, 65, 97}) Compare(f, width, 3, width % 2 == 0, seed++);
  }
}

TEST_F(GreyPictures, PicturesWithoutAllTheirRowsAreRefusedAlike) {
  // The image-size field says fewer bytes than the rows need: no pixel access.
  PictureBuilder b(24, 40, 4);
  b.ImageSizeField(uint32_t(b.Stride()) * 3).Random(5);
  const std::vector<uint8_t> packed = b.Packed();
  KImage fast, plain, moved;
  for (KImage* image : {&fast, &plain, &moved}) {
    void* pixels = tbxtest::HeapCopy(packed.data() + b.HeaderBytes(), b.PixelBytes());
    ASSERT_TRUE(image->Attach(packed.data(), pixels, KDIB::HandOverBits));
    ASSERT_FALSE(image->RowsInBounds());
  }
  EXPECT_FALSE(ConvertToGray(fast));
  EXPECT_FALSE(TransformColors(plain, grey));
  EXPECT_EQ(memcmp(fast.bits, packed.data() + b.HeaderBytes(), b.PixelBytes()), 0);
  // Into the result block it moves as it is.
  ASSERT_TRUE(CopyGreyIntoResultBlock(moved));
  EXPECT_TRUE(moved.HoldsResultBlock());
  EXPECT_EQ(memcmp(moved.bits, packed.data() + b.HeaderBytes(), b.PixelBytes()), 0);
}

// The grey rows written straight into the result block give the block the copy and the
// grey mapping in place give it, at every level: padding and the bytes after the rows
// copied, colour tables and refused formats as the copy leaves them, an 8-bit table
// completed alike; the viewed block is not written.
TEST_F(GreyPictures, IntoTheResultBlockAsCopiedThenMapped) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures;
  uint32_t seed = 300;
  for (const imagetest::FormatCase& f : kFormats) {
    for (int width : {1, 2, 3, 5, 33, 67}) {
      pictures.push_back({std::string(f.name) + " width " + std::to_string(width),
                          imagetest::RandomPacked(f, width, 3, width % 2 == 0, seed++)});
    }
  }
  const uint32_t stride = uint32_t(PictureBuilder(24, 5, 3).Stride());
  pictures.push_back({"24, bytes after the rows", PictureBuilder(24, 5, 3).ImageSizeField(stride * 3 + 7).Random(2).Packed()});
  pictures.push_back({"8 bits, short table", PictureBuilder(8, 6, 3).ColoursUsed(5).Random(4).Packed()});
  pictures.push_back({"8 bits run-length", PictureBuilder(8, 7, 2).Compression(BI_RLE8).ImageSizeField(6).Random(5).Packed()});
  imagetest::AtEverySimdLevel([&] {
    for (const auto& [what, packed] : pictures) {
      imagetest::ExpectFusedAsSteps(packed, CopyGreyIntoResultBlock, [](KImage& image) { ConvertToGray(image); }, what);
    }
  });
}

}  // namespace

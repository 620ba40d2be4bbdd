// The picture operations of the functions inside the module code: colour transforms on
// every pixel format and colour-table kind, the light angle of BMPEmboss, and the filter
// names of BMPSmoothe.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "functions/emboss.h"
#include "functions/smoothe.h"
#include "image/colours.h"
#include "image/k33filters.h"
#include "support/libinfo.h"
#include "tests/common/heap_balance.h"
#include "tests/functions/drawing_host.h"

namespace {

using tbxtest::kCore;
using tbxtest::kV4;
using tbxtest::PictureBuilder;

// Fixture that owns one picture at a time: the tests build a packed DIB, load it through Load and
// transform the picture in place, and Pixels takes a copy of the bytes to compare with afterwards.
class Colours : public tbxtest::HeapBalancedTest {
 protected:
  // The picture goes before the base class's TearDown runs; left to the member's destructor it
  // would still be allocated then, as the fixture is destroyed only after TearDown.
  void TearDown() override {
    picture.reset();
    tbxtest::HeapBalancedTest::TearDown();
  }
  // The picture loaded from a packed DIB, as Execute loads it.
  KImage& Load(PictureBuilder& dib) {
    // The block is this function's to free. The tests go on reading the picture after GlobalFree,
    // so they rely on the picture not pointing into the block.
    HGLOBAL block = dib.Global();
    // Destroys the picture of the previous call, so a reference that an earlier Load returned must
    // not be used after this line.
    picture.reset(new KImage);
    EXPECT_TRUE(picture->LoadPackedFromGlobal(block));
    GlobalFree(block);
    return *picture;
  }
  // Copies all imageSize bytes, not just the visible pixels, so a comparison also catches changed
  // row padding.
  std::vector<uint8_t> Pixels() const { return std::vector<uint8_t>(picture->bits, picture->bits + picture->imageSize); }
  std::unique_ptr<KImage> picture;
};

// The results follow (77 r + 150 g + 29 b + 128) >> 8. The weights add up to 256, so white stays
// 255. Red 248 shows the rounding: 19096 + 128 = 19224 gives 75, where 19096 alone would give 74.
TEST(GrayTransform, WeightsAndRounding) {
  struct Case {
    BYTE r, g, b, grey;
  } cases[] = {{255, 0, 0, 77}, {0, 255, 0, 149}, {0, 0, 255, 29}, {255, 255, 255, 255},
               {0, 0, 0, 0},    {1, 1, 1, 1},     {248, 0, 0, 75}, {10, 20, 30, 18}};
  for (const Case& c : cases) {
    BYTE r = c.r, g = c.g, b = c.b;
    GrayTransform(r, g, b);
    EXPECT_EQ(r, c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(g, c.grey);
    EXPECT_EQ(b, c.grey);
  }
}

TEST_F(Colours, TrueColourPixelsTurnGreyInPlace) {
  // Six pixels of three bytes fill 18 bytes and a row is rounded up to a multiple of four, so
  // bytes 18 and 19 are the padding checked below.
  PictureBuilder dib(24, 6, 1);
  dib.Set(0, 0, 0xFF0000).Set(1, 0, 0x00FF00).Set(2, 0, 0x0000FF).Set(3, 0, 0xFFFFFF).Set(4, 0, 0).Set(5, 0, 0x010101);
  KImage& image = Load(dib);
  BYTE* const bits = image.bits;
  EXPECT_TRUE(ConvertToGray(image));
  EXPECT_EQ(image.bits, bits) << "in place";
  const DWORD expected[] = {0x4D4D4D, 0x959595, 0x1D1D1D, 0xFFFFFF, 0, 0x010101};
  for (LONG x = 0; x < 6; ++x) EXPECT_EQ(image.PixelAt(x, 0), expected[x]) << x;
  // The row padding is not touched.
  EXPECT_EQ(image.bits[18], 0xCC);
  EXPECT_EQ(image.bits[19], 0xCC);

  // Loading this second picture frees the first, so image and bits are dead from here on. The last
  // pixel is checked for its fourth byte alone.
  PictureBuilder wide(32, 2, 2);
  wide.Set(0, 0, 0x7FFF0000).Set(1, 0, 0x0000FF00).Set(0, 1, 0xFF0000FF).Set(1, 1, 0x12345678);
  KImage& image32 = Load(wide);
  EXPECT_TRUE(ConvertToGray(image32));
  EXPECT_EQ(image32.PixelAt(0, 0), 0x7F4D4D4Du) << "fourth byte kept";
  EXPECT_EQ(image32.PixelAt(1, 0), 0x00959595u);
  EXPECT_EQ(image32.PixelAt(0, 1), 0xFF1D1D1Du);
  EXPECT_EQ(image32.PixelAt(1, 1) >> 24, 0x12u);
}

// Widening shifts a field up and leaves the low bits 0, so a full five-bit field is 248 and a full
// six-bit field 252; narrowing drops the low bits again. This is why 5-6-5 white comes out
// slightly darker, while 5-5-5 white, equal in all three channels, keeps its value.
TEST_F(Colours, SixteenBitPixelsAreWidenedTransformedAndNarrowed) {
  struct Case {
    uint32_t red, green, blue;  // masks; none for 5-5-5 without bit fields
    DWORD in, out;
  } cases[] = {
      {0, 0, 0, 0x7C00, 0x2529},                        // pure red: 248 -> 75 -> 9 in each field
      {0, 0, 0, 0xFC00, 0x2529},                        // the top bit comes out 0
      {0, 0, 0, 0x7FFF, 0x7FFF},                        // white stays white
      {0x7C00, 0x03E0, 0x001F, 0x03E0, 0x4A52},         // green 248 -> 145 -> 18
      {0xF800, 0x07E0, 0x001F, 0xF800, 0x4A49},         // 5-6-5 red: 75 -> 9, 18, 9
      {0xF800, 0x07E0, 0x001F, 0x07E0, 0x94B2},         // 5-6-5 green 252 -> 148 -> 18, 37, 18
      {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFDF},         // 5-6-5 white: 248, 252, 248 -> 250 -> 31, 62, 31
  };
  for (const Case& c : cases) {
    PictureBuilder dib(16, 1, 1);
    // Without masks the picture is plain 5-5-5; the fourth case gives the same layout as explicit
    // bit fields.
    if (c.red) dib.Masks(c.red, c.green, c.blue);
    dib.Set(0, 0, c.in);
    KImage& image = Load(dib);
    EXPECT_TRUE(ConvertToGray(image));
    EXPECT_EQ(image.PixelAt(0, 0), c.out) << std::hex << c.in << " with mask " << c.red;
  }
}

TEST_F(Colours, TransformSeesRedGreenBlueInThatOrder) {
  // Swaps red and blue, so that a mix-up of the channels shows.
  auto swap = [](BYTE& r, BYTE&, BYTE& b) {
    const BYTE t = r;
    r = b;
    b = t;
  };
  struct Case {
    int bitCount;
    uint32_t red;  // mask, 0 for none
    DWORD in, out;
  } cases[] = {{24, 0, 0x112233, 0x332211}, {32, 0, 0x44112233, 0x44332211}, {16, 0, 0x7C00, 0x001F},
               {16, 0xF800, 0xF800, 0x001F}};
  for (const Case& c : cases) {
    PictureBuilder dib(c.bitCount, 1, 1);
    // The red value only tells whether there are masks; the masks set are 5-6-5 in either case.
    if (c.red) dib.Masks(0xF800, 0x07E0, 0x001F);
    dib.Set(0, 0, c.in);
    KImage& image = Load(dib);
    EXPECT_TRUE(TransformColors(image, swap));
    EXPECT_EQ(image.PixelAt(0, 0), c.out) << c.bitCount;
  }
}

// A picture with a colour table has only its table transformed, once per entry, in
// table order; its pixels keep their values, whatever their format.
TEST_F(Colours, ColourTablesAreTransformedInsteadOfPixels) {
  struct Case {
    const char* name;
    PictureBuilder dib;
    LONG entries;
  };
  std::vector<Case> cases;
  cases.push_back({"8 bits", PictureBuilder(8, 3, 2).Palette({0xFF0000, 0x00FF00, 0x0000FF}), 3});
  cases.push_back({"4 bits", PictureBuilder(4, 3, 2).Palette({0xFF0000, 0x00FF00}), 2});
  cases.push_back({"1 bit, core header", PictureBuilder(1, 3, 2).Header(kCore).Palette({0xFF0000, 0x0000FF}), 2});
  cases.push_back({"8 bits, 108-byte header", PictureBuilder(8, 3, 2).Header(kV4).Palette({0x00FF00, 0xFF0000}), 2});
  cases.push_back({"24 bits with a table", PictureBuilder(24, 3, 2).Palette({0xFF0000, 0x00FF00}), 2});
  // These 4-4-4 masks are refused when there is no colour table (see
  // OtherFormatsAreRefusedUnchanged); with a table the pixel format does not matter.
  cases.push_back({"16 bits, bit fields with a table", PictureBuilder(16, 3, 2).Masks(0x0F00, 0x00F0, 0x000F).Palette({0x0000FF}), 1});
  for (Case& c : cases) {
    // Not 0, so that a transformed pixel would show: as a 24-bit colour, 1 would turn into (29 +
    // 128) >> 8 = 0.
    c.dib.Fill(1);
    KImage& image = Load(c.dib);
    const std::vector<uint8_t> pixels = Pixels();
    std::vector<int> seen;
    int calls = 0;
    EXPECT_TRUE(TransformColors(image, [&](BYTE& r, BYTE& g, BYTE& b) {
      // Recorded before GrayTransform overwrites the channels, so seen holds the table's original
      // colours in the order of the calls.
      seen.push_back(r << 16 | g << 8 | b);
      ++calls;
      GrayTransform(r, g, b);
    })) << c.name;
    EXPECT_EQ(calls, c.entries) << c.name;
    for (LONG i = 0; i < c.entries && size_t(i) < c.dib.Palette().size(); ++i) {
      EXPECT_EQ(uint32_t(seen[size_t(i)]), c.dib.Palette()[size_t(i)]) << c.name << " entry " << i;
      BYTE r = BYTE(c.dib.Palette()[size_t(i)] >> 16), g = BYTE(c.dib.Palette()[size_t(i)] >> 8), b = BYTE(c.dib.Palette()[size_t(i)]);
      GrayTransform(r, g, b);
      // A core header's table has three-byte entries, the others four-byte ones. Both begin with
      // blue, green, red, so one byte pointer serves for either.
      const BYTE* e = image.coreColours ? &image.coreColours[i].rgbtBlue : &image.colours[i].rgbBlue;
      EXPECT_EQ(e[0], b) << c.name;
      EXPECT_EQ(e[1], g) << c.name;
      EXPECT_EQ(e[2], r) << c.name;
      if (image.colours) {
        EXPECT_EQ(image.colours[i].rgbReserved, 0) << c.name;
      }
    }
    EXPECT_EQ(Pixels(), pixels) << c.name;
  }
}

TEST_F(Colours, OtherFormatsAreRefusedUnchanged) {
  // Neither has a colour table to transform instead: one has four-bit fields, the other has red
  // and blue in swapped places.
  std::vector<PictureBuilder> refused = {PictureBuilder(16, 3, 2).Masks(0x0F00, 0x00F0, 0x000F), PictureBuilder(32, 3, 2).Masks(0xFF, 0xFF00, 0xFF0000)};
  for (PictureBuilder& dib : refused) {
    dib.Fill(0x1234);
    KImage& image = Load(dib);
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_FALSE(ConvertToGray(image)) << dib.BitCount();
    EXPECT_EQ(Pixels(), pixels);
  }
  // No scan lines: nothing to do, and done.
  PictureBuilder empty(24, 3, 0);
  KImage& image = Load(empty);
  // The pixel pointer is set although there are no rows, which sets this picture apart from the
  // empty KImage below, where the conversion fails.
  ASSERT_NE(image.bits, nullptr);
  EXPECT_TRUE(ConvertToGray(image));
  // No picture at all.
  KImage none;
  EXPECT_FALSE(ConvertToGray(none));
}

// The fraction is cut off towards zero before the angle is wrapped: -2.9 becomes -2 and then 358,
// and -0.5 becomes 0, where rounding down would give 359. NaN counts as 0.
TEST(EmbossAngle, NormalisedToWholeDegreesBelow360) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double degrees;
    LONG angle;
  } cases[] = {
      {0, 0},       {44, 44},     {44.9, 44},    {45, 45},     {359.9, 359}, {360, 0},      {405, 45},
      {2.9, 2},     {-2.9, 358},  {-1, 359},     {-45, 315},   {-46, 314},   {-360, 0},     {-0.5, 0},
      {-720.5, 0},  {1e6, 280},   {nan, 0},      {-nan, 0},
      // Beyond the 32-bit range the nearest end counts: 2147483647 and -2147483648.
      {2147483647.9, 127}, {2147483648.0, 127}, {1e10, 127}, {inf, 127},
      {-2147483648.9, 232}, {-1e10, 232},       {-inf, 232},
  };
  for (const Case& c : cases) EXPECT_EQ(EmbossAngle(c.degrees), c.angle) << c.degrees;
  // The direction is the angle / 45.
  const struct {
    double degrees;
    LONG direction;
  } directions[] = {{0, 0}, {44, 0}, {44.9, 0}, {45, 1}, {359.9, 7}, {360, 0}, {405, 1},
                    {-1, 7}, {-45, 7}, {-46, 6}, {-360, 0}, {-0.5, 0}, {180, 4}, {270, 6}};
  // Whole-number division of an angle from 0 to 359, so the direction is 0 to 7: -46 becomes 314,
  // and 314 / 45 is 6.
  for (const auto& d : directions) EXPECT_EQ(EmbossAngle(d.degrees) / 45, d.direction) << d.degrees;
}

TEST(SmoothingTable, NamesPickFiltersIgnoringCaseFirstMatchFirst) {
  ASSERT_FALSE(LibInfo.DoubleByte());
  struct Case {
    const char* name;
    // Position in the table and filter index are separate numbers: "laplace" is entry 2 but filter
    // 3, "sharpen" entry 4 but filter 2.
    int entry;   // -1: none
    int filter;  // index into SmoothingFilters
  } cases[] = {
      {"", 0, 0},         {"standard", 1, 0}, {"laplace", 2, 3},  {"gauss", 3, 1},    {"sharpen", 4, 2},
      {"STANDARD", 1, 0}, {"LaPlAcE", 2, 3},  {"Gauss", 3, 1},    {"SHARPEN", 4, 2},  {"Smooth", -1, 0},
      {" standard", -1, 0}, {"standard ", -1, 0}, {"gaussian", -1, 0}, {"Laplasian", -1, 0}, {"lap", -1, 0},
  };
  for (const Case& c : cases) {
    const SmoothingFilter* found = FindSmoothingFilter(c.name);
    // Must come before the table is indexed, as -1 is no valid position; the filter given in these
    // rows is not looked at.
    if (c.entry < 0) {
      EXPECT_EQ(found, nullptr) << c.name;
      continue;
    }
    // Comparing addresses tells which entry matched, which the filter cannot: the empty name and
    // "standard" both lead to filter 0. ASSERT ends the test before a null result would be read in
    // the next line.
    ASSERT_EQ(found, &SmoothingTable[c.entry]) << c.name;
    EXPECT_EQ(found->filter, c.filter) << c.name;
  }
}

}  // namespace

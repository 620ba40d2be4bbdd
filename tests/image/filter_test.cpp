// The 3x3 filters through KImage::ApplyFilter: every filter against a plain reference
// formula on random pictures of every filterable format, sizes 1 to 6 both ways and
// both orientations; the border rules; the worked numbers of each filter; refusals.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/filter.h"
#include "image/k33filters.h"
#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"

namespace {

using tbxtest::PictureBuilder;

// The filters' constants as the design lists them: K0..K8, divisor, offset, clamp.
struct FilterSpec {
  const char* name;
  const KNeighbourhoodFilter* filter;
  // Weights in storage order: k[j] applies to row y - 1 + j / 3 and column x - 1 + j % 3, so k[4]
  // is the pixel itself and k[0] to k[2] are the row stored before it, whichever way up the
  // picture is.
  int k[9];
  // w divides the weighted sum, o is then added, and a non-zero clamp limits the result to the
  // channel's range. o is given for 8-bit channels; narrower ones use a scaled-down offset.
  int w, o, clamp;
};

// smooth and gauss need no clamp: their weights are not negative and add up to the divisor, so the
// mean stays in range. The emboss rows go through the clamp but stay inside it as well: 255 / 2 is
// 127, so the result runs from -127 + 128 = 1 to 127 + 128 = 255.
std::vector<FilterSpec> AllFilters() {
  return {
      {"smooth", SmoothingFilters[0], {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0, 0},
      {"gauss", SmoothingFilters[1], {0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0, 0},
      {"sharpen", SmoothingFilters[2], {0, -1, 0, -1, 9, -1, 0, -1, 0}, 5, 0, 1},
      {"laplace", SmoothingFilters[3], {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 128, 1},
      {"emboss0", EmbossDirections[0], {0, 1, 0, 0, 0, 0, 0, -1, 0}, 2, 128, 1},
      {"emboss1", EmbossDirections[1], {1, 0, 0, 0, 0, 0, 0, 0, -1}, 2, 128, 1},
      {"emboss2", EmbossDirections[2], {0, 0, 0, 1, 0, -1, 0, 0, 0}, 2, 128, 1},
      {"emboss3", EmbossDirections[3], {0, 0, -1, 0, 0, 0, 1, 0, 0}, 2, 128, 1},
      {"emboss4", EmbossDirections[4], {0, -1, 0, 0, 0, 0, 0, 1, 0}, 2, 128, 1},
      {"emboss5", EmbossDirections[5], {-1, 0, 0, 0, 0, 0, 0, 0, 1}, 2, 128, 1},
      {"emboss6", EmbossDirections[6], {0, 0, 0, -1, 0, 1, 0, 0, 0}, 2, 128, 1},
      {"emboss7", EmbossDirections[7], {0, 0, 1, 0, 0, 0, -1, 0, 0}, 2, 128, 1},
  };
}

// The values index kLayoutNames, so both lists must keep the same order.
enum Layout { k8, k555, k565, k24, k32 };
const char* const kLayoutNames[] = {"8", "555", "565", "24", "32"};

// A 16-bit picture without masks is 5-5-5 by the DIB rules, so only 565 has to set them.
PictureBuilder BuilderFor(Layout layout, int width, int height) {
  switch (layout) {
    case k8: return PictureBuilder(8, width, height);
    case k555: return PictureBuilder(16, width, height);
    case k565: {
      PictureBuilder b(16, width, height);
      b.Masks(0xF800, 0x07E0, 0x001F);
      return b;
    }
    case k24: return PictureBuilder(24, width, height);
    case k32: return PictureBuilder(32, width, height);
  }
  // Reached only by a value outside the enumeration; it gives every path a return value.
  return PictureBuilder(8, width, height);
}

// Plain integer arithmetic, written out: truncating division, offset, clamp, low bits.
int Finish(const FilterSpec& f, int s, int offset, int max) {
  // Division truncates toward zero, which matters for negative odd sums: -3 / 2 is -1, giving 127
  // after an offset of 128, where an arithmetic shift would give 126. The offset must therefore be
  // added after dividing.
  if (f.w != 1) s = s / f.w;
  s += offset;
  if (f.clamp) s = s < 0 ? 0 : s > max ? max : s;
  // max is all ones (31, 63 or 255), so the mask keeps the low bits of an unclamped result and
  // leaves a clamped one as it is.
  return s & max;
}

// The filtered pixel array, computed from the stored rows of `in` directly.
std::vector<uint8_t> Reference(const FilterSpec& f, Layout layout, const std::vector<uint8_t>& in, int width,
                               int rows, int stride) {
  // Starting from a copy keeps everything the loops don't write: the border pixels, the row
  // padding, bytes past the rows and the fourth byte of 32-bit pixels. With fewer than three rows
  // or columns the loops don't run and the input comes back whole.
  std::vector<uint8_t> out = in;
  auto byteAt = [&](int y, int offset) { return int(in[(size_t)y * stride + offset]); };
  // 16-bit pixels are stored low byte first.
  auto wordAt = [&](int y, int x) { return byteAt(y, 2 * x) | byteAt(y, 2 * x + 1) << 8; };
  for (int y = 1; y < rows - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      if (layout == k555 || layout == k565) {
        const int shifts[3] = {layout == k555 ? 10 : 11, 5, 0};
        const int maxes[3] = {31, layout == k555 ? 31 : 63, 31};
        // Only the three channels are put in, so the unused top bit of a 5-5-5 pixel comes out 0
        // inside the border whatever it was before.
        int pixel = 0;
        for (int c = 0; c < 3; ++c) {
          int s = 0;
          for (int j = 0; j < 9; ++j) s += f.k[j] * ((wordAt(y - 1 + j / 3, x - 1 + j % 3) >> shifts[c]) & maxes[c]);
          // The offset shrinks with the channel: 128 becomes 32 for the six-bit green of 565 and
          // 16 for five-bit channels, the middle of each range.
          const int offset = maxes[c] == 63 ? f.o / 4 : f.o / 8;
          pixel |= Finish(f, s, offset, maxes[c]) << shifts[c];
        }
        out[(size_t)y * stride + 2 * x] = uint8_t(pixel);
        out[(size_t)y * stride + 2 * x + 1] = uint8_t(pixel >> 8);
      } else {
        const int bpp = layout == k8 ? 1 : layout == k24 ? 3 : 4;
        // A 32-bit pixel has only three filtered channels; its fourth byte keeps the value copied
        // into out.
        const int channels = layout == k8 ? 1 : 3;
        for (int c = 0; c < channels; ++c) {
          int s = 0;
          for (int j = 0; j < 9; ++j) s += f.k[j] * byteAt(y - 1 + j / 3, bpp * (x - 1 + j % 3) + c);
          out[(size_t)y * stride + bpp * x + c] = uint8_t(Finish(f, s, f.o, 255));
        }
      }
    }
  }
  return out;
}

struct FilterLayout {
  FilterSpec filter;
  Layout layout;
};

// GoogleTest finds this by argument lookup and prints the parameter by name instead of as raw
// bytes.
void PrintTo(const FilterLayout& p, std::ostream* os) { *os << p.filter.name << " at " << kLayoutNames[p.layout]; }

class FilterReferenceTest : public tbxtest::HeapBalancedParamTest<FilterLayout> {};

TEST_P(FilterReferenceTest, MatchesFormulaOnRandomPictures) {
  const FilterSpec& f = GetParam().filter;
  const Layout layout = GetParam().layout;
  // Each picture gets its own seed, 1 to 72 for the 6 x 6 sizes in two orientations, so a failure
  // can be repeated.
  uint32_t seed = 1;
  for (int width = 1; width <= 6; ++width) {
    for (int rows = 1; rows <= 6; ++rows) {
      for (bool topDown : {false, true}) {
        PictureBuilder b = BuilderFor(layout, width, rows);
        b.TopDown(topDown).Random(seed++);
        std::vector<uint8_t> packed = b.Packed();
        // The header stays in packed while the pixels get an array of their own. ApplyFilter works
        // on that array in place, so the expected bytes have to be computed before it runs.
        std::vector<uint8_t> pixels(packed.begin() + b.HeaderBytes(), packed.end());
        const std::vector<uint8_t> expected = Reference(f, layout, pixels, width, rows, b.Stride());
        KImage image;
        ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
        ASSERT_TRUE(image.ApplyFilter(*f.filter));
        ASSERT_EQ(pixels, expected) << f.name << " at " << kLayoutNames[layout] << ", " << width << "x" << rows
                                    << (topDown ? " top-down" : " bottom-up");
      }
    }
  }
}

// The inlined row walkers of each filter against the generic walkers of the base class,
// which call the virtual kernels value by value.
TEST_P(FilterReferenceTest, InlinedWalkersMatchVirtualKernels) {
  const KNeighbourhoodFilter& f = *GetParam().filter.filter;
  const Layout layout = GetParam().layout;
  std::mt19937 rng(7 + layout);
  for (int width = 1; width <= 40; ++width) {
    PictureBuilder b = BuilderFor(layout, width, 3);
    const int stride = b.Stride();
    // Three rows of random bytes with row at the middle one, so that the kernels can read one
    // stride back and one stride ahead without leaving the array.
    std::vector<uint8_t> src(3 * (size_t)stride);
    for (uint8_t& v : src) v = uint8_t(rng());
    // Both outputs start with the same fill, so a byte that only one walker writes, at the border
    // or in the padding, shows up as a difference.
    std::vector<uint8_t> fast(stride, 0xCC), slow(stride, 0xCC);
    const BYTE* row = src.data() + stride;
    switch (layout) {
      case k8:
        f.FilterRow8(fast.data(), row, width, stride);
        // The qualified name bypasses the filter's own override of the row walker; the kernels
        // called inside it are still dispatched virtually.
        f.KNeighbourhoodFilter::FilterRow8(slow.data(), row, width, stride);
        break;
      case k555:
      case k565: {
        LONG l = layout == k555 ? 555 : 565;
        f.FilterRow16(fast.data(), row, width, stride, l);
        f.KNeighbourhoodFilter::FilterRow16(slow.data(), row, width, stride, l);
        break;
      }
      case k24:
        f.FilterRow24(fast.data(), row, width, stride);
        f.KNeighbourhoodFilter::FilterRow24(slow.data(), row, width, stride);
        break;
      case k32:
        f.FilterRow32(fast.data(), row, width, stride);
        f.KNeighbourhoodFilter::FilterRow32(slow.data(), row, width, stride);
        break;
    }
    ASSERT_EQ(fast, slow) << "width " << width;
  }
}

// Twelve filters at five layouts give 60 parameters.
std::vector<FilterLayout> AllFilterLayouts() {
  std::vector<FilterLayout> v;
  for (const FilterSpec& f : AllFilters()) {
    for (Layout l : {k8, k555, k565, k24, k32}) v.push_back({f, l});
  }
  return v;
}

// The generated names, such as smooth_565, must be unique and may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Filters, FilterReferenceTest, ::testing::ValuesIn(AllFilterLayouts()),
                         [](const ::testing::TestParamInfo<FilterLayout>& i) {
                           return std::string(i.param.filter.name) + "_" + kLayoutNames[i.param.layout];
                         });

// Worked numbers: the kernels over a 3x3 neighbourhood given in storage order.
struct KernelCase {
  const char* what;
  const KNeighbourhoodFilter* filter;
  uint8_t n[9];
  BYTE expected;
};

// The sums behind the expected values: smooth 36 / 9 = 4; gauss (4 * 50 + 4 * 100) / 8 = 75, the
// corners having no weight; sharpen 9 * 255 / 5 = 459, clamped to 255, and -4 * 255 / 5 = -204,
// clamped to 0; emboss0 -3 / 2 + 128 = 127 and 3 / 2 + 128 = 129; emboss6 255 / 2 + 128 = 255.
TEST(Kernels, WorkedNumbers) {
  const KernelCase cases[] = {
      {"smooth 0..8", SmoothingFilters[0], {0, 1, 2, 3, 4, 5, 6, 7, 8}, 4},
      {"smooth flat", SmoothingFilters[0], {77, 77, 77, 77, 77, 77, 77, 77, 77}, 77},
      {"gauss", SmoothingFilters[1], {9, 50, 200, 50, 100, 50, 31, 50, 255}, 75},
      {"sharpen high", SmoothingFilters[2], {0, 0, 0, 0, 255, 0, 0, 0, 0}, 255},
      {"sharpen low", SmoothingFilters[2], {0, 255, 0, 255, 0, 255, 0, 255, 0}, 0},
      {"laplace flat", SmoothingFilters[3], {40, 40, 40, 40, 40, 40, 40, 40, 40}, 128},
      {"emboss0 -3/2", EmbossDirections[0], {0, 10, 0, 0, 0, 0, 0, 13, 0}, 127},
      {"emboss0 3/2", EmbossDirections[0], {0, 13, 0, 0, 0, 0, 0, 10, 0}, 129},
      {"emboss2 flat", EmbossDirections[2], {90, 90, 90, 90, 90, 90, 90, 90, 90}, 128},
      {"emboss6 255-0", EmbossDirections[6], {0, 0, 0, 0, 0, 255, 0, 0, 0}, 255},
  };
  for (const KernelCase& c : cases) {
    // The kernel takes a pointer to the centre pixel, here n[4], with the distance to the next
    // pixel and to the next row.
    EXPECT_EQ(c.filter->Kernel(c.n + 4, 1, 3), c.expected) << c.what;
  }
}

// The Laplace weights add up to 0, so a flat area leaves only the offset, whatever its colour: 16
// in each five-bit channel and 32 in the six-bit one. That packs to 0x4000 + 0x200 + 0x10 = 0x4210
// for 555 and 0x8000 + 0x400 + 0x10 = 0x8410 for 565.
TEST(Kernels, SixteenBitLaplaceOfFlatArea) {
  const WORD flat555[9] = {0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234};
  const WORD flat565[9] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
  EXPECT_EQ(SmoothingFilters[3]->Kernel555(flat555 + 4, 1, 3), 0x4210);
  EXPECT_EQ(SmoothingFilters[3]->Kernel565(flat565 + 4, 1, 3), 0x8410);
}

// Reference leaves out exactly one pixel on each side, so its results hold only for filters with
// this border.
TEST(Kernels, FiltersKeepBorderOne) {
  for (const FilterSpec& f : AllFilters()) EXPECT_EQ(f.filter->border, 1) << f.name;
}

class ApplyFilterTest : public tbxtest::HeapBalancedTest {};

TEST_F(ApplyFilterTest, LaplaceTurnsFlatAreasGrey) {
  // 24-bit, 32-bit and 16-bit pictures of one colour come back 128 (16 / 32 at 16 bits)
  // inside, unchanged on the border.
  for (Layout layout : {k24, k32, k555, k565}) {
    PictureBuilder b = BuilderFor(layout, 5, 4);
    std::vector<uint8_t> packed = b.Packed();
    std::vector<uint8_t> pixels(b.PixelBytes(), 0x5A);
    KImage image;
    ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
    ASSERT_TRUE(image.ApplyFilter(*SmoothingFilters[3]));
    const DWORD flat = image.PixelAt(0, 0);
    // In the 32-bit value the top byte is still the 0x5A of the fill, as the filter changes three
    // channels only.
    const DWORD grey = layout == k24 ? 0x808080u : layout == k32 ? 0x5A808080u : layout == k555 ? 0x4210u : 0x8410u;
    for (LONG y = 0; y < 4; ++y) {
      for (LONG x = 0; x < 5; ++x) {
        const bool inside = x > 0 && x < 4 && y > 0 && y < 3;
        EXPECT_EQ(image.PixelAt(x, y), inside ? grey : flat) << kLayoutNames[layout] << " " << x << "," << y;
      }
    }
  }
}

TEST_F(ApplyFilterTest, FlatPicturesStayFlatUnderWeightedMeans) {
  // Only the first three filters have weights adding up to their divisor, which is what maps a
  // flat area to itself; the Laplace filter would turn it grey.
  for (int i = 0; i < 3; ++i) {
    for (Layout layout : {k8, k555, k565, k24, k32}) {
      PictureBuilder b = BuilderFor(layout, 6, 5);
      std::vector<uint8_t> packed = b.Packed();
      const int bpp = layout == k8 ? 1 : layout == k24 ? 3 : layout == k32 ? 4 : 2;
      std::vector<uint8_t> pixels(b.PixelBytes(), 0xCC);  // the padding is not part of the picture
      for (int y = 0; y < 5; ++y) {
        // Each byte position within a pixel has its own value, for instance 0x37, 0x42, 0x4D at 24
        // bits, so a filter that mixed neighbouring channels would change the picture.
        for (int j = 0; j < 6 * bpp; ++j) pixels[y * b.Stride() + j] = uint8_t(0x37 + 11 * (j % bpp));
      }
      const std::vector<uint8_t> before = pixels;
      KImage image;
      ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
      ASSERT_TRUE(image.ApplyFilter(*SmoothingFilters[i]));
      EXPECT_EQ(pixels, before) << "filter " << i << " at " << kLayoutNames[layout];
    }
  }
}

TEST_F(ApplyFilterTest, BorderRowsOnlyComeBackUnchanged) {
  // Height 1 or 2 is all border, whatever the format, 1-bit and run-length included.
  struct Case {
    int bitCount;
    uint32_t compression;
  } cases[] = {{1, BI_RGB}, {4, BI_RGB}, {8, BI_RGB}, {8, BI_RLE8}, {24, BI_RGB}, {32, BI_RGB}};
  for (const Case& c : cases) {
    for (int rows : {1, 2}) {
      PictureBuilder b(c.bitCount, 5, rows);
      b.Compression(c.compression).Random(rows);
      std::vector<uint8_t> packed = b.Packed();
      std::vector<uint8_t> pixels(packed.begin() + b.HeaderBytes(), packed.end());
      const std::vector<uint8_t> before = pixels;
      KImage image;
      ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
      // Success is expected even for 1-bit, 4-bit and run-length pictures, which are refused once
      // there are inner rows: with nothing to filter, the format does not matter.
      EXPECT_TRUE(image.ApplyFilter(*SmoothingFilters[0])) << c.bitCount << " bits, " << rows << " rows";
      EXPECT_EQ(pixels, before);
    }
  }
}

// At 5 x 5 there are inner pixels, so the format decides. The two bit-field cases have a supported
// depth but masks the filters don't take: 4-4-4 at 16 bits, and red and blue exchanged at 32.
TEST_F(ApplyFilterTest, RefusedFormatsStayUnchanged) {
  struct Case {
    int bitCount;
    uint32_t compression;
    uint32_t masks[3];
  } cases[] = {{1, BI_RGB, {}}, {2, BI_RGB, {}}, {4, BI_RGB, {}}, {4, BI_RLE4, {}}, {8, BI_RLE8, {}},
               {16, BI_BITFIELDS, {0xF00, 0xF0, 0xF}}, {32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}}};
  for (const Case& c : cases) {
    PictureBuilder b(c.bitCount, 5, 5);
    b.Compression(c.compression).Random(3);
    if (c.compression == BI_BITFIELDS) b.Masks(c.masks[0], c.masks[1], c.masks[2]);
    std::vector<uint8_t> packed = b.Packed();
    std::vector<uint8_t> pixels(packed.begin() + b.HeaderBytes(), packed.end());
    const std::vector<uint8_t> before = pixels;
    KImage image;
    ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
    EXPECT_FALSE(image.ApplyFilter(*SmoothingFilters[0])) << c.bitCount << " bits";
    EXPECT_EQ(pixels, before);
  }
}

TEST_F(ApplyFilterTest, NoWorkBufferLeavesPictureUnchanged) {
  PictureBuilder b(24, 5, 5);
  b.Random(9);
  std::vector<uint8_t> packed = b.Packed();
  std::vector<uint8_t> pixels(packed.begin() + b.HeaderBytes(), packed.end());
  const std::vector<uint8_t> before = pixels;
  KImage image;
  ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
  // Armed after Attach, so the first allocation counted is one made by ApplyFilter.
  ASSERT_TRUE(UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", 1));
  EXPECT_FALSE(image.ApplyFilter(*SmoothingFilters[0]));
  EXPECT_EQ(pixels, before);
}

TEST_F(ApplyFilterTest, PaddingAndBytesAfterTheRowsAreUntouched) {
  // 24-bit, width 3: 9 bytes of pixels and 3 of padding per row, and an image-size
  // field that holds 8 bytes more than the rows.
  PictureBuilder b(24, 3, 4);
  // Each row takes 12 bytes, so the field says 4 * 12 + 8 = 56, and bytes 48 to 55 belong to no
  // row.
  b.Random(4).ImageSizeField(4 * 12 + 8);
  std::vector<uint8_t> packed = b.Packed();
  std::vector<uint8_t> pixels(packed.begin() + b.HeaderBytes(), packed.end());
  ASSERT_EQ(pixels.size(), 56u);
  KImage image;
  ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
  ASSERT_TRUE(image.ApplyFilter(*SmoothingFilters[2]));
  for (int y = 0; y < 4; ++y) {
    // The check relies on the builder filling the padding, and the bytes past the rows, with 0xCC.
    for (int i = 9; i < 12; ++i) EXPECT_EQ(pixels[y * 12 + i], 0xCC) << "row " << y;
  }
  for (size_t i = 48; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], 0xCC);
}

// The filter read from a viewed block and written into the result block gives the bytes
// of the copy filtered in place: border rows, padding and bytes past the rows included,
// the viewed block untouched. The pictures the fused pass does not take (no walker, border
// rows only) and a second filter over a picture already in its block take the two steps.
TEST_F(ApplyFilterTest, FilterIntoResultBlockGivesTheCopyFiltered) {
  struct Case {
    const char* what;
    PictureBuilder picture;
    // An index into SmoothingFilters, applied the given number of times in a row.
    int filter;
    int times;
  };
  const Case cases[] = {
      {"8-bit, padded", PictureBuilder(8, 37, 5).Random(1), 2, 1},
      {"555 top-down, bytes past the rows", PictureBuilder(16, 21, 4).TopDown().ImageSizeField(4 * 44 + 12).Random(2),
       3, 1},
      {"565", PictureBuilder(16, 19, 6).Masks(0xF800, 0x07E0, 0x001F).Random(3), 0, 1},
      {"24-bit, bytes past the rows", PictureBuilder(24, 45, 7).ImageSizeField(7 * 136 + 8).Random(4), 2, 1},
      {"32-bit top-down", PictureBuilder(32, 23, 5).TopDown().Random(5), 3, 1},
      {"24-bit, filtered twice", PictureBuilder(24, 17, 5).Random(6), 1, 2},
      {"24-bit, border rows only", PictureBuilder(24, 9, 2).Random(7), 0, 1},
      {"4-bit, no walker", PictureBuilder(4, 9, 5).Random(8), 0, 1},
      {"8-bit run-length", PictureBuilder(8, 7, 3).Compression(BI_RLE8).ImageSizeField(6).Random(9), 0, 1},
  };
  for (const Case& c : cases) {
    HGLOBAL in = c.picture.Global();
    std::vector<uint8_t> source, expected;
    {
      // The inner scope ends this image's life before the second one views the same block.
      KImage stepwise;
      ASSERT_TRUE(stepwise.ViewPackedInGlobal(in)) << c.what;
      // Taken after the view because viewing may write the size field; a copy made earlier would
      // differ from the block at the end for that reason alone.
      source = tbxtest::GlobalBytes(in);  // its image-size field filled in where it was 0
      ASSERT_TRUE(stepwise.CopyIntoResultBlock()) << c.what;
      // The result is not checked, since the 4-bit and run-length pictures are refused here and
      // their plain copy is the expected outcome. FilterIntoResultBlock below must report success
      // for them too.
      for (int i = 0; i < c.times; ++i) stepwise.ApplyFilter(*SmoothingFilters[c.filter]);
      HGLOBAL out = stepwise.HandOverResultBlock();
      expected = tbxtest::GlobalBytes(out);
      GlobalFree(out);
    }
    KImage fused;
    ASSERT_TRUE(fused.ViewPackedInGlobal(in)) << c.what;
    for (int i = 0; i < c.times; ++i) ASSERT_TRUE(fused.FilterIntoResultBlock(*SmoothingFilters[c.filter])) << c.what;
    EXPECT_TRUE(fused.HoldsResultBlock()) << c.what;
    // The low byte of GlobalFlags is the lock count, so 0 means that no lock on the viewed block
    // is left.
    EXPECT_EQ(GlobalFlags(in) & GMEM_LOCKCOUNT, 0u) << c.what << ": the viewed block is let go";
    // After the hand-over the block belongs to the caller, who has to free it.
    HGLOBAL out = fused.HandOverResultBlock();
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(tbxtest::GlobalBytes(out), expected) << c.what;
    EXPECT_EQ(tbxtest::GlobalBytes(in), source) << c.what << ": the viewed block is left as it was";
    GlobalFree(out);
    GlobalFree(in);
  }
}

// Pictures larger than the filter's work band: rows are filtered band by band, and each
// band must still see the original rows around it.
TEST_F(ApplyFilterTest, LargePicturesMatchTheFormula) {
  struct Case {
    Layout layout;
    // The pixel arrays run from about 800,000 to 1,400,000 bytes. The 70000-pixel rows take
    // 280,000 bytes each, so that picture tests very wide rows with only three inner ones.
    int width, rows;
  } cases[] = {{k24, 3000, 150}, {k8, 4001, 200}, {k565, 1500, 300}, {k32, 70000, 5}};
  const std::vector<FilterSpec> filters = AllFilters();
  for (const Case& c : cases) {
    // Sharpen and emboss1. Both read the rows before and after the current one, so a band that
    // picked up an already filtered row would give different bytes.
    for (size_t i : {size_t(2), size_t(5)}) {
      PictureBuilder b = BuilderFor(c.layout, c.width, c.rows);
      b.Random(c.width + (uint32_t)i);
      std::vector<uint8_t> packed = b.Packed();
      std::vector<uint8_t> pixels(packed.begin() + b.HeaderBytes(), packed.end());
      const std::vector<uint8_t> expected = Reference(filters[i], c.layout, pixels, c.width, c.rows, b.Stride());
      KImage image;
      ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
      ASSERT_TRUE(image.ApplyFilter(*filters[i].filter));
      // Comparing to a bool keeps a failure from printing arrays of this size.
      EXPECT_TRUE(pixels == expected) << filters[i].name << " at " << kLayoutNames[c.layout] << ", " << c.width << "x"
                                      << c.rows;
    }
  }
}

}  // namespace

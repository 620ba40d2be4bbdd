// Indexed results whose pixels name indices beyond their colour table that the function
// wrote: the table is then extended to its full size with the grey ramp (at 8 bits entry
// i = grey i), the entries it had left as the function made them; results within their
// table, and indices as they came in, keep it as it was.
#include <gtest/gtest.h>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

const std::vector<uint32_t> kFour = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};

// 4 x 3, indices 0 to 3 (top row first), with a table of the entries given and a 40- or
// 108-byte header.
PictureBuilder Indexed(const std::vector<uint32_t>& table, bool v4 = false) {
  PictureBuilder dib(8, 4, 3);
  if (v4) dib.Header(kV4);
  dib.Palette(table);
  const uint32_t rows[3][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {3, 2, 1, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) dib.Set(x, y, rows[y][x]);
  return dib;
}

// The table as the rule completes it: the entries given, then grey i up to 255.
std::vector<uint32_t> Completed(const std::vector<uint32_t>& table) {
  std::vector<uint32_t> full = table;
  for (uint32_t i = uint32_t(table.size()); i < 256; ++i) full.push_back(i * 0x010101);
  return full;
}

struct Case {
  const char* name;
  FunctionPosition function;
  std::vector<const char*> texts;  // string arguments
  std::vector<double> numbers;     // number arguments, after them
  bool v4;
};

std::vector<Arg> ArgsOf(const Case& c) {
  std::vector<Arg> args;
  for (const char* t : c.texts) args.push_back(Arg::Text(t));
  for (double n : c.numbers) args.push_back(Arg::Number(n));
  return args;
}

class ColourTable : public DrawingTest {
 protected:
  // Every pixel of a result names an entry of its table, and the block holds exactly its
  // header block and pixel rows (the image-size field, when not 0, says so too).
  void ExpectConsistent(const std::string& text, const std::string& what) {
    const DibView out = Picture(text);
    ASSERT_EQ(out.BitCount(), 8) << what;
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) ASSERT_LT(out.Pixel(x, y), out.TableEntries()) << what << " at " << x << "," << y;
    EXPECT_EQ(out.bytes.size(), out.HeaderBlock() + size_t(out.Stride()) * size_t(out.Height())) << what;
    const uint32_t imageSize = Get32(&out.bytes[20]);
    EXPECT_TRUE(imageSize == 0 || imageSize == uint32_t(out.Stride() * out.Height())) << what << ": " << imageSize;
  }
};

// Each function that can write an index past a 4-entry table: emboss (offset 128 and the
// frame 255), Laplace (offset 128), sharpening (23 / 5 = 4 at the 3 of the middle row) and
// the mask's outside index 255. The result equals that of the same picture given the
// completed table from the start, whose added greys every function leaves as they are.
TEST_F(ColourTable, IndicesBeyondTheTableGetTheGreyRamp) {
  const Case cases[] = {
      {"emboss", kEmboss, {}, {0}, false},
      {"laplace", kSmoothe, {"laplace"}, {}, false},
      {"sharpen", kSmoothe, {"sharpen"}, {}, false},
      {"mask", kMask, {"Circle"}, {}, false},
      {"mask, 108-byte header", kMask, {"Circle"}, {}, true},
  };
  for (const Case& c : cases) {
    PictureBuilder small = Indexed(kFour, c.v4);
    const ExecuteResult r = CallOnDib(c.function, small, ArgsOf(c));
    ASSERT_EQ(r.hr, S_OK) << c.name;
    const DibView out = Picture(r.text);
    EXPECT_EQ(out.ColoursUsed(), 256u) << c.name;
    ASSERT_EQ(out.TableEntries(), 256u) << c.name;
    for (uint32_t i = 4; i < 256; ++i) ASSERT_EQ(out.Colour(i), i * 0x010101) << c.name << ", entry " << i;
    ExpectConsistent(r.text, c.name);

    PictureBuilder full = Indexed(Completed(kFour), c.v4);
    const ExecuteResult reference = CallOnDib(c.function, full, ArgsOf(c));
    ASSERT_EQ(reference.hr, S_OK) << c.name;
    EXPECT_EQ(out.bytes, Picture(reference.text).bytes) << c.name;
  }
  // The entries the picture had stay (the mask does not touch the table).
  PictureBuilder plain = Indexed(kFour);
  const ExecuteResult masked = CallOnDib(kMask, plain, ArgsOf(cases[3]));
  const DibView out = Picture(masked.text);
  for (size_t i = 0; i < kFour.size(); ++i) EXPECT_EQ(out.Colour(i), kFour[i]) << "entry " << i;
  EXPECT_EQ(out.Pixel(0, 0), 255u) << "outside the circle";
}

// Only indices the module wrote complete a table: a picture that already names indices past
// its table comes out of BMPMapToGray (only its table grey-mapped) and of BMPSmoothe with a
// name that selects no filter as it went in (the image-size field filled in), and so does
// a 4-bit picture that the filters refuse.
TEST_F(ColourTable, IndicesAsTheyCameInKeepTheTable) {
  PictureBuilder dib = Indexed(kFour);
  dib.Set(2, 1, 9);
  const ExecuteResult grey = CallOnDib(kMapToGray, dib);
  ASSERT_EQ(grey.hr, S_OK);
  const DibView out = Picture(grey.text);
  EXPECT_EQ(out.ColoursUsed(), 4u);
  ASSERT_EQ(out.TableEntries(), 4u);
  EXPECT_EQ(out.Pixel(2, 1), 9u);
  EXPECT_EQ(out.Colour(1), 0x4D4D4Du) << "the grey of red";
  EXPECT_EQ(out.bytes.size(), dib.Packed().size());

  PictureBuilder nibbles(4, 5, 2);
  nibbles.Palette(kFour).Set(1, 1, 12);
  const struct {
    const char* name;
    PictureBuilder& dib;
    const char* filter;
  } unchanged[] = {{"8-bit, no filter", dib, "blur"}, {"4-bit, gauss", nibbles, "gauss"}};
  for (const auto& c : unchanged) {
    std::vector<Arg> filter;
    filter.push_back(Arg::Text(c.filter));
    const ExecuteResult r = CallOnDib(kSmoothe, c.dib, std::move(filter));
    ASSERT_EQ(r.hr, S_OK) << c.name;
    std::vector<uint8_t> given = c.dib.Packed();
    Put32(&given[20], uint32_t(c.dib.Stride() * c.dib.Rows()));  // the image size, filled in as it is read
    EXPECT_EQ(Picture(r.text).bytes, given) << c.name;
  }
}

// BMPMask writes the highest index of the pixel width outside its shape. A short table of
// a 4-, 2- or 1-bit picture is completed to 16, 4 or 2 entries with the grey ramp (i x 17,
// i x 85, i x 255), so that index comes out white; the entries it had stay.
TEST_F(ColourTable, SubByteMaskCompletesTheTableToWhite) {
  const struct {
    int bitCount;
    std::vector<uint32_t> table;
  } cases[] = {{4, kFour}, {2, {0x112233, 0x445566}}, {1, {0x102030}}};
  for (const auto& c : cases) {
    PictureBuilder dib(c.bitCount, 8, 6);
    dib.Palette(c.table);
    const ExecuteResult r = CallOnDib(kMask, dib, ArgsOf({"", kMask, {"Circle"}, {}, false}));
    ASSERT_EQ(r.hr, S_OK) << c.bitCount;
    const DibView out = Picture(r.text);
    const uint32_t entries = 1u << c.bitCount;
    EXPECT_EQ(out.ColoursUsed(), entries) << c.bitCount;
    ASSERT_EQ(out.TableEntries(), entries) << c.bitCount;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t grey = i * 255 / (entries - 1);
      EXPECT_EQ(out.Colour(i), i < c.table.size() ? c.table[i] : grey * 0x010101) << c.bitCount << ", entry " << i;
    }
    EXPECT_EQ(out.Pixel(0, 0), entries - 1) << c.bitCount << ": outside the circle";
    EXPECT_EQ(out.Colour(out.Pixel(0, 0)), 0xFFFFFFu) << c.bitCount;
    EXPECT_EQ(out.bytes.size(), out.HeaderBlock() + size_t(out.Stride()) * size_t(out.Height())) << c.bitCount;
  }
}

// Results within their table, and full tables, are exactly as before: the table keeps its
// size and the header its colours-used field.
TEST_F(ColourTable, ResultsWithinTheirTableKeepIt) {
  const Case cases[] = {
      {"smooth", kSmoothe, {"standard"}, {}, false},
      {"gauss", kSmoothe, {"gauss"}, {}, false},
      {"grey", kMapToGray, {}, {}, false},
      {"unknown filter", kSmoothe, {"blur"}, {}, false},
  };
  for (const Case& c : cases) {
    PictureBuilder dib = Indexed(kFour);
    const ExecuteResult r = CallOnDib(c.function, dib, ArgsOf(c));
    ASSERT_EQ(r.hr, S_OK) << c.name;
    const DibView out = Picture(r.text);
    EXPECT_EQ(out.ColoursUsed(), 4u) << c.name;
    EXPECT_EQ(out.bytes.size(), dib.Packed().size()) << c.name;
    ExpectConsistent(r.text, c.name);
  }
  PictureBuilder full = Indexed(std::vector<uint32_t>(256, 0x102030));
  std::vector<Arg> angle;
  angle.push_back(Arg::Number(0));
  const ExecuteResult r = CallOnDib(kEmboss, full, std::move(angle));
  const DibView out = Picture(r.text);
  EXPECT_EQ(out.ColoursUsed(), 256u);
  EXPECT_EQ(out.Colour(200), 0x1D1D1Du) << "the full table's own grey, not the ramp";
}

// The sample with a 16-colour table through every function that filters or masks it.
TEST_F(ColourTable, TilesSampleNamesOnlyColoursItHas) {
  const Case cases[] = {
      {"emboss", kEmboss, {}, {315}, false},       {"laplace", kSmoothe, {"laplace"}, {}, false},
      {"sharpen", kSmoothe, {"sharpen"}, {}, false}, {"gauss", kSmoothe, {"gauss"}, {}, false},
      {"mask", kMask, {"Circle"}, {}, false},       {"rotate", kRotate, {}, {30}, false},
  };
  for (const Case& c : cases) {
    const ExecuteResult r = Call(c.function, Sample("tiles.bmp"), ArgsOf(c));
    ASSERT_EQ(r.hr, S_OK) << c.name;
    ExpectConsistent(r.text, c.name);
  }
}

}  // namespace

// BMPMask through the host ABI: the shapes as the platform's GDI fills them (masks
// recorded from the real GDI under Wine), name lookup, the argument defaults and their
// truncation, the background value of every pixel format, and the formats that come
// back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Both helpers go through the function object itself: MaskOf paints a picture, hands it to Run and
// turns the answer into text rows. A comparison of two MaskOf results is therefore a comparison of
// two complete BMPMask calls.
class Mask : public DrawingTest {
 protected:
  // BMPMask on a 24-bit picture; count < 0: as many arguments as given.
  ExecuteResult Run(PictureBuilder& dib, const std::string& shape, std::vector<double> numbers = {}, LONG count = -1) {
    // This function owns the block. The handle object only refers to it, so the block is freed
    // last, after Execute and the call counts. Callers read the result after that, so the result
    // must not depend on the input block.
    HGLOBAL block = dib.Global();
    TestHandle handle(block);
    Ref<ITbXFunction> function = Function(kMask);
    std::vector<Arg> args;
    args.push_back(Arg::Text(HandleTextOf(tbx::HandleTypePackedDib, &handle)));
    args.push_back(Arg::Text(shape));
    for (double n : numbers) args.push_back(Arg::Number(n));
    // A count of -1 goes through unchanged and stands for the number of records in args. A smaller
    // count keeps the surplus records in the list but declares them as not given.
    const ExecuteResult r = Execute(function.get(), std::move(args), nullptr, count);
    // The function has to fetch the picture exactly once and make no other call on the handle
    // object.
    EXPECT_EQ(handle.getHandleCalls, 1);
    EXPECT_EQ(handle.otherCalls, 0);
    GlobalFree(block);
    return r;
  }

  // The mask a shape makes on a black w x h picture: '#' kept, '.' whitened, one
  // string per row from the top.
  std::vector<std::string> MaskOf(const std::string& shape, int w, int h, std::vector<double> numbers = {},
                                  LONG count = -1) {
    // Kept pixels stay 0 and masked ones become 0xFFFFFF, so on a black picture the two can't be
    // confused. Any third value shows up as '?' and spoils the comparison.
    PictureBuilder dib(24, w, h);
    dib.Fill(0x000000);
    const ExecuteResult r = Run(dib, shape, numbers, count);
    EXPECT_EQ(r.hr, S_OK) << shape;
    // The fatal gtest assertions need a function returning void, so this one records the failure
    // with EXPECT_EQ and returns no rows. Two failed calls would compare equal, but the test has
    // failed by then.
    if (r.hr != S_OK) return {};
    const DibView out = Picture(r.text);
    EXPECT_EQ(out.Width(), w);
    EXPECT_EQ(out.Height(), h);
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < w; ++x) {
        const uint32_t p = out.Pixel(x, y);
        row += p == 0 ? '#' : p == 0xFFFFFF ? '.' : '?';
      }
      rows.push_back(row);
    }
    Drop(r.text);
    return rows;
  }
};

// Writes the rows as quoted, indented string literals with commas, so the output of a failing test
// can be pasted into the rows of kRecorded.
std::string Lines(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += "      \"" + r + "\",\n";
  return s;
}

// One entry of the table below. The numbers follow the shape name as the third and fourth
// arguments, and an empty list leaves both to their defaults.
struct RecordedShape {
  const char* name;
  const char* shape;
  int w, h;
  std::vector<double> numbers;
  std::vector<std::string> rows;  // empty: not recorded yet
};

// Recorded from the real GDI under Wine; the Linux build must match them.
const RecordedShape kRecorded[] = {
    {"circle", "Circle", 12, 8, {}, {
         "....####....",
         "...######...",
         "..########..",
         "..########..",
         "..########..",
         "..########..",
         "...######...",
         "....####....",
     }},
    {"ellipse", "Ellipse", 11, 7, {}, {
         "...#####...",
         ".#########.",
         "###########",
         "###########",
         "###########",
         ".#########.",
         "...#####...",
     }},
    {"round rect", "RoundRect", 14, 8, {}, {
         "..##########..",
         ".############.",
         "##############",
         "##############",
         "##############",
         "##############",
         ".############.",
         "..##########..",
     }},
    {"round rect 50", "RoundRect", 14, 8, {50}, {
         ".############.",
         "##############",
         "##############",
         "##############",
         "##############",
         "##############",
         "##############",
         ".############.",
     }},
    {"round rect 0", "RoundRect", 6, 4, {0}, {
         "#####.",
         "#####.",
         "#####.",
         "......",
     }},
    {"star", "Polygon", 17, 17, {}, {
         ".................",
         "........#........",
         "........#........",
         ".......##........",
         ".......###.......",
         "#######...#####..",
         "..####....####...",
         "...###....###....",
         "....##...........",
         ".....#....#......",
         ".....##..##......",
         ".....##.####.....",
         "....##....##.....",
         "....#......#.....",
         ".................",
         ".................",
         ".................",
     }},
    {"star winding", "PolygonWinding", 17, 17, {}, {
         ".................",
         "........#........",
         "........#........",
         ".......##........",
         ".......###.......",
         "###############..",
         "..############...",
         "...##########....",
         "....#######......",
         ".....######......",
         ".....######......",
         ".....##.####.....",
         "....##....##.....",
         "....#......#.....",
         ".................",
         ".................",
         ".................",
     }},
    {"star 6", "Polygon", 17, 17, {6}, {
         ".................",
         "........#........",
         ".......###.......",
         ".......###.......",
         ".#####.....###...",
         "..####.....###...",
         "...##.......#....",
         "...#........#....",
         "............#....",
         "...#........#....",
         "...##......###...",
         "..####.....###...",
         "......####.......",
         ".......###.......",
         ".......##........",
         "........#........",
         ".................",
     }},
    {"star winding 6", "PolygonWinding", 17, 17, {6}, {
         ".................",
         "........#........",
         ".......###.......",
         ".......###.......",
         ".#############...",
         "..############...",
         "...##########....",
         "...##########....",
         "....#########....",
         "...##########....",
         "...###########...",
         "..############...",
         "......####.......",
         ".......###.......",
         ".......##........",
         "........#........",
         ".................",
     }},
    {"star 7 turned", "Polygon", 17, 17, {7, 20}, {
         ".................",
         ".........##......",
         "...###..###......",
         "...###...##......",
         "...##............",
         "............###..",
         "..#.........###..",
         "###..........#...",
         ".##..............",
         "..#..............",
         "............##...",
         "...#.......###...",
         "...##......###...",
         "......####.......",
         ".......##........",
         ".................",
         ".................",
     }},
    {"star fitted", "PolygonFit", 24, 12, {}, {
         "........................",
         "............#...........",
         "...........###..........",
         "..........#####.........",
         "#########......########.",
         "....####........####....",
         ".......#................",
         ".......###....###.......",
         "......#####..#####......",
         ".....###........###.....",
         "........................",
         "........................",
     }},
    {"star winding fitted 8", "PolygonWindingFit", 24, 12, {8, 10}, {
         "........................",
         "...........#####........",
         ".....################...",
         "....#################...",
         "#####################...",
         "..###################...",
         "...###################..",
         "...####################.",
         "...#################....",
         "..#################.....",
         "........#####...........",
         "........................",
     }},
};

TEST_F(Mask, ShapesMatchTheRecordedGdiMasks) {
  for (const RecordedShape& c : kRecorded) {
    const std::vector<std::string> got = MaskOf(c.shape, c.w, c.h, c.numbers);
    // An entry without rows fails and prints its mask, so a new shape can't go unrecorded
    // unnoticed. The continue avoids a second failure from comparing with an empty list.
    if (c.rows.empty()) {
      ADD_FAILURE() << "record: " << c.name << "\n" << Lines(got);
      continue;
    }
    EXPECT_EQ(got, c.rows) << c.name << ", got:\n" << Lines(got);
  }
}

// Rows of a picture read as a mask: '#' where the pixel is inside, '.' where it is the
// background value, '?' otherwise.
std::vector<std::string> MaskRows(const DibView& out, uint32_t inside, uint32_t background) {
  std::vector<std::string> rows;
  for (int y = 0; y < out.Height(); ++y) {
    std::string row;
    for (int x = 0; x < out.Width(); ++x) {
      const uint32_t p = out.Pixel(x, y);
      // The inside value is tested first, so callers must pass two different values. With equal
      // ones every match would read as '#' and no background would be seen.
      row += p == inside ? '#' : p == background ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// Both ends are inclusive. The starting values lose against the first kept pixel; a mask without
// one leaves top, bottom and right at -1 and left at 1 << 30.
struct Span {
  int top = -1, bottom = -1, left = 1 << 30, right = -1;
};
// The rows and columns that hold kept pixels.
Span KeptSpan(const std::vector<std::string>& rows) {
  Span s;
  for (int y = 0; y < int(rows.size()); ++y) {
    for (int x = 0; x < int(rows[y].size()); ++x) {
      if (rows[y][x] != '#') continue;
      // Rows are visited from the top, so the first kept pixel fixes top for good, while bottom is
      // overwritten until the last row that has one.
      if (s.top < 0) s.top = y;
      s.bottom = y;
      s.left = x < s.left ? x : s.left;
      s.right = x > s.right ? x : s.right;
    }
  }
  return s;
}

TEST_F(Mask, CircleStarsAndTurnsOnLargerPictures) {
  // 200 x 100: the circle of diameter 100 centred at (100, 50).
  const std::vector<std::string> circle = MaskOf("Circle", 200, 100);
  // The circle's square covers columns 50 to 149 and rows 0 to 99. The bounds allow the outline to
  // miss each side by one pixel: left may be 50 or 51, right 148 or 149.
  const Span c = KeptSpan(circle);
  EXPECT_GE(c.left, 50);
  EXPECT_LT(c.right, 150);
  EXPECT_LE(c.left, 51);
  EXPECT_GE(c.right, 148);
  EXPECT_LE(c.top, 1);
  EXPECT_GE(c.bottom, 98);
  EXPECT_EQ(circle[50][100], '#');
  // Column 49 lies just outside the square.
  EXPECT_EQ(circle[50][49], '.');
  // This pixel is inside the square but outside the curve: it is 40 columns and 48 rows from the
  // centre, a distance of about 62 against a radius of 50.
  EXPECT_EQ(circle[2][60], '.');

  // Equal radii stay inside the centred square; fitted ones reach the sides.
  const Span star = KeptSpan(MaskOf("Polygon", 200, 100));
  // The star obeys the same column limits as the circle, although the picture is twice as wide as
  // high.
  EXPECT_GE(star.left, 50);
  EXPECT_LT(star.right, 150);
  const Span fitted = KeptSpan(MaskOf("PolygonFit", 200, 100));
  // The fitted star has to come within ten columns of both sides, which a star limited to columns
  // 50 to 149 can't do.
  EXPECT_LT(fitted.left, 10);
  EXPECT_GE(fitted.right, 190);
  EXPECT_LE(fitted.top, 1);

  // One point up and a black pentagon in the middle, filled when winding; a turn of 36
  // degrees puts a point straight down.
  const std::vector<std::string> up = MaskOf("Polygon", 41, 41);
  const std::vector<std::string> solid = MaskOf("PolygonWinding", 41, 41);
  // The first number is the count of points and the second the turn in degrees. Neighbouring
  // points of a five-pointed star are 72 degrees apart, so 36 is half a step and turns the star
  // upside down.
  const std::vector<std::string> down = MaskOf("Polygon", 41, 41, {5, 36});
  // The outline runs round the centre twice. Polygon therefore leaves the centre out ('.'), while
  // PolygonWinding keeps it ('#').
  EXPECT_EQ(up[20][20], '.');
  EXPECT_EQ(solid[20][20], '#');
  EXPECT_EQ(up[3][20], '#');
  EXPECT_LE(KeptSpan(up).top, 1);
  // With a radius of about 20 the two lower tips lie 20 * cos 36, about 16 rows, below the centre
  // row 20, so the upright star ends near row 36. Turned over, it starts near row 4 and reaches
  // down to the last rows.
  EXPECT_LE(KeptSpan(up).bottom, 36);
  EXPECT_GE(KeptSpan(down).top, 3);
  EXPECT_GE(KeptSpan(down).bottom, 38);
  EXPECT_EQ(down[37][20], '#');
  // Six points: the hexagon in the middle stays black unless winding.
  EXPECT_EQ(MaskOf("Polygon", 41, 41, {6})[20][20], '.');
  EXPECT_EQ(MaskOf("PolygonWinding", 41, 41, {6})[20][20], '#');
}

TEST_F(Mask, NamesIgnoreCaseAndOvalIsEllipse) {
  const std::vector<std::string> circle = MaskOf("Circle", 20, 12);
  EXPECT_EQ(MaskOf("circle", 20, 12), circle);
  EXPECT_EQ(MaskOf("CIRCLE", 20, 12), circle);
  EXPECT_EQ(MaskOf("Oval", 20, 12), MaskOf("Ellipse", 20, 12));
  EXPECT_EQ(MaskOf("oVAL", 20, 12), MaskOf("Ellipse", 20, 12));
  EXPECT_EQ(MaskOf("polygonwindingfit", 20, 12), MaskOf("PolygonWindingFit", 20, 12));
  // Guards the comparisons above. At 20 x 12 the circle is only 12 wide and the ellipse 20,
  // whereas on a square picture both would give the same mask.
  EXPECT_NE(MaskOf("Ellipse", 20, 12), circle);
}

// An unknown name is not an error: MaskOf expects S_OK, and the whole picture becomes background.
TEST_F(Mask, NameThatMatchesNoShapeWhitensEverything) {
  const std::vector<std::string> white(6, std::string(9, '.'));
  // The whole name has to match. A missing letter, a blank at either end or a number added to a
  // valid name are all unknown names.
  for (const char* name : {"", "Circl", "Circle ", " Circle", "Star", "Polygon5"}) {
    EXPECT_EQ(MaskOf(name, 9, 6), white) << "\"" << name << "\"";
  }
  // A null string reads as the empty name.
  PictureBuilder dib(24, 9, 6);
  // Run takes the shape as a std::string, which can't carry a null pointer, so its steps are
  // repeated here by hand with a null text argument.
  dib.Fill(0x000000);
  HGLOBAL block = dib.Global();
  TestHandle handle(block);
  std::vector<Arg> args;
  args.push_back(Arg::Text(HandleTextOf(tbx::HandleTypePackedDib, &handle)));
  args.push_back(Arg::NullText());
  Ref<ITbXFunction> function = Function(kMask);
  const ExecuteResult r = Execute(function.get(), std::move(args));
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(MaskRows(Picture(r.text), 0, 0xFFFFFF), white);
  GlobalFree(block);
}

TEST_F(Mask, EightBitBackgroundIsIndex255WhateverItsColour) {
  std::vector<uint32_t> palette(256);
  // The ramp is reversed: entry 0 is white and entry 255 black. Code that looked for the entry
  // nearest to white would write index 0, which MaskRows shows as '?'.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0x010101 * (255 - i);  // 255 is black
  PictureBuilder dib(8, 20, 10);
  dib.Palette(palette).Fill(7);
  const ExecuteResult r = Run(dib, "Circle");
  ASSERT_EQ(r.hr, S_OK);
  const DibView out = Picture(r.text);
  ASSERT_EQ(out.BitCount(), 8);
  // The mask of a 24-bit picture of the same size is the reference, so the shape may not depend on
  // the pixel format.
  EXPECT_EQ(MaskRows(out, 7, 255), MaskOf("Circle", 20, 10));
  // The colour table has to come back unchanged, with no entry rewritten to make the background
  // white.
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(out.Colour(i), palette[i]) << i;
}

// The count includes the drawing and the shape name, so 2 means that no number was given and 3
// admits only the first one.
TEST_F(Mask, ArgumentsBeyondTheCountAreNotRead) {
  // The host leaves numbers in the records that were not given.
  EXPECT_EQ(MaskOf("RoundRect", 30, 20, {0, 0}, 2), MaskOf("RoundRect", 30, 20));
  EXPECT_EQ(MaskOf("Polygon", 31, 31, {6, 36}, 2), MaskOf("Polygon", 31, 31));
  EXPECT_EQ(MaskOf("PolygonWindingFit", 40, 20, {8, 36}, 3), MaskOf("PolygonWindingFit", 40, 20, {8}));
  // ... and the defaults are not what those numbers would give.
  EXPECT_NE(MaskOf("RoundRect", 30, 20, {0}), MaskOf("RoundRect", 30, 20));
  // If six points looked like the default star, the equalities above would hold even for code that
  // reads past the count.
  EXPECT_NE(MaskOf("Polygon", 31, 31, {6}), MaskOf("Polygon", 31, 31));
  EXPECT_NE(MaskOf("PolygonWindingFit", 40, 20, {8, 36}), MaskOf("PolygonWindingFit", 40, 20, {8}));
}

TEST_F(Mask, NumbersAreTruncatedAndSaturated) {
  // List a holds the unusual numbers and b the plain ones that must give the same mask; an empty
  // list asks for the defaults.
  struct Same {
    const char* shape;
    std::vector<double> a, b;
  } cases[] = {
      {"Polygon", {3}, {}},
      {"Polygon", {4}, {}},
      {"Polygon", {-7}, {}},
      {"Polygon", {5.9}, {5}},
      {"Polygon", {7.99}, {7}},
      {"Polygon", {1000}, {360}},
      {"Polygon", {kNaN}, {}},
      {"Polygon", {-kInf}, {}},
      {"Polygon", {kInf}, {360}},
      {"Polygon", {-1e300}, {}},
      {"PolygonWinding", {5, 10.7}, {5, 10}},
      {"PolygonWinding", {5, -10.7}, {5, -10}},
      {"PolygonWinding", {5, kNaN}, {5}},
      {"PolygonWinding", {5, 1e300}, {5, 2147483647.0}},
      {"PolygonWinding", {5, kInf}, {5, 2147483647.0}},
      {"PolygonWinding", {5, -kInf}, {5, -2147483648.0}},
      {"RoundRect", {kNaN}, {0}},
      {"RoundRect", {33.3}, {33}},  // 33.3 % of 30 is 9.99: a corner of 9
      {"RoundRect", {kInf}, {1e300}},
  };
  // Point counts of 3, 4 and -7 fall back to the default, while 1000 and infinity stop at 360.
  // Turns lose their fraction towards zero, so -10.7 acts as -10, and stop at the ends of the
  // 32-bit range. NaN means the default count or turn for a star, but a corner of 0 for RoundRect.
  for (const Same& c : cases) {
    EXPECT_EQ(MaskOf(c.shape, 30, 30, c.a), MaskOf(c.shape, 30, 30, c.b))
        << c.shape << " " << (c.a.empty() ? 0 : c.a[0]) << " " << (c.a.size() > 1 ? c.a[1] : 0);
  }
  // The pictures above are large enough to tell these apart.
  EXPECT_NE(MaskOf("Polygon", 30, 30, {5}), MaskOf("Polygon", 30, 30, {7}));
  // One degree has to be visible at this size; otherwise a turn of 10.7 rounded up to 11 would
  // pass for the expected 10.
  EXPECT_NE(MaskOf("PolygonWinding", 30, 30, {5, 10}), MaskOf("PolygonWinding", 30, 30, {5, 11}));
  // By the same arithmetic 33 % of 30 gives a corner of 9 and 20 % a corner of 6.
  EXPECT_NE(MaskOf("RoundRect", 30, 30, {33}), MaskOf("RoundRect", 30, 30, {20}));
}

// A pixel format together with raw pixel values in that format: table indices up to 8 bits, packed
// colours above. An empty masks list builds the picture without bit fields.
struct FormatCase {
  const char* name;
  int bitCount;
  std::vector<uint32_t> masks;
  bool topDown;
  uint32_t inside, background;
};

TEST_F(Mask, EveryFormatWithPixelAccessGetsItsBackgroundValue) {
  // The background has every bit of the pixel set, including the top bit that 5-5-5 doesn't use.
  // Only at 32 bits is the highest byte 0. The inside value 0xAB123456 shows that kept pixels
  // don't lose theirs.
  const FormatCase cases[] = {
      {"1-bit", 1, {}, false, 0, 1},
      {"4-bit", 4, {}, false, 3, 15},
      {"8-bit", 8, {}, false, 7, 255},
      {"8-bit top-down", 8, {}, true, 7, 255},
      {"16-bit 555", 16, {}, false, 0x1234, 0xFFFF},
      {"16-bit 555 masks", 16, {0x7C00, 0x03E0, 0x001F}, false, 0x1234, 0xFFFF},
      {"16-bit 565", 16, {0xF800, 0x07E0, 0x001F}, false, 0x1234, 0xFFFF},
      {"24-bit", 24, {}, false, 0x123456, 0xFFFFFF},
      {"24-bit top-down", 24, {}, true, 0x123456, 0xFFFFFF},
      {"32-bit", 32, {}, false, 0xAB123456, 0x00FFFFFF},
      {"32-bit masks", 32, {0xFF0000, 0xFF00, 0xFF}, true, 0xAB123456, 0x00FFFFFF},
  };
  // 13 columns: the 1- and 4-bit rows end inside a byte, before the padding.
  const std::vector<std::string> expected = MaskOf("Ellipse", 13, 7);
  for (const FormatCase& c : cases) {
    PictureBuilder dib(c.bitCount, 13, 7);
    if (c.topDown) dib.TopDown();
    if (!c.masks.empty()) dib.Masks(c.masks[0], c.masks[1], c.masks[2]);
    // The table is full size (2, 16 or 256 entries) but holds a single grey, so the background
    // index can't come from comparing colours.
    if (c.bitCount <= 8) dib.Palette(std::vector<uint32_t>(size_t(1) << c.bitCount, 0x808080));
    dib.Fill(c.inside);
    // Taken before the call as the reference for header and size.
    const std::vector<uint8_t> before = dib.Packed();
    const ExecuteResult r = Run(dib, "Ellipse");
    ASSERT_EQ(r.hr, S_OK) << c.name;
    const DibView out = Picture(r.text);
    EXPECT_EQ(out.BitCount(), c.bitCount) << c.name;
    EXPECT_EQ(out.TopDown(), c.topDown) << c.name;
    EXPECT_EQ(MaskRows(out, c.inside, c.background), expected) << c.name;
    // Row padding and header block as they came.
    ASSERT_EQ(out.bytes.size(), before.size()) << c.name;
    // The two comparisons cover the header block except bytes 20 to 23, the image size field,
    // which the function may fill in.
    const size_t header = out.HeaderBlock();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 20, out.bytes.begin())) << c.name;
    EXPECT_TRUE(std::equal(before.begin() + 24, before.begin() + long(header), out.bytes.begin() + 24)) << c.name;
    // Bytes that hold pixels, rounded up: 13 pixels take 2 bytes at 1 bit, 7 at 4 bits and 39 at
    // 24 bits. The rest of the row must still hold the builder's 0xCC. Spare bits inside the last
    // used byte are not compared.
    const int used = (13 * c.bitCount + 7) / 8;
    for (int y = 0; y < 7; ++y) {
      const uint8_t* row = out.Row(y);
      for (int i = used; i < out.Stride(); ++i) EXPECT_EQ(row[i], 0xCC) << c.name << " padding of row " << y;
    }
    Drop(r.text);
  }
}

TEST_F(Mask, FormatsWithoutPixelAccessComeBackUnchangedAsANewDrawing) {
  PictureBuilder runLength(8, 8, 4);
  runLength.Palette(std::vector<uint32_t>(256, 0x404040)).Fill(1);
  std::vector<uint8_t> rle = runLength.Packed();
  // Offset 16 is the compression field. Only the label changes; the pixel bytes are still the
  // plain ones the builder wrote.
  Put32(&rle[16], BI_RLE8);
  // A run-length header may claim far more rows than its bytes could hold.
  PictureBuilder tall(8, 8, 4);
  std::vector<uint8_t> claiming = tall.Palette(std::vector<uint32_t>(256, 0x404040)).Fill(1).Packed();
  // The two values go to offsets 16 to 23 in one copy: the compression, then the image size, which
  // states the true number of bytes after the header.
  const uint32_t claimed[] = {BI_RLE8, uint32_t(claiming.size() - tall.HeaderBytes())};
  const uint32_t rows = 100000000;
  // Offset 8 is the height. Eight bytes a row times 100 million rows would be 800 MB, so the size
  // of the copy can't be worked out from width and height.
  memcpy(claiming.data() + 8, &rows, 4);
  memcpy(claiming.data() + 16, claimed, 8);
  PictureBuilder fields16(16, 8, 4);
  // Four bits per channel, and below at 32 bits red in the lowest byte: neither layout is among
  // those the previous test masks.
  fields16.Masks(0x0F00, 0x00F0, 0x000F).Fill(0x0123);
  PictureBuilder fields32(32, 8, 4);
  fields32.Masks(0xFF, 0xFF00, 0xFF0000).Fill(0x00123456);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"run-length", rle},
                 {"run-length claiming 100 million rows", claiming},
                 {"16-bit fields", fields16.Packed()}, {"32-bit fields", fields32.Packed()}};
  for (const auto& c : cases) {
    // Two of the cases were patched after packing, so the block is filled from the raw bytes
    // instead of coming from a PictureBuilder.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
    memcpy(GlobalLock(block), c.bytes.data(), c.bytes.size());
    GlobalUnlock(block);
    TestHandle handle(block);
    const std::string input = HandleTextOf(tbx::HandleTypePackedDib, &handle);
    Ref<ITbXFunction> function = Function(kMask);
    std::vector<Arg> args;
    args.push_back(Arg::Text(input));
    args.push_back(Arg::Text("Circle"));
    const ExecuteResult r = Execute(function.get(), std::move(args));
    ASSERT_EQ(r.hr, S_OK) << c.name;
    // A different text shows that a new drawing was made, even though its contents are the same.
    EXPECT_NE(r.text, input) << c.name;
    const DibView out = Picture(r.text);
    ASSERT_EQ(out.bytes.size(), c.bytes.size()) << c.name;
    // The image size field may have been filled in; everything else is as it came.
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.begin() + 20, out.bytes.begin())) << c.name;
    EXPECT_TRUE(std::equal(c.bytes.begin() + 24, c.bytes.end(), out.bytes.begin() + 24)) << c.name;
    GlobalFree(block);
  }
}

TEST_F(Mask, UndecodableDrawingComesBackAsItCame) {
  // The text has the form of a drawing handle but was made from a null handle object, so there is
  // no picture to load. The call still succeeds and has to return this very text.
  const std::string none = HandleTextOf(tbx::HandleTypePackedDib, nullptr);
  std::vector<Arg> more;
  more.push_back(Arg::Text("Circle"));
  const ExecuteResult r = Call(kMask, none, std::move(more));
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.text, none);
}

}  // namespace

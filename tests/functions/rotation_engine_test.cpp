// Rotation engine: transforms and frames, the inverse mapping, both sampling paths on
// tiny pictures with hand-computed outputs, the fixed-point path against the plain
// stepped loop it stands for, pictures wider than 16.16 coordinates reach, and whole
// rotations through GDI, with recorded results that both builds must reproduce.
#include "functions/rotation_bitmap.h"
#include "functions/rotation_engine.h"
#include "functions/rotation_sampling.h"
#include "tests/functions/rotation_reference.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/dib.h"
#include "tests/common/picture_builder.h"
#include "tests/image/heap_checked.h"

namespace {

using imagetest::HeapCheckedParamTest;
using imagetest::HeapCheckedTest;
using tbxtest::kCore;
using tbxtest::PictureBuilder;

AffineMatrix Turn(float degrees) {
  AffineMatrix m;
  m.SetIdentity();
  m.Rotate(degrees, 0.0f, 0.0f);
  return m;
}

// Attaches a picture made by the builder; the image owns a heap copy of its pixels.
bool Attach(KImage& image, const PictureBuilder& b) {
  const std::vector<uint8_t> packed = b.Packed();
  const size_t header = b.HeaderBytes();
  const size_t bytes = packed.size() - header;
  void* pixels = ModuleAlloc(bytes ? bytes : 1);
  if (bytes) memcpy(pixels, packed.data() + header, bytes);
  return image.Attach(packed.data(), pixels, KDIB::HandOverBits);
}

void Load(KImage& image, const PictureBuilder& b) { ASSERT_TRUE(Attach(image, b)); }

// The stored value of pixel (x, y) of a 16- or 32-bit picture, whatever its masks.
DWORD RawAt(const KDIB& image, LONG x, LONG y) {
  const BYTE* p = image.origin + (ptrdiff_t)y * image.rowStep + (ptrdiff_t)x * (image.bitCount / 8);
  DWORD v = 0;
  memcpy(&v, p, (size_t)image.bitCount / 8);
  return v;
}

// Pixel (x, y) of a source gets 1 + x + width * y: distinct, and never 0.
void Number(KDIB& image) {
  for (LONG y = 0; y < image.height; ++y)
    for (LONG x = 0; x < image.width; ++x) ASSERT_TRUE(image.SetPixelAt(x, y, DWORD(1 + x + image.width * y)));
}

void FillWith(KDIB& image, DWORD value) {
  for (LONG y = 0; y < image.height; ++y)
    for (LONG x = 0; x < image.width; ++x) image.SetPixelAt(x, y, value);
}

bool MapOf(const AffineMatrix& t, LONG w, LONG h, RotationFrame* frame, ParallelogramMap* map) {
  if (!FrameOf(t, w, h, frame)) return false;
  map->Build(frame->p0, frame->p1, frame->p2, w, h);
  return true;
}

// An expected output as rows of cells separated by '/': "xy" is source pixel (x, y)
// (one digit each), "--" is a pixel the sampling leaves alone.
std::vector<std::vector<POINT>> Grid(const char* text) {
  std::vector<std::vector<POINT>> rows(1);
  std::istringstream in(text);
  std::string cell;
  while (in >> cell) {
    if (cell == "/") {
      rows.emplace_back();
    } else if (cell == "--") {
      rows.back().push_back(POINT{-1, -1});
    } else {
      rows.back().push_back(POINT{cell[0] - '0', cell[1] - '0'});
    }
  }
  return rows;
}

// Compares output with the grid; untouched pixels must hold background.
void ExpectGrid(const KDIB& source, const KDIB& output, const char* text, DWORD background) {
  const std::vector<std::vector<POINT>> rows = Grid(text);
  ASSERT_EQ(output.height, (LONG)rows.size());
  for (LONG y = 0; y < output.height; ++y) {
    ASSERT_EQ(output.width, (LONG)rows[y].size());
    for (LONG x = 0; x < output.width; ++x) {
      const POINT from = rows[y][x];
      const DWORD want = from.x < 0 ? background : source.PixelAt(from.x, from.y);
      EXPECT_EQ(output.PixelAt(x, y), want) << "output (" << x << ", " << y << ")";
    }
  }
}

// ---------------------------------------------------------------------------------
// Transforms

TEST(AffineMatrix, MultiplyAppliesThisFirstThenOther) {
  AffineMatrix shift, scale;
  shift.SetIdentity();
  shift.dx = 5.0f;
  scale.SetIdentity();
  scale.m11 = 2.0f;
  scale.m22 = 3.0f;
  AffineMatrix m = shift;
  ASSERT_TRUE(m.Multiply(scale));
  float x, y;
  m.Map(1, 1, &x, &y);
  EXPECT_EQ(x, 12.0f);
  EXPECT_EQ(y, 3.0f);
  m = scale;
  ASSERT_TRUE(m.Multiply(shift));
  m.Map(1, 1, &x, &y);
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 3.0f);
}

TEST(AffineMatrix, MultiplyBySingularChangesNothing) {
  AffineMatrix m = {1.5f, 2.0f, -3.0f, 4.0f, 5.0f, 6.0f};
  const AffineMatrix before = m;
  const AffineMatrix singular = {1.0f, 2.0f, 2.0f, 4.0f, 7.0f, 8.0f};
  EXPECT_FALSE(m.Multiply(singular));
  EXPECT_EQ(memcmp(&m, &before, sizeof m), 0);
}

TEST(AffineMatrix, RotateTurnsClockwiseAboutTheCentre) {
  AffineMatrix m;
  m.SetIdentity();
  m.Rotate(90.0f, 10.0f, 20.0f);
  float x, y;
  m.Map(10, 20, &x, &y);
  EXPECT_NEAR(x, 10.0f, 1e-5f);
  EXPECT_NEAR(y, 20.0f, 1e-5f);
  m.Map(11, 20, &x, &y);  // one to the right of the centre goes one down
  EXPECT_NEAR(x, 10.0f, 1e-5f);
  EXPECT_NEAR(y, 21.0f, 1e-5f);
}

// An angle goes into radians as it is, however large, and the sine and cosine of those
// radians are correct to double precision on both builds. The entries and the frames of
// a 37 x 23 picture were computed with exact arithmetic (pi to 600 bits, every float
// operation rounded as the engine rounds it). Turning by the remainder modulo 360
// instead gives other entries from 6e7 degrees on and other frames from 1e15 degrees on
// (the remainder's entries and frame in the comments).
TEST(AffineMatrix, LargeAnglesTurnByTheirRadians) {
  const struct {
    float degrees;
    float cos, sin;
    LONG outW, outH;
  } cases[] = {
      {725.0f, 0x1.fe0d3cp-1f, 0x1.64fd6cp-4f, 38, 26},
      {-400.0f, 0x1.8836fap-1f, -0x1.491b76p-1f, 43, 40},
      {1000.5f, 0x1.7537e6p-3f, -0x1.f76d3p-1f, 29, 40},
      {6e7f, -0x1.fffffcp-2f, -0x1.bb67bp-1f, 37, 43},      // 240: -0x1p-1, -0x1.bb67aep-1
      {1e9f, 0x1.63a24p-3f, -0x1.f838b2p-1f, 29, 39},       // 280: 0x1.63a1a8p-3, -0x1.f838b8p-1
      {1e15f, 0x1.4a78cp-1f, 0x1.8710d8p-1f, 40, 43},       // 344: 41 x 32
      {1e20f, 0x1.35c406p-2f, 0x1.e802f6p-1f, 32, 42},      // 272: 24 x 36
      {-7.5e24f, -0x1.e4c6f8p-1f, -0x1.497458p-2f, 42, 33}, // -328: 43 x 39
      {1e30f, 0x1.8508bep-1f, 0x1.4cdc6ap-1f, 42, 41},      // 120: 38 x 43
      {3.4e38f, -0x1.9c607p-1f, 0x1.2f7662p-1f, 43, 39},    // 224: 41 x 42
  };
  for (const auto& c : cases) {
    const AffineMatrix m = Turn(c.degrees);
    EXPECT_EQ(m.m11, c.cos) << c.degrees;
    EXPECT_EQ(m.m12, c.sin) << c.degrees;
    EXPECT_EQ(m.m21, -c.sin) << c.degrees;
    EXPECT_EQ(m.m22, c.cos) << c.degrees;
    RotationFrame frame;
    ASSERT_TRUE(FrameOf(m, 37, 23, &frame)) << c.degrees;
    EXPECT_EQ(frame.width, c.outW) << c.degrees;
    EXPECT_EQ(frame.height, c.outH) << c.degrees;
  }
  // Angles without a value turn nothing into a frame.
  RotationFrame frame;
  for (float angle : {std::nanf(""), INFINITY, -INFINITY}) EXPECT_FALSE(FrameOf(Turn(angle), 37, 23, &frame)) << angle;
}

// ---------------------------------------------------------------------------------
// Frames: output size and corners

struct FrameCase {
  LONG w, h;
  float degrees;
  LONG outW, outH;
};

TEST(Frame, SizesOfTurnedPictures) {
  const FrameCase cases[] = {
      {100, 100, 0, 100, 100},   {100, 100, 90, 100, 100},  {100, 100, -90, 100, 100},   {100, 100, 180, 100, 100},
      {100, 100, 270, 100, 100}, {100, 100, 360, 100, 100}, {100, 100, 45, 140, 141},    {200, 100, 0, 200, 100},
      {200, 100, 90, 100, 200},  {200, 100, -90, 100, 200}, {200, 100, 180, 200, 100},   {200, 100, 270, 100, 200},
      {200, 100, 360, 200, 100}, {200, 100, 45, 211, 212},  {41, 30, 0, 41, 30},         {41, 30, 90, 30, 41},
      {41, 30, -90, 30, 41},     {41, 30, 180, 41, 30},     {41, 30, 270, 30, 41},       {41, 30, 360, 41, 30},
      {41, 30, 45, 49, 50},      {200, 100, 30, 223, 186},  {200, 100, 30.5f, 222, 187},
  };
  for (const FrameCase& c : cases) {
    RotationFrame frame;
    ASSERT_TRUE(FrameOf(Turn(c.degrees), c.w, c.h, &frame)) << c.degrees;
    EXPECT_EQ(frame.width, c.outW) << c.w << "x" << c.h << " at " << c.degrees;
    EXPECT_EQ(frame.height, c.outH) << c.w << "x" << c.h << " at " << c.degrees;
  }
}

TEST(Frame, CornersOf45DegreesTruncateTowardZero) {
  // (100, 0) -> (70.71, 70.71), (0, 100) -> (-70.71, 70.71), (100, 100) -> (0, 141.42).
  RotationFrame frame;
  ASSERT_TRUE(FrameOf(Turn(45.0f), 100, 100, &frame));
  EXPECT_EQ(frame.p0.x, 70);
  EXPECT_EQ(frame.p0.y, 0);
  EXPECT_EQ(frame.p1.x, 140);
  EXPECT_EQ(frame.p1.y, 70);
  EXPECT_EQ(frame.p2.x, 0);
  EXPECT_EQ(frame.p2.y, 70);
}

TEST(Frame, RefusesCornersOutsideTheIntegerRange) {
  RotationFrame frame;
  const float nan = std::nanf("");
  const AffineMatrix notFinite = {nan, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  const AffineMatrix infinite = {INFINITY, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  const AffineMatrix tooFar = {3e9f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  const AffineMatrix tooWide = {2e9f, 0.0f, -2e9f, 1.0f, 0.0f, 0.0f};  // corners fit, width does not
  const AffineMatrix widest = {2147483520.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  EXPECT_FALSE(FrameOf(notFinite, 10, 10, &frame));
  EXPECT_FALSE(FrameOf(infinite, 10, 10, &frame));
  EXPECT_FALSE(FrameOf(tooFar, 1, 1, &frame));
  EXPECT_FALSE(FrameOf(tooWide, 1, 1, &frame));
  EXPECT_FALSE(FrameOf(Turn(std::nanf("")), 10, 10, &frame));
  ASSERT_TRUE(FrameOf(widest, 1, 1, &frame));
  EXPECT_EQ(frame.width, 2147483520);
}

// ---------------------------------------------------------------------------------
// Inverse mapping

TEST(ParallelogramMap, QuarterTurnOfThreeByTwoIsExact) {
  // At 90 degrees output (x, y) comes from source (y, H - x).
  RotationFrame frame;
  ParallelogramMap map;
  ASSERT_TRUE(MapOf(Turn(90.0f), 3, 2, &frame, &map));
  ASSERT_TRUE(map.valid);
  const AffineMatrix& m = map.inverse;
  EXPECT_EQ(m.m11, 0.0f);
  EXPECT_EQ(m.m12, -1.0f);
  EXPECT_EQ(m.m21, 1.0f);
  EXPECT_EQ(m.m22, 0.0f);
  EXPECT_EQ(m.dx, 0.0f);
  EXPECT_EQ(m.dy, 2.0f);
  EXPECT_EQ(map.minX, 0);
  EXPECT_EQ(map.maxX, 2);
  EXPECT_EQ(map.minY, 0);
  EXPECT_EQ(map.maxY, 3);
}

TEST(ParallelogramMap, NoTurnOfWidth41ScalesByLessThanOne) {
  // 1 / (41 * 2) in single precision, times 2 and then 41, comes out as 0.99999994.
  RotationFrame frame;
  ParallelogramMap map;
  ASSERT_TRUE(MapOf(Turn(0.0f), 41, 2, &frame, &map));
  EXPECT_EQ(map.inverse.m11, 0.99999994f);
  EXPECT_EQ(map.inverse.m22, 0.99999994f);
}

TEST(ParallelogramMap, BoxIncludesTheFourthCorner) {
  ParallelogramMap map;
  ASSERT_TRUE(map.Build(POINT{0, 5}, POINT{5, 0}, POINT{5, 10}, 4, 4));
  EXPECT_EQ(map.minX, 0);
  EXPECT_EQ(map.maxX, 10);
  EXPECT_EQ(map.minY, 0);
  EXPECT_EQ(map.maxY, 10);
}

TEST(ParallelogramMap, DegenerateOrEmptyHasNoMapping) {
  ParallelogramMap map;
  EXPECT_FALSE(map.Build(POINT{7, 0}, POINT{7, 0}, POINT{0, 7}, 1, 10));  // 1 x 10 at 45 degrees
  EXPECT_FALSE(map.valid);
  EXPECT_EQ(map.minX, 0);
  EXPECT_EQ(map.maxX, 7);
  EXPECT_FALSE(map.Build(POINT{0, 0}, POINT{4, 4}, POINT{8, 8}, 5, 5));  // parallel edges
  EXPECT_FALSE(map.Build(POINT{0, 0}, POINT{0, 0}, POINT{0, 3}, 0, 3));  // no width
  EXPECT_FALSE(map.valid);
}

// ---------------------------------------------------------------------------------
// Output header

TEST(BitmapInfo, HeaderAndDefaultTables) {
  KBitmapInfo info;
  MakeBitmapInfo(&info, 7, 5, 8, BI_RGB);
  EXPECT_EQ(info.header.biSize, 40u);
  EXPECT_EQ(info.header.biWidth, 7);
  EXPECT_EQ(info.header.biHeight, 5);
  EXPECT_EQ(info.header.biPlanes, 1);
  EXPECT_EQ(info.header.biBitCount, 8);
  EXPECT_EQ(info.header.biCompression, (DWORD)BI_RGB);
  EXPECT_EQ(info.header.biSizeImage, 0u);
  EXPECT_EQ(info.header.biClrUsed, 0u);
  EXPECT_EQ(info.header.biClrImportant, 0u);
  // Entry 36 i + 6 j + k has blue level i, green level j, red level k.
  const struct {
    int index;
    BYTE blue, green, red;
  } cube[] = {{0, 0, 0, 0},         {1, 0, 0, 51},  {6, 0, 51, 0}, {36, 51, 0, 0}, {36 * 2 + 6 * 3 + 4, 102, 153, 204},
              {215, 255, 255, 255}, {216, 0, 0, 0}, {255, 0, 0, 0}};
  for (const auto& e : cube) {
    const RGBQUAD& q = info.entries[e.index];
    EXPECT_EQ(q.rgbBlue, e.blue) << e.index;
    EXPECT_EQ(q.rgbGreen, e.green) << e.index;
    EXPECT_EQ(q.rgbRed, e.red) << e.index;
    EXPECT_EQ(q.rgbReserved, 0) << e.index;
  }

  MakeBitmapInfo(&info, 7, 5, 4, BI_RGB);
  const DWORD table16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                             0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) {  // as 0x00RRGGBB
    const RGBQUAD& q = info.entries[i];
    EXPECT_EQ(DWORD(q.rgbRed) << 16 | DWORD(q.rgbGreen) << 8 | q.rgbBlue, table16[i]) << i;
  }
  EXPECT_EQ(info.entries[16].rgbRed, 0);
}

TEST(BitmapInfo, MasksOnlyForBitFields) {
  struct {
    WORD bitCount;
    DWORD compression;
    DWORD masks[3];
  } cases[] = {{16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}},
               {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
               {16, BI_RGB, {0, 0, 0}},
               {32, BI_RGB, {0, 0, 0}},
               {24, BI_RGB, {0, 0, 0}},
               {1, BI_RGB, {0, 0, 0}}};
  for (const auto& c : cases) {
    KBitmapInfo info;
    MakeBitmapInfo(&info, 3, 3, c.bitCount, c.compression);
    DWORD masks[3];
    memcpy(masks, info.entries, sizeof masks);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(masks[i], c.masks[i]) << c.bitCount << " bits, mask " << i;
  }
}

// ---------------------------------------------------------------------------------
// Sampling paths on tiny pictures, without GDI

struct GridCase {
  const char* name;
  float degrees;
  LONG w, h;
  const char* perPixel;  // expected output of the per-pixel path
  const char* fixed;     // and of the 16.16 path
};

// Worked out from the single-precision corners, the inverse mapping of each case and
// truncation toward zero. The mapping works on pixel corners: at 180 degrees output
// (x, y) takes source (3 - x, 2 - y), so the output's top row and left column fall on
// positions 3 and 2, outside the source.
const GridCase kGrids[] = {
    {"none", 0, 3, 2, "00 10 20 / 01 11 21", "00 10 20 / 01 11 21"},
    {"quarter", 90, 3, 2, "-- 01 / -- 11 / -- 21", "-- 01 / -- 11 / -- 21"},
    {"half", 180, 3, 2, "-- -- -- / -- 21 11", "-- -- -- / -- 21 11"},
    {"three_quarters", 270, 3, 2, "-- -- / 20 21 / 10 11", "-- -- / 20 21 / 10 11"},
    {"back_quarter", -90, 3, 2, "-- -- / 20 21 / 10 11", "-- -- / 20 21 / 10 11"},
    {"eighth", 45, 3, 2, "-- 00 -- / -- 01 10 / -- -- 21", "-- 00 -- / -- 01 10 / -- -- 21"},
    // Output (0, 1) maps to source x = -0.0000001 in single precision and to x = 0 in
    // 16.16 fixed point, whose entries are truncated.
    {"thirty", 30, 3, 2, "-- 00 -- / -- 11 20 / -- -- --", "-- 00 -- / 01 11 20 / -- -- --"},
    {"eighth_square", 45, 4, 4, "-- -- 00 -- / -- 02 11 20 / -- 13 22 31 / -- -- 33 -- / -- -- -- --",
     "-- -- 00 -- / -- 02 11 20 / -- 13 22 31 / -- -- 33 -- / -- -- -- --"},
};

void PrintTo(const GridCase& g, std::ostream* out) { *out << g.name; }

struct PathCase {
  GridCase grid;
  int bitCount;
  DWORD marker;  // what the output holds before sampling
};

// Every grid at every whole-byte depth; at 4 bits those with distinct pixel values.
std::vector<PathCase> PerPixelCases() {
  const struct {
    int bitCount;
    DWORD marker;
  } formats[] = {{4, 0xE}, {8, 0xEE}, {16, 0xEEEE}, {24, 0xEEEEEE}, {32, 0xEEEEEEEE}};
  std::vector<PathCase> cases;
  for (const auto& f : formats)
    for (const GridCase& g : kGrids)
      if (f.bitCount != 4 || g.w * g.h < 14) cases.push_back(PathCase{g, f.bitCount, f.marker});
  return cases;
}

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.grid.name << " at " << c.bitCount << " bits"; }

class PerPixelPath : public HeapCheckedParamTest<PathCase> {};

TEST_P(PerPixelPath, MapsPixelCorners) {
  const PathCase& c = GetParam();
  RotationFrame frame;
  ParallelogramMap map;
  ASSERT_TRUE(MapOf(Turn(c.grid.degrees), c.grid.w, c.grid.h, &frame, &map));
  KImage source, output;
  Load(source, PictureBuilder(c.bitCount, c.grid.w, c.grid.h));
  Number(source);
  Load(output, PictureBuilder(c.bitCount, frame.width, frame.height));
  FillWith(output, c.marker);
  SamplePerPixel(source, output, map);
  ExpectGrid(source, output, c.grid.perPixel, c.marker);
}

INSTANTIATE_TEST_SUITE_P(Grids, PerPixelPath, ::testing::ValuesIn(PerPixelCases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.grid.name) + "_" + std::to_string(info.param.bitCount);
                         });

class FixedPointPath : public HeapCheckedParamTest<GridCase> {};

TEST_P(FixedPointPath, MapsPixelCorners) {
  const GridCase& g = GetParam();
  RotationFrame frame;
  ParallelogramMap map;
  ASSERT_TRUE(MapOf(Turn(g.degrees), g.w, g.h, &frame, &map));
  KImage source, output;
  Load(source, PictureBuilder(24, g.w, g.h).TopDown());
  Number(source);
  Load(output, PictureBuilder(24, frame.width, frame.height));
  FillWith(output, 0xEEEEEE);
  ASSERT_TRUE(SampleFixed24(source, output, map));
  ExpectGrid(source, output, g.fixed, 0xEEEEEE);
}

INSTANTIATE_TEST_SUITE_P(Grids, FixedPointPath, ::testing::ValuesIn(kGrids),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(Sampling, NoTurnOfWidth41ShiftsByOnePixel) {
  // The diagonal of 0.99999994 truncates x to x - 1 for x >= 1 and both rows to row 0.
  for (bool fixed : {false, true}) {
    RotationFrame frame;
    ParallelogramMap map;
    ASSERT_TRUE(MapOf(Turn(0.0f), 41, 2, &frame, &map));
    KImage source, output;
    Load(source, PictureBuilder(24, 41, 2));
    Number(source);
    Load(output, PictureBuilder(24, 41, 2));
    if (fixed) {
      ASSERT_TRUE(SampleFixed24(source, output, map));
    } else {
      SamplePerPixel(source, output, map);
    }
    for (LONG y = 0; y < 2; ++y)
      for (LONG x = 0; x < 41; ++x)
        EXPECT_EQ(output.PixelAt(x, y), source.PixelAt(x > 0 ? x - 1 : 0, 0))
            << (fixed ? "fixed " : "") << x << "," << y;
  }
}

TEST(Sampling, FormatsWithoutPixelAccessAreLeftAlone) {
  RotationFrame frame;
  ParallelogramMap map;
  ASSERT_TRUE(MapOf(Turn(0.0f), 4, 4, &frame, &map));
  KImage source, output;
  Load(source, PictureBuilder(16, 4, 4).Masks(0x0F00, 0x00F0, 0x000F));
  Load(output, PictureBuilder(16, 4, 4).Masks(0x0F00, 0x00F0, 0x000F));
  const std::vector<uint8_t> before(output.bits, output.bits + output.imageSize);
  SamplePerPixel(source, output, map);
  EXPECT_EQ(std::vector<uint8_t>(output.bits, output.bits + output.imageSize), before);
}

// ---------------------------------------------------------------------------------
// Both paths against their plain loops


// The per-pixel loop in its plain form: every position of the box in order, Map, the
// range test, PixelAt and SetPixelAt (which refuses positions outside the output).
void PlainPerPixel(const KDIB& source, KDIB& output, const ParallelogramMap& map) {
  if (!map.valid) return;
  for (LONG y = map.minY; y <= map.maxY; ++y)
    for (LONG x = map.minX; x <= map.maxX; ++x) {
      float sx, sy;
      map.inverse.Map(x, y, &sx, &sy);
      if (sx >= 0 && sx < source.width && sy >= 0 && sy < source.height)
        output.SetPixelAt(x, y, source.PixelAt((LONG)sx, (LONG)sy));
    }
}

class PathsTest : public HeapCheckedTest {};

// Random pictures and angles, some wider than a tile of the sampling loops, top-down and
// bottom-up: each path gives what its plain loop gives.
TEST_F(PathsTest, TilesAndRunsGiveThePlainLoopsPixels) {
  std::mt19937 rng(20240611);
  const float special[] = {0, 90, 180, 270, -90, 45, 0.001f, 89.999f, 359.99f, -0.5f};
  const int bitCounts[] = {24, 24, 8, 32, 4};
  for (int i = 0; i < 400; ++i) {
    const bool wide = i % 8 == 7;
    const LONG w = wide ? 257 + LONG(rng() % 500) : 1 + LONG(rng() % 40), h = 1 + LONG(rng() % (wide ? 300 : 40));
    const float degrees = i < 10 ? special[i] : std::uniform_real_distribution<float>(-720.0f, 720.0f)(rng);
    const bool topDown = rng() & 1;
    const int bitCount = bitCounts[i % 5];
    RotationFrame frame;
    ParallelogramMap map;
    ASSERT_TRUE(MapOf(Turn(degrees), w, h, &frame, &map));
    if (frame.width == 0 || frame.height == 0) continue;
    KImage source, fast, plain;
    Load(source, PictureBuilder(bitCount, w, h).TopDown(topDown).Random(rng()));
    Load(fast, PictureBuilder(bitCount, frame.width, frame.height));
    Load(plain, PictureBuilder(bitCount, frame.width, frame.height));
    if (bitCount == 24 && i % 5 == 0) {
      ASSERT_TRUE(SampleFixed24(source, fast, map));
      SteppedFixed24(source, plain, map);
    } else {
      SamplePerPixel(source, fast, map);
      PlainPerPixel(source, plain, map);
    }
    ASSERT_EQ(memcmp(fast.bits, plain.bits, (size_t)fast.imageSize), 0)
        << bitCount << " bits " << w << "x" << h << " at " << degrees << (topDown ? " top-down" : "")
        << (i % 5 == 0 ? " fixed point" : " per pixel");
  }
}

class FixedPointTest : public HeapCheckedTest {};

// A 24-bit strip whose pixel (x, y) holds x in its low 16 bits and y above them.
void NumberStrip(KDIB& strip) {
  for (LONG y = 0; y < strip.height; ++y)
    for (LONG x = 0; x < strip.width; ++x) strip.SetPixelAt(x, y, DWORD(x) | DWORD(y) << 16);
}

TEST_F(FixedPointTest, PicturesWiderThan32767PixelsSampleWithoutOverflow) {
  const LONG w = 40000, h = 2;
  KImage source;
  Load(source, PictureBuilder(24, w, h));
  NumberStrip(source);
  for (float degrees : {180.0f, 90.0f, 0.01f, -0.01f, 359.99f}) {
    RotationFrame frame;
    ParallelogramMap map;
    ASSERT_TRUE(MapOf(Turn(degrees), w, h, &frame, &map));
    ASSERT_TRUE(map.valid);
    KImage fast, stepped;
    Load(fast, PictureBuilder(24, frame.width, frame.height));
    Load(stepped, PictureBuilder(24, frame.width, frame.height));
    FillWith(fast, 0xFFFFFF);
    FillWith(stepped, 0xFFFFFF);
    ASSERT_TRUE(SampleFixed24(source, fast, map));
    SteppedFixed24(source, stepped, map);
    EXPECT_EQ(memcmp(fast.bits, stepped.bits, (size_t)fast.imageSize), 0) << degrees;

    // Every copied pixel lies within a pixel of where the exact inverse of the
    // parallelogram puts it, and together they cover nearly the whole strip.
    const double e11 = frame.p1.x - frame.p0.x, e12 = frame.p1.y - frame.p0.y;
    const double e21 = frame.p2.x - frame.p0.x, e22 = frame.p2.y - frame.p0.y;
    const double det = e11 * e22 - e21 * e12;
    long long copied = 0;
    for (LONG y = 0; y < fast.height; ++y) {
      for (LONG x = 0; x < fast.width; ++x) {
        const DWORD v = fast.PixelAt(x, y);
        if (v == 0xFFFFFF) continue;
        ++copied;
        const double ux = x - frame.p0.x, uy = y - frame.p0.y;
        const double sx = (ux * e22 - uy * e21) / det * w, sy = (uy * e11 - ux * e12) / det * h;
        ASSERT_LE(fabs(double(v & 0xFFFF) - floor(sx)), 1.0) << degrees << " at " << x << "," << y;
        ASSERT_LE(fabs(double(v >> 16) - floor(sy)), 1.0) << degrees << " at " << x << "," << y;
      }
    }
    EXPECT_GE(copied, (long long)(w - 1) * (h - 1)) << degrees;
  }
}

// ---------------------------------------------------------------------------------
// Whole rotations through GDI

class RotateImageTest : public HeapCheckedTest {};

TEST_F(RotateImageTest, TinyPicturesOnWhiteInEveryPathFormat) {
  // 8-bit: 16 colours of the source, then the cube, whose entry 215 is white.
  const struct {
    int bitCount;
    DWORD white;
  } formats[] = {{8, 215}, {16, 0x7FFF}, {24, 0xFFFFFF}, {32, 0xFFFFFF}};
  for (const auto& f : formats) {
    for (const GridCase& g : kGrids) {
      KImage source, output;
      Load(source, PictureBuilder(f.bitCount, g.w, g.h).ColoursUsed(f.bitCount == 8 ? 16 : 0));
      Number(source);
      RotateImage(source, Turn(g.degrees), 0x00FFFFFF, output);
      ASSERT_NE(output.bits, nullptr) << g.name;
      EXPECT_TRUE(output.HoldsResultBlock());
      EXPECT_EQ(source.bitmap, nullptr);
      EXPECT_EQ(output.bitCount, f.bitCount);
      EXPECT_EQ(output.format, source.format);
      SCOPED_TRACE(std::string(g.name) + " at " + std::to_string(f.bitCount) + " bits");
      ExpectGrid(source, output, f.bitCount == 24 ? g.fixed : g.perPixel, f.white);
    }
  }
}

TEST_F(RotateImageTest, OutputIsBottomUpWithTheSourcesColourTable) {
  KImage source, output;
  Load(source, PictureBuilder(8, 5, 3).ColoursUsed(16).TopDown());
  Number(source);
  RotateImage(source, Turn(90.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  EXPECT_EQ(output.width, 3);
  EXPECT_EQ(output.height, 5);
  EXPECT_LT(output.rowStep, 0);
  ASSERT_EQ(output.coloursUsed, 256);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(memcmp(&output.colours[i], &source.colours[i], 4), 0) << i;
  KBitmapInfo defaults;
  MakeBitmapInfo(&defaults, 1, 1, 8, BI_RGB);
  EXPECT_EQ(memcmp(&output.colours[16], &defaults.entries[16], 240 * 4), 0);
  // At 90 degrees output (x, y) comes from source (y, H - x).
  EXPECT_EQ(output.PixelAt(2, 0), source.PixelAt(0, 1));
  EXPECT_EQ(output.PixelAt(1, 4), source.PixelAt(4, 2));
}

TEST_F(RotateImageTest, CoreColourTablesAreWidened) {
  KImage source, output;
  Load(source, PictureBuilder(4, 3, 2).Header(kCore));
  ASSERT_NE(source.coreColours, nullptr);
  RotateImage(source, Turn(180.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  ASSERT_NE(output.colours, nullptr);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(output.colours[i].rgbBlue, source.coreColours[i].rgbtBlue) << i;
    EXPECT_EQ(output.colours[i].rgbGreen, source.coreColours[i].rgbtGreen) << i;
    EXPECT_EQ(output.colours[i].rgbRed, source.coreColours[i].rgbtRed) << i;
    EXPECT_EQ(output.colours[i].rgbReserved, 0) << i;
  }
}

TEST_F(RotateImageTest, FourthByteOf32BitPixelsIsKept) {
  KImage source, output;
  Load(source, PictureBuilder(32, 6, 4));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 6; ++x) source.SetPixelAt(x, y, 0xA5000000u | DWORD(x << 8 | y));
  RotateImage(source, Turn(33.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  int copied = 0;
  for (LONG y = 0; y < output.height; ++y)
    for (LONG x = 0; x < output.width; ++x) {
      const DWORD v = output.PixelAt(x, y);
      if (v == 0x00FFFFFF) continue;
      EXPECT_EQ(v >> 24, 0xA5u);
      ++copied;
    }
  EXPECT_GT(copied, 12);
}

TEST_F(RotateImageTest, BitFieldSourcesKeepTheirMasks) {
  // 5-6-5 has pixel access: pixels are copied under the source's own masks. Other masks
  // have none: the output shows the background only, white under those masks.
  const struct {
    int bitCount;
    DWORD masks[3];
    DibFormat format;
    DWORD white;
    bool copies;
  } cases[] = {
      {16, {0xF800, 0x07E0, 0x001F}, DIB_16RGB565, 0xFFFF, true},
      {16, {0x0F00, 0x00F0, 0x000F}, DIB_16RGBbitfields, 0x0FFF, false},
      {32, {0x0000FF, 0x00FF00, 0xFF0000}, DIB_32RGBbitfields, 0xFFFFFF, false},
  };
  for (const auto& c : cases) {
    KImage source, output;
    Load(source, PictureBuilder(c.bitCount, 3, 2).Masks(c.masks[0], c.masks[1], c.masks[2]));
    if (c.copies) Number(source);
    RotateImage(source, Turn(90.0f), 0x00FFFFFF, output);
    ASSERT_NE(output.bits, nullptr) << c.masks[0];
    EXPECT_EQ(output.format, c.format);
    ASSERT_NE(output.masks, nullptr);
    DWORD masks[3];
    memcpy(masks, output.masks, sizeof masks);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(masks[i], c.masks[i]) << c.masks[0];
    for (LONG y = 0; y < output.height; ++y)
      for (LONG x = 0; x < output.width; ++x) {
        const bool fromSource = c.copies && x == 1;  // "-- 01 / -- 11 / -- 21"
        EXPECT_EQ(RawAt(output, x, y), fromSource ? DWORD(1 + y + 3 * 1) : c.white)
            << c.masks[0] << " at " << x << "," << y;
      }
  }
}

TEST_F(RotateImageTest, DegenerateParallelogramShowsOnlyBackground) {
  KImage source, output;
  Load(source, PictureBuilder(24, 1, 10));
  Number(source);
  RotateImage(source, Turn(45.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  EXPECT_EQ(output.width, 7);
  EXPECT_EQ(output.height, 7);
  for (LONG y = 0; y < 7; ++y)
    for (LONG x = 0; x < 7; ++x) EXPECT_EQ(output.PixelAt(x, y), 0xFFFFFFu);
}

TEST_F(RotateImageTest, NoOutputWhenTheBitmapCannotBeMade) {
  const HBITMAP none = nullptr;
  struct Case {
    const char* name;
    PictureBuilder picture;
    AffineMatrix transform;
  } cases[] = {
      {"run-length", PictureBuilder(8, 4, 4).Compression(BI_RLE8).ImageSizeField(16), Turn(30.0f)},
      {"two bits, which GDI does not draw", PictureBuilder(2, 4, 4), Turn(30.0f)},
      {"no width", PictureBuilder(24, 0, 4), Turn(30.0f)},
      {"no height", PictureBuilder(24, 4, 0), Turn(90.0f)},
      {"not finite", PictureBuilder(24, 4, 4), Turn(std::nanf(""))},
      // 1.4 million pixels square at 3 bytes each does not fit in 2 GiB.
      {"huge", PictureBuilder(24, 2000000, 1), Turn(45.0f)},
  };
  for (Case& c : cases) {
    KImage source, output;
    Attach(source, c.picture);
    RotateImage(source, c.transform, 0x00FFFFFF, output);
    EXPECT_EQ(output.bits, nullptr) << c.name;
    EXPECT_EQ(output.bitmap, none) << c.name;
  }
}

// The output is built in its result block: handed over, the block is exactly the header
// block and the pixel array the output shows. Rotating into the output again lets go of
// what it held.
TEST_F(RotateImageTest, TheOutputIsBuiltInItsResultBlock) {
  KImage source, output;
  Load(source, PictureBuilder(8, 5, 3).ColoursUsed(16));
  Number(source);
  RotateImage(source, Turn(10.0f), 0x00FFFFFF, output);
  RotateImage(source, Turn(20.0f), 0x00FFFFFF, output);
  ASSERT_TRUE(output.HoldsResultBlock());
  EXPECT_EQ(output.bitmap, nullptr);
  EXPECT_EQ(source.bitmap, nullptr);
  const size_t headerBytes = KDIB::HeaderBlockSize(output.header);
  ASSERT_EQ(headerBytes, 40u + 256 * 4);
  const BYTE* header = static_cast<const BYTE*>(output.header);
  std::vector<BYTE> packed(header, header + headerBytes);
  packed.insert(packed.end(), output.bits, output.bits + output.imageSize);
  HGLOBAL block = output.HandOverResultBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(output.bits, nullptr);
  ASSERT_EQ(GlobalSize(block), packed.size());
  const BYTE* got = static_cast<const BYTE*>(GlobalLock(block));
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), got));
  GlobalUnlock(block);
  GlobalFree(block);
}

// The pixel array of a whole bitmap of header filled by GDI with a solid brush of colour:
// the background the engine's output must show.
std::vector<BYTE> FilledByGdi(const void* header, COLORREF colour) {
  void* bits = nullptr;
  HBITMAP section =
      CreateDIBSection(nullptr, static_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, section);
  HBRUSH brush = CreateSolidBrush(colour);
  const LONG width = static_cast<const BITMAPINFOHEADER*>(header)->biWidth;
  const LONG height = static_cast<const BITMAPINFOHEADER*>(header)->biHeight;
  RECT all = {0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SelectObject(dc, previous);
  DeleteDC(dc);
  const BYTE* p = static_cast<const BYTE*>(bits);
  std::vector<BYTE> bytes(p, p + KDIB::ImageSizeOf(header));
  DeleteObject(section);
  return bytes;
}

// The background is every byte GDI writes into a whole bitmap of the output's header, row
// padding and the bits past the last pixel of a row included: the nearest table entry
// (the first of equals; GDI's own rule at 1 bit), or the colour packed as GDI packs it. A
// source 1 pixel wide turned by 45 degrees shows only background, 21 x 21 pixels.
TEST_F(RotateImageTest, BackgroundIsWhatGdiPaints) {
  std::vector<uint32_t> dark16, far256;
  for (uint32_t i = 0; i < 16; ++i) dark16.push_back(0x0F0F0F * (i < 15 ? i : 14));  // 14 and 15 equal, no white
  for (uint32_t i = 0; i < 256; ++i) far256.push_back((i * 7) << 16 | (255 - i) << 8 | i);
  std::vector<uint32_t> near256 = far256;
  near256[40] = 0xFFFFFE;  // as near to white as entry 41, and first
  near256[41] = 0xFEFFFF;
  near256[200] = 0xFFFFFE;
  const struct {
    const char* name;
    PictureBuilder picture;
  } cases[] = {
      {"1 bit black, grey", PictureBuilder(1, 1, 30).Palette({0x000000, 0x808080})},
      {"1 bit red, blue", PictureBuilder(1, 1, 30).Palette({0xFF0000, 0x0000FF})},
      {"1 bit white first", PictureBuilder(1, 1, 30).Palette({0xFFFFFF, 0x000000})},
      {"4 bits, no white, equal entries", PictureBuilder(4, 1, 30).Palette(dark16)},
      {"4 bits, 10 entries before the default table", PictureBuilder(4, 1, 30).ColoursUsed(10)},
      {"4 bits, core table", PictureBuilder(4, 1, 30).Header(kCore)},
      {"8 bits, 256 entries, no white", PictureBuilder(8, 1, 30).Palette(far256)},
      {"8 bits, near and equal entries", PictureBuilder(8, 1, 30).Palette(near256)},
      {"8 bits, 16 entries before the cube", PictureBuilder(8, 1, 30).ColoursUsed(16)},
      {"16 bits 5-5-5", PictureBuilder(16, 1, 30)},
      {"16 bits 5-6-5", PictureBuilder(16, 1, 30).Masks(0xF800, 0x07E0, 0x001F)},
      {"16 bits 4-4-4", PictureBuilder(16, 1, 30).Masks(0x0F00, 0x00F0, 0x000F)},
      {"24 bits", PictureBuilder(24, 1, 30)},
      {"32 bits", PictureBuilder(32, 1, 30)},
      {"32 bits blue-green-red fields", PictureBuilder(32, 1, 30).Masks(0x0000FF, 0x00FF00, 0xFF0000)},
  };
  for (const auto& c : cases) {
    for (COLORREF colour : {COLORREF(0x00FFFFFF), COLORREF(RGB(200, 100, 50))}) {
      SCOPED_TRACE(std::string(c.name) + ", colour " + std::to_string(colour));
      KImage source, output;
      Load(source, c.picture);
      RotateImage(source, Turn(45.0f), colour, output);
      ASSERT_NE(output.bits, nullptr);
      ASSERT_EQ(output.width, 21);
      ASSERT_EQ(output.height, 21);
      const std::vector<BYTE> painted = FilledByGdi(output.header, colour);
      ASSERT_EQ(painted.size(), (size_t)output.imageSize);
      EXPECT_TRUE(std::equal(painted.begin(), painted.end(), output.bits));
    }
  }
}

// ---------------------------------------------------------------------------------
// Both builds give the same pixels

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Size, colour table and every row's pixel bytes from the top.
std::string HashOf(const KDIB& image) {
  uint64_t h = 14695981039346656037ull;
  const LONG size[2] = {image.width, image.height};
  h = Fnv(h, size, sizeof size);
  if (image.colours) h = Fnv(h, image.colours, 4 * (size_t)image.coloursUsed);
  const size_t rowBytes = ((size_t)image.width * image.bitCount + 7) / 8;
  for (LONG y = 0; y < image.height; ++y) h = Fnv(h, image.origin + (ptrdiff_t)y * image.rowStep, rowBytes);
  char text[17];
  snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  return text;
}

struct RecordedCase {
  int bitCount;
  DWORD masks[3];
  LONG w, h;
  float degrees;
  const char* hash;
};

void PrintTo(const RecordedCase& c, std::ostream* out) {
  *out << c.bitCount << " bits " << c.w << "x" << c.h << " at " << c.degrees;
}

class RecordedRotation : public HeapCheckedParamTest<RecordedCase> {};

TEST_P(RecordedRotation, BothBuildsGiveTheSamePixels) {
  const RecordedCase& c = GetParam();
  PictureBuilder b(c.bitCount, c.w, c.h);
  b.Random(uint32_t(c.w * 7919 + c.h * 31 + c.bitCount));
  if (c.masks[0]) b.Masks(c.masks[0], c.masks[1], c.masks[2]);
  KImage source, output;
  Load(source, b);
  RotateImage(source, Turn(c.degrees), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  const std::string got = HashOf(output);
  if (c.hash[0] == '\0') {
    ADD_FAILURE() << "record: " << c.bitCount << " bits " << c.w << "x" << c.h << " at " << c.degrees << ": " << got;
    return;
  }
  EXPECT_EQ(got, c.hash) << c.bitCount << " bits " << c.w << "x" << c.h << " at " << c.degrees;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordedRotation,
                         ::testing::Values(RecordedCase{24, {}, 61, 37, 30.0f, "2b6c773d74479661"},
                                           RecordedCase{24, {}, 61, 37, 30.5f, "e093f7b880e2f2ce"},
                                           RecordedCase{24, {}, 64, 48, 123.4f, "4c7124ae4808fead"},
                                           RecordedCase{24, {}, 33, 70, -17.25f, "3feebae0e9e6a15a"},
                                           RecordedCase{24, {}, 50, 50, 1000.5f, "65014b2463bdb3b1"},
                                           RecordedCase{24, {}, 41, 29, 1e20f, "b1cd628b18cca64b"},
                                           RecordedCase{8, {}, 61, 37, 30.0f, "a2be37d00c85b44d"},
                                           RecordedCase{8, {}, 45, 45, 45.0f, "53761ee2b37de607"},
                                           RecordedCase{32, {}, 61, 37, 211.7f, "0762ab9a19676816"},
                                           RecordedCase{
                                               16, {0xF800, 0x07E0, 0x001F}, 40, 30, 72.0f, "eb2a02902a722fd5"},
                                           RecordedCase{4, {}, 39, 21, 300.0f, "f8a056cbce4eee85"},
                                           RecordedCase{24, {}, 420, 60, 3.0f, "8bdf538fb89bc42f"},
                                           RecordedCase{8, {}, 300, 41, 101.0f, "f21393af87b15ac7"},
                                           RecordedCase{1, {}, 70, 20, 15.0f, "dae97b0a845b8eec"}));

}  // namespace

// Rotation sampling: both paths on tiny pictures with hand-computed outputs, the
// fixed-point path against the plain stepped loop it stands for, and pictures wider than
// 16.16 coordinates reach.
#include "functions/rotation_sampling.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image/dib.h"
#include "tests/common/heap_balance.h"
#include "tests/functions/rotation_reference.h"
#include "tests/functions/rotation_test_pictures.h"

namespace {

using namespace rotationtest;
using tbxtest::HeapBalancedParamTest;
using tbxtest::HeapBalancedTest;

// ---------------------------------------------------------------------------------
// Sampling paths on tiny pictures, without GDI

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

class PerPixelPath : public HeapBalancedParamTest<PathCase> {};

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

class FixedPointPath : public HeapBalancedParamTest<GridCase> {};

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

class PathsTest : public HeapBalancedTest {};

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

class FixedPointTest : public HeapBalancedTest {};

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

}  // namespace

// Rotation geometry: transforms, frames (output size and corners) and the inverse
// mapping.
#include "functions/rotation_geometry.h"

#include <gtest/gtest.h>
#include <math.h>

#include "tests/functions/rotation_test_pictures.h"

namespace {

using rotationtest::MapOf;
using rotationtest::Turn;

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

TEST(RotationFrame, SizesOfTurnedPictures) {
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

TEST(RotationFrame, CornersOf45DegreesTruncateTowardZero) {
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

TEST(RotationFrame, RefusesCornersOutsideTheIntegerRange) {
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

}  // namespace

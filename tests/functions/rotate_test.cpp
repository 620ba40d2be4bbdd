// BMPRotate through the host ABI: sizes and pixels of turned pictures, the white
// background, palette pictures, and the cases whose first argument comes back as it came.
#include <gtest/gtest.h>
#include <math.h>

#include <limits>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

using Rotate = DrawingTest;

// (x, y) of a picture numbered by Number(): 0x10000 + 0x100 y + x, never white.
uint32_t Code(int x, int y) { return 0x10000u + 0x100u * uint32_t(y) + uint32_t(x); }

PictureBuilder& Number(PictureBuilder& dib) {
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = 0; x < dib.Width(); ++x) dib.Set(x, y, Code(x, y));
  return dib;
}

std::vector<Arg> Angle(double degrees) {
  std::vector<Arg> args;
  args.push_back(Arg::Number(degrees));
  return args;
}

TEST_F(Rotate, QuarterTurnPutsTheLeftColumnBottomUpIntoTheTopRow) {
  // Pixel corners: output (x, y) shows source (y, H - x), so output column 0 falls on
  // row H, outside the source, and the source's top row does not appear.
  PictureBuilder dib(24, 200, 100);
  Number(dib);
  const ExecuteResult r = CallOnDib(kRotate, dib, Angle(90));
  ASSERT_EQ(r.hr, S_OK);
  const DibView out = Picture(r.text);
  ASSERT_EQ(out.Width(), 100);
  ASSERT_EQ(out.Height(), 200);
  EXPECT_EQ(out.BitCount(), 24);
  EXPECT_EQ(out.Pixel(0, 0), 0xFFFFFFu);
  for (int x = 1; x < 100; ++x) EXPECT_EQ(out.Pixel(x, 0), Code(0, 100 - x)) << x;
  for (int y = 0; y < 200; ++y) EXPECT_EQ(out.Pixel(99, y), Code(y, 1)) << y;
}

TEST_F(Rotate, SizesFollowTheTurnedCorners) {
  const struct {
    int w, h;
    double degrees;
    int outW, outH;
  } cases[] = {
      {200, 100, 0, 200, 100},   {200, 100, 360, 200, 100}, {200, 100, 180, 200, 100}, {200, 100, -90, 100, 200},
      {200, 100, 270, 100, 200}, {100, 100, 45, 140, 141},  {200, 100, 30, 223, 186},  {200, 100, 30.5, 222, 187},
      // Huge angles turn by their own radians, not by their remainder modulo 360 (which
      // gives 41 x 32, 24 x 36, 43 x 39 and 38 x 43).
      {37, 23, 1e15, 40, 43},    {37, 23, 1e20, 32, 42},    {37, 23, -7.5e24, 42, 33}, {37, 23, 1e30, 42, 41},
  };
  for (const auto& c : cases) {
    PictureBuilder dib(24, c.w, c.h);
    dib.Fill(0x123456);
    const ExecuteResult r = CallOnDib(kRotate, dib, Angle(c.degrees));
    ASSERT_EQ(r.hr, S_OK) << c.degrees;
    const DibView out = Picture(r.text);
    EXPECT_EQ(out.Width(), c.outW) << c.w << "x" << c.h << " at " << c.degrees;
    EXPECT_EQ(out.Height(), c.outH) << c.w << "x" << c.h << " at " << c.degrees;
    Drop(r.text);
  }
}

TEST_F(Rotate, NoTurnShowsTheSourceAndTheCornersOfAnEighthTurnAreWhite) {
  PictureBuilder small(24, 3, 2);
  Number(small);
  for (double degrees : {0.0, 360.0}) {
    const ExecuteResult r = CallOnDib(kRotate, small, Angle(degrees));
    ASSERT_EQ(r.hr, S_OK);
    const DibView out = Picture(r.text);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(out.Pixel(x, y), Code(x, y)) << degrees << " at " << x << "," << y;
  }

  PictureBuilder square(24, 100, 100);
  square.Fill(0x102030);
  const ExecuteResult r = CallOnDib(kRotate, square, Angle(45));
  ASSERT_EQ(r.hr, S_OK);
  const DibView out = Picture(r.text);
  for (const auto& corner :
       {std::make_pair(0, 0), std::make_pair(139, 0), std::make_pair(0, 140), std::make_pair(139, 140)}) {
    EXPECT_EQ(out.Pixel(corner.first, corner.second), 0xFFFFFFu) << corner.first << "," << corner.second;
  }
  EXPECT_EQ(out.Pixel(70, 70), 0x102030u);
}

TEST_F(Rotate, PalettePictureKeepsItsColourTable) {
  PictureBuilder dib(8, 6, 4);
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 16; ++i) palette.push_back(0x0F0F0F * i + 0x010203);
  dib.Palette(palette);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) dib.Set(x, y, uint32_t(x + y) % 16);
  const ExecuteResult r = CallOnDib(kRotate, dib, Angle(180));
  ASSERT_EQ(r.hr, S_OK);
  const DibView out = Picture(r.text);
  EXPECT_EQ(out.BitCount(), 8);
  ASSERT_GE(out.TableEntries(), palette.size());
  for (size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(out.Colour(i), palette[i]) << i;
  // At 180 degrees output (x, y) shows source (6 - x, 4 - y).
  EXPECT_EQ(out.Pixel(3, 2), uint32_t(3 + 2) % 16);
  EXPECT_EQ(out.Pixel(5, 3), uint32_t(1 + 1) % 16);
}

TEST_F(Rotate, ArgumentComesBackWhenThereIsNothingToTurn) {
  PictureBuilder picture(24, 8, 8);
  picture.Fill(0x808080);
  // Run-length pixels: no DIB section can be made of them.
  PictureBuilder runLength(8, 4, 4);
  runLength.Palette(std::vector<uint32_t>(256, 0x404040)).Fill(1);
  std::vector<uint8_t> rle = runLength.Packed();
  Put32(&rle[16], BI_RLE8);
  // Turned by 45 degrees, 1.4 million pixels square do not fit in 2 GiB.
  PictureBuilder strip(24, 2000000, 1);
  strip.Fill(0x808080);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    double degrees;
  } cases[] = {
      {"not a number", picture.Packed(), std::numeric_limits<double>::quiet_NaN()},
      {"infinite", picture.Packed(), -std::numeric_limits<double>::infinity()},
      {"beyond single precision", picture.Packed(), 1e300},
      {"run-length", rle, 30},
      {"huge", strip.Packed(), 45},
  };
  for (Case& c : cases) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
    memcpy(GlobalLock(block), c.bytes.data(), c.bytes.size());
    GlobalUnlock(block);
    TestHandle handle(block);
    const std::string input = HandleTextOf(tbx::HandleTypePackedDib, &handle);
    const ExecuteResult r = Call(kRotate, input, Angle(c.degrees));
    EXPECT_EQ(r.hr, S_OK) << c.name;
    EXPECT_EQ(r.text, input) << c.name;
    EXPECT_EQ(handle.getHandleCalls, 1) << c.name;
    GlobalFree(block);
  }
  // An undecodable drawing as well.
  const std::string none = HandleTextOf(tbx::HandleTypePackedDib, nullptr);
  EXPECT_EQ(Call(kRotate, none, Angle(30)).text, none);
}

TEST_F(Rotate, ResultOfOneTurnTurnsAgain) {
  PictureBuilder dib(24, 5, 3);
  Number(dib);
  const ExecuteResult first = CallOnDib(kRotate, dib, Angle(90));
  ASSERT_EQ(first.hr, S_OK);
  // Reading a packed DIB fills in its image-size field when it is 0; nothing else changes.
  std::vector<uint8_t> before = Picture(first.text).bytes;
  const ExecuteResult second = Call(kRotate, first.text, Angle(90));
  ASSERT_EQ(second.hr, S_OK);
  EXPECT_NE(second.text, first.text);
  const DibView out = Picture(second.text);
  EXPECT_EQ(out.Width(), 5);
  EXPECT_EQ(out.Height(), 3);
  // Two quarter turns: output (x, y) shows source (5 - x, 3 - y).
  EXPECT_EQ(out.Pixel(4, 2), Code(1, 1));
  EXPECT_EQ(out.Pixel(1, 1), Code(4, 2));
  std::vector<uint8_t> after = Picture(first.text).bytes;
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Get32(&after[20]), 5u * 12u);  // 5 rows of 12 bytes
  Put32(&after[20], 0);
  EXPECT_EQ(after, before);
}

}  // namespace

// Packed DIB decoding for picture output: each format gives the right colours in the
// right place, and blocks that are too short are refused.
#include <gtest/gtest.h>

#include <vector>

#include "host/dib_decode.h"

namespace {

// Writes the low byte first, the byte order of DIB header fields: 40 becomes 28 00 00 00 in
// hexadecimal.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A 40-byte header, then masks or colour table, then the pixel rows given in storage order.
std::vector<uint8_t> Dib(int width, int height, int bits, uint32_t compression, const std::vector<uint32_t>& table,
                         const std::vector<uint8_t>& pixels, uint32_t used = 0) {
  // Pixels are appended as given, so callers must pad each row to four bytes themselves.
  std::vector<uint8_t> v;
  Put32(v, 40);
  Put32(v, uint32_t(width));
  Put32(v, uint32_t(height));
  v.push_back(1), v.push_back(0), v.push_back(uint8_t(bits)), v.push_back(0);
  Put32(v, compression);
  Put32(v, uint32_t(pixels.size()));
  // The colour count comes from used, not from the table's size, so a test can announce more
  // colours than it supplies.
  Put32(v, 0), Put32(v, 0), Put32(v, used), Put32(v, 0);
  for (uint32_t t : table) Put32(v, t);
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

// Expects four bytes per pixel, red first, with the top row first and no row padding; the fourth
// byte is ignored. A table entry 0x112233 is stored as blue 33, green 22, red 11, so a correct
// decode returns the same number here.
uint32_t Rgb(const RgbaPicture& p, int x, int y) {
  const uint8_t* q = &p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
  return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
}

// In the 1-bit case the bottom row 0x40 is black then white and the top row 0x80 is white then
// black. The run-length case stores two pixels of index 0, an end of line, two pixels of index 1
// and an end of bitmap, so its top row has the second colour.
TEST(DibDecode, ReadsEachFormatBottomUp) {
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    uint32_t topLeft, topRight, bottomLeft;
  } cases[] = {
      // 2 x 2 pictures; the first stored row is the bottom row.
      {"1 bit", Dib(2, 2, 1, 0, {0x000000, 0xFFFFFF}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}, 2), 0xFFFFFF, 0x000000, 0x000000},
      {"4 bit", Dib(2, 2, 4, 0, {0x112233, 0x445566, 0x778899}, {0x01, 0, 0, 0, 0x20, 0, 0, 0}, 3), 0x778899, 0x112233,
       0x112233},
      {"8 bit", Dib(2, 2, 8, 0, {0x0000FF, 0x00FF00}, {1, 0, 0, 0, 0, 1, 0, 0}, 2), 0x0000FF, 0x00FF00, 0x00FF00},
      {"16 bit 555", Dib(2, 2, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x00}), 0x00FF00, 0x000000, 0xFF0000},
      {"16 bit 565", Dib(2, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0x1F, 0x00, 0xE0, 0x07, 0x00, 0x00}),
       0x00FF00, 0x000000, 0xFF0000},
      {"24 bit", Dib(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), 0x090807, 0x0C0B0A, 0x030201},
      {"32 bit", Dib(2, 2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}), 0x090807, 0x0C0B0A, 0x030201},
      {"8 bit run-length", Dib(2, 2, 8, 1, {0x0000FF, 0x00FF00}, {2, 0, 0, 0, 2, 1, 0, 1}, 2), 0x00FF00, 0x00FF00,
       0x0000FF},
  };
  for (const Case& c : cases) {
    RgbaPicture picture;
    std::string error;
    // Decoding and size are asserted because Rgb indexes the pixels unchecked; a failure here ends
    // the test, while a wrong colour lets the other cases run.
    ASSERT_TRUE(DecodePackedDib(c.dib.data(), c.dib.size(), &picture, &error)) << c.name << ": " << error;
    ASSERT_EQ(picture.width, 2) << c.name;
    ASSERT_EQ(picture.height, 2) << c.name;
    EXPECT_EQ(Rgb(picture, 0, 0), c.topLeft) << c.name;
    EXPECT_EQ(Rgb(picture, 1, 0), c.topRight) << c.name;
    EXPECT_EQ(Rgb(picture, 0, 1), c.bottomLeft) << c.name;
  }
}

TEST(DibDecode, TopDownPictureStartsWithTheTopRow) {
  std::vector<uint8_t> dib = Dib(1, 2, 24, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0});
  // The height follows the header size and the width, at byte 8, and -2 is 0xFFFFFFFE, low byte
  // first.
  dib[8] = 0xFE, dib[9] = dib[10] = dib[11] = 0xFF;  // height -2
  RgbaPicture picture;
  std::string error;
  ASSERT_TRUE(DecodePackedDib(dib.data(), dib.size(), &picture, &error)) << error;
  // Reading the rows bottom-up would give 0x060504 here instead.
  EXPECT_EQ(Rgb(picture, 0, 0), 0x030201u);
  EXPECT_EQ(Rgb(picture, 0, 1), 0x060504u);
}

TEST(DibDecode, RefusesBlocksThatDoNotHoldWhatTheHeaderSays) {
  std::vector<uint8_t> good = Dib(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0));
  // The cuts leave nothing, part of the header, all but its last byte, the header without pixels,
  // and 55 of the 56 bytes. That last one lacks just a padding byte of the final row and must
  // still be refused.
  for (size_t cut : {size_t(0), size_t(11), size_t(39), size_t(40), good.size() - 1}) {
    RgbaPicture picture;
    std::string error;
    EXPECT_FALSE(DecodePackedDib(good.data(), cut, &picture, &error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  // The announced table alone would need 800 bytes after the header, but the block ends at byte
  // 40.
  std::vector<uint8_t> table = Dib(2, 2, 8, 0, {}, {}, 200);  // 200 colours announced, none present
  RgbaPicture picture;
  std::string error;
  EXPECT_FALSE(DecodePackedDib(table.data(), table.size(), &picture, &error));
}

}  // namespace

// The rotation's output header: sizes, default colour tables and masks.
#include "functions/rotation_bitmap.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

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
    // Levels go from 0 to 5 in steps of 51. Index 36 * 2 + 6 * 3 + 4 = 94 therefore has blue 2 *
    // 51 = 102, green 3 * 51 = 153 and red 4 * 51 = 204. The cube has 6 * 6 * 6 entries and ends
    // at 215; entries 216 and 255 lie past it and are black.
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

  // The struct still holds the 8-bit table here, so this call has to replace or clear what the
  // first one left.
  MakeBitmapInfo(&info, 7, 5, 4, BI_RGB);
  const DWORD table16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                             0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) {  // as 0x00RRGGBB
    const RGBQUAD& q = info.entries[i];
    EXPECT_EQ(DWORD(q.rgbRed) << 16 | DWORD(q.rgbGreen) << 8 | q.rgbBlue, table16[i]) << i;
  }
  // In the cube this entry was 6 * 2 + 4, with red 204. Zero shows that the earlier table is
  // cleared past the 16 colours.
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
    // With BI_BITFIELDS the three masks lie where the colour table would start, so the first 12
    // bytes of the entries are read as DWORDs. With BI_RGB they must be zero, even at 1 bit, which
    // gets no default black and white pair.
    memcpy(masks, info.entries, sizeof masks);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(masks[i], c.masks[i]) << c.bitCount << " bits, mask " << i;
  }
}

}  // namespace

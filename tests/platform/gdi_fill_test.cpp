// Memory device contexts, solid brushes and FillRect into DIB sections, with the same
// expectations against the real GDI (Windows build, under Wine) and against win32shim.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Fills rectangles in small DIB sections and compares the raw bytes of the rows, padding included,
// as hex text. Section creates the bitmap and presets its bytes, Fill draws through a memory
// context of its own, and Rows gives the string that the cases list. One test varies the pixel
// format with a fixed rectangle, the next varies the rectangle in one format, and the last follows
// bitmaps in and out of contexts. Info provides the space behind the header where GDI looks for
// masks or a colour table.
struct Info {
  BITMAPINFOHEADER h;
  DWORD after[256];  // masks or colour table
};

// Bytes appear in memory order, so the little-endian 16-bit pixel 0x7E01 reads as 017e.
std::string Hex(const BYTE* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// A 4 x 3 top-down DIB section whose bytes (padding included) start as 0xCC.
struct Section {
  // The vector may hold up to 256 entries, the size of the array it is copied into.
  Section(WORD bitCount, DWORD compression, std::vector<DWORD> after) {
    Info i;
    memset(&i, 0, sizeof i);
    i.h.biSize = sizeof(BITMAPINFOHEADER);
    i.h.biWidth = 4;
    // A negative height puts the top row first in memory, so Rows can read downwards from bits.
    i.h.biHeight = -3;
    i.h.biPlanes = 1;
    i.h.biBitCount = bitCount;
    i.h.biCompression = compression;
    // Only the indexed formats have a colour table to count; with BI_BITFIELDS the same space
    // holds the three channel masks.
    if (bitCount <= 8) i.h.biClrUsed = (DWORD)after.size();
    if (!after.empty()) memcpy(i.after, after.data(), after.size() * 4);
    // Rows are padded to whole 32-bit words: 4 pixels of 1 bit take 4 bytes, of 16 bits 8, and of
    // 24 bits (96 + 31) / 32 = 3 words, 12 bytes.
    stride = ((4 * bitCount + 31) / 32) * 4;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bits) memset(bits, 0xCC, (size_t)stride * 3);
  }
  // The section owns its bitmap, so it must not be copied: each copy would delete the same handle.
  ~Section() { DeleteObject(bitmap); }
  std::string Rows() const {
    const BYTE* p = static_cast<const BYTE*>(bits);
    return Hex(p, (size_t)stride) + " " + Hex(p + stride, (size_t)stride) + " " + Hex(p + 2 * stride, (size_t)stride);
  }

  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  int stride = 0;
};

// Fills rect with a new solid brush of colour through a new memory context.
void Fill(const Section& s, RECT rect, COLORREF colour) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A failed ASSERT_ returns from Fill only; the calling test goes on to compare the rows.
  ASSERT_NE(dc, nullptr);
  HGDIOBJ previous = SelectObject(dc, s.bitmap);
  ASSERT_NE(previous, nullptr);
  HBRUSH brush = CreateSolidBrush(colour);
  ASSERT_NE(brush, nullptr);
  EXPECT_NE(FillRect(dc, &rect, brush), 0);
  // FillRect takes the brush as an argument and it is not selected into the context, so it can be
  // deleted at once.
  EXPECT_TRUE(DeleteObject(brush));
  // Getting the section's bitmap back confirms that it was the one selected, and frees it before
  // the context is deleted and the section ends.
  EXPECT_EQ(SelectObject(dc, previous), static_cast<HGDIOBJ>(s.bitmap));
  EXPECT_TRUE(DeleteDC(dc));
}

struct FillCase {
  const char* name;
  WORD bitCount;
  DWORD compression;
  std::vector<DWORD> after;
  COLORREF colour;
  const char* rows;  // the three rows after filling (1, 0) - (3, 2), top row first
};

class FillRectTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillRectTest, StoresTheColourAsThePixelValue) {
  const FillCase& c = GetParam();
  Section s(c.bitCount, c.compression, c.after);
  ASSERT_NE(s.bitmap, nullptr);
  // The right and bottom edges are excluded: columns 1 and 2 of rows 0 and 1 change, and the rest
  // keeps 0xCC.
  Fill(s, RECT{1, 0, 3, 2}, c.colour);
  EXPECT_EQ(s.Rows(), c.rows);
}

// Colour-table entries have red in the high byte of the three, while a COLORREF from RGB() has it
// in the lowest, so these values must not be passed as fill colours.
const DWORD kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000, kWhite = 0xFFFFFF, kGrey = 0x808080;

// In the mono cases 0xCC is 11001100; setting pixels 1 and 2 gives 11101100, 0xEC, and clearing
// them 10001100, 0x8C. For rgb555 the channels 0xFF, 0x80, 0x08 shrink to 31, 16 and 1, so the
// pixel is 0x7C00 + 0x0200 + 1 = 0x7E01. Where two table entries match equally, the lower index is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Depths, FillRectTest,
    ::testing::Values(
        FillCase{"mono_white", 1, BI_RGB, {0, kWhite}, RGB(255, 255, 255), "eccccccc eccccccc cccccccc"},
        FillCase{"mono_black", 1, BI_RGB, {0, kWhite}, RGB(0, 0, 0), "8ccccccc 8ccccccc cccccccc"},
        FillCase{"mono_swapped_table", 1, BI_RGB, {kWhite, 0}, RGB(255, 255, 255), "8ccccccc 8ccccccc cccccccc"},
        FillCase{
            "nibbles_exact", 4, BI_RGB, {0, kRed, kGreen, kBlue, kWhite}, RGB(0, 255, 0), "c22ccccc c22ccccc cccccccc"},
        FillCase{"bytes_exact",
                 8,
                 BI_RGB,
                 {0, kRed, kGreen, kBlue, kWhite, kGrey},
                 RGB(255, 255, 255),
                 "cc0404cc cc0404cc cccccccc"},
        FillCase{"bytes_second_of_equal",
                 8,
                 BI_RGB,
                 {kGrey, kWhite, kWhite},
                 RGB(255, 255, 255),
                 "cc0101cc cc0101cc cccccccc"},
        FillCase{"rgb555", 16, BI_RGB, {}, RGB(0xFF, 0x80, 0x08), "cccc017e017ecccc cccc017e017ecccc cccccccccccccccc"},
        FillCase{"rgb565",
                 16,
                 BI_BITFIELDS,
                 {0xF800, 0x07E0, 0x001F},
                 RGB(0xFF, 0x80, 0x08),
                 "cccc01fc01fccccc cccc01fc01fccccc cccccccccccccccc"},
        FillCase{"rgb444",
                 16,
                 BI_BITFIELDS,
                 {0x0F00, 0x00F0, 0x000F},
                 RGB(0xFF, 0x80, 0x08),
                 "cccc800f800fcccc cccc800f800fcccc cccccccccccccccc"},
        FillCase{"rgb888",
                 24,
                 BI_RGB,
                 {},
                 RGB(0x12, 0x34, 0x56),
                 "cccccc563412563412cccccc cccccc563412563412cccccc cccccccccccccccccccccccc"},
        FillCase{"xrgb8888",
                 32,
                 BI_RGB,
                 {},
                 RGB(0x12, 0x34, 0x56),
                 "cccccccc5634120056341200cccccccc cccccccc5634120056341200cccccccc cccccccccccccccccccccccccccccccc"},
        FillCase{"bgr_fields32",
                 32,
                 BI_BITFIELDS,
                 {0xFF, 0xFF00, 0xFF0000},
                 RGB(0x12, 0x34, 0x56),
                 "cccccccc1234560012345600cccccccc cccccccc1234560012345600cccccccc cccccccccccccccccccccccccccccccc"}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

struct RectCase {
  RECT rect;
  const char* rows;
};

// Reversed edges give the pixels from the right (bottom) edge + 1 up to the left (top)
// edge included; no width or height gives nothing; the bitmap clips.
TEST(FillRect, RectangleEdgesAsGdiTakesThem) {
  // For {3, 2, 1, 0} the columns run from 1 + 1 to 3 and the rows from 0 + 1 to 2. {-5, 2, 3, 9}
  // is clipped to columns 0 to 2 of row 2.
  const RectCase cases[] = {
      {{3, 2, 1, 0}, "cccccccc cccc0101 cccc0101"}, {{3, 0, 1, 2}, "cccc0101 cccc0101 cccccccc"},
      {{1, 2, 3, 0}, "cccccccc cc0101cc cc0101cc"}, {{2, 1, 2, 3}, "cccccccc cccccccc cccccccc"},
      {{1, 1, 3, 1}, "cccccccc cccccccc cccccccc"}, {{-5, 2, 3, 9}, "cccccccc cccccccc 010101cc"},
      {{0, 0, 4, 3}, "01010101 01010101 01010101"},
  };
  for (const RectCase& c : cases) {
    // A new section for each case, so no earlier fill shows through. White is entry 1 of the
    // table, hence the 01 bytes.
    Section s(8, BI_RGB, {0, kWhite});
    ASSERT_NE(s.bitmap, nullptr);
    Fill(s, c.rect, RGB(255, 255, 255));
    EXPECT_EQ(s.Rows(), c.rows) << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
}

// SelectObject returns the bitmap it displaces, and the checks use that to follow which context
// holds which bitmap.
TEST(MemoryDC, HoldsOneBitmapAtATime) {
  Section a(24, BI_RGB, {}), b(24, BI_RGB, {});
  HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A new context holds a 1 x 1 monochrome bitmap.
  HGDIOBJ initial = SelectObject(first, a.bitmap);
  BITMAP bm;
  ASSERT_EQ(GetObject(initial, sizeof bm, &bm), (int)sizeof bm);
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // A bitmap in one context cannot go into another.
  EXPECT_EQ(SelectObject(second, a.bitmap), nullptr);
  EXPECT_EQ(SelectObject(first, b.bitmap), static_cast<HGDIOBJ>(a.bitmap));
  // The same call failed above while the first context held this bitmap; selecting the other one
  // there has released it.
  EXPECT_NE(SelectObject(second, a.bitmap), nullptr);
  EXPECT_TRUE(DeleteDC(second));
  // The initial bitmap goes back in, so the section's bitmap is out of the context before its
  // destructor deletes it.
  EXPECT_EQ(SelectObject(first, initial), static_cast<HGDIOBJ>(b.bitmap));
  EXPECT_TRUE(DeleteDC(first));
  // A deleted context is gone.
  EXPECT_FALSE(DeleteDC(first));
  EXPECT_EQ(SelectObject(first, a.bitmap), nullptr);
}

}  // namespace

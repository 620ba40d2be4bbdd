// Device-context state as GDI keeps it: what a new memory context holds, the stock objects,
// the fill and mix modes and their refusals, and the answers of the shape calls. The same
// expectations hold against the real GDI (Windows build, under Wine) and win32shim.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

// Checks what a device context reports: its defaults, the stock objects, the modes and the answers
// of the shape calls; one test also reads pixels back. Each test builds its own MemoryDC, so no
// selected object or mode carries over, and the destructor deletes the context at the end of the
// scope. Tests that select a bitmap put the old one back and delete theirs while the context still
// exists.
struct MemoryDC {
  MemoryDC() : dc(CreateCompatibleDC(nullptr)) {}
  ~MemoryDC() { DeleteDC(dc); }
  HDC dc;
};

TEST(MemoryDC, StartsWithWhiteBrushBlackPenAlternateAndCopyPen) {
  MemoryDC m;
  ASSERT_NE(m.dc, nullptr);
  EXPECT_EQ(GetPolyFillMode(m.dc), ALTERNATE);
  EXPECT_EQ(GetROP2(m.dc), R2_COPYPEN);
  // The default brush is read by replacing it, since SelectObject answers with the object that was
  // selected before.
  HGDIOBJ brush = SelectObject(m.dc, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(brush, GetStockObject(WHITE_BRUSH));
  HGDIOBJ pen = SelectObject(m.dc, GetStockObject(NULL_PEN));
  EXPECT_EQ(pen, GetStockObject(BLACK_PEN));
  // Selecting returns what the previous selection replaced.
  EXPECT_EQ(SelectObject(m.dc, brush), GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(SelectObject(m.dc, GetStockObject(WHITE_PEN)), GetStockObject(NULL_PEN));
}

TEST(StockObjects, AreDistinctStayAfterDeleteObjectAndAnswerTheSameHandle) {
  const int indices[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH,
                         NULL_BRUSH,  WHITE_PEN,    BLACK_PEN,  NULL_PEN};
  for (int i : indices) {
    HGDIOBJ o = GetStockObject(i);
    ASSERT_NE(o, nullptr) << i;
    EXPECT_EQ(GetStockObject(i), o) << i;
    for (int j : indices) {
      if (j != i) {
        EXPECT_NE(GetStockObject(j), o) << i << " " << j;
      }
    }
    EXPECT_TRUE(DeleteObject(o)) << i;
  }
  // Still usable after DeleteObject.
  MemoryDC m;
  EXPECT_NE(SelectObject(m.dc, GetStockObject(GRAY_BRUSH)), nullptr);
  EXPECT_EQ(SelectObject(m.dc, GetStockObject(WHITE_BRUSH)), GetStockObject(GRAY_BRUSH));
}

TEST(Modes, ReturnThePreviousModeAndRefuseUnknownOnes) {
  MemoryDC m;
  EXPECT_EQ(SetPolyFillMode(m.dc, WINDING), ALTERNATE);
  // The fill modes are 1 and 2, so 3 and 0 lie just outside. A refusal answers 0 and must leave
  // WINDING in place.
  EXPECT_EQ(SetPolyFillMode(m.dc, 3), 0);
  EXPECT_EQ(SetPolyFillMode(m.dc, 0), 0);
  EXPECT_EQ(GetPolyFillMode(m.dc), WINDING);
  EXPECT_EQ(SetPolyFillMode(m.dc, ALTERNATE), WINDING);

  EXPECT_EQ(SetROP2(m.dc, R2_NOT), R2_COPYPEN);
  EXPECT_EQ(SetROP2(m.dc, 0), 0);
  EXPECT_EQ(SetROP2(m.dc, 17), 0);
  EXPECT_EQ(GetROP2(m.dc), R2_NOT);
  // Valid modes run from 1 to 16 and the answer is the previous mode, so 0 can only mean a
  // refusal. The loop ends on R2_WHITE, which the next line relies on.
  for (int mode = R2_BLACK; mode <= R2_WHITE; ++mode) EXPECT_NE(SetROP2(m.dc, mode), 0) << mode;
  EXPECT_EQ(GetROP2(m.dc), R2_WHITE);
}

TEST(Shapes, AnswerTrueOnAContextAndRefuseTooFewPoints) {
  MemoryDC m;
  HBITMAP bitmap = CreateBitmap(16, 16, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(m.dc, bitmap);
  SelectObject(m.dc, GetStockObject(NULL_PEN));
  EXPECT_TRUE(Ellipse(m.dc, 1, 1, 9, 9));
  EXPECT_TRUE(Ellipse(m.dc, 5, 5, 5, 5));  // empty
  EXPECT_TRUE(RoundRect(m.dc, 1, 1, 9, 9, 4, 4));
  POINT pts[] = {{1, 1}, {9, 2}, {4, 8}};
  EXPECT_TRUE(Polygon(m.dc, pts, 3));
  EXPECT_TRUE(Polygon(m.dc, pts, 2));
  EXPECT_FALSE(Polygon(m.dc, pts, 1));
  EXPECT_FALSE(Polygon(m.dc, pts, 0));
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(m.dc, old);
  DeleteObject(bitmap);
}

TEST(Shapes, NullBrushPaintsNothing) {
  MemoryDC m;
  // CreateBitmap takes rows padded to 16 bits: 16 one-bit pixels make 2 bytes, times 8 rows.
  BYTE zero[2 * 8] = {};
  HBITMAP bitmap = CreateBitmap(16, 8, 1, 1, zero);
  HGDIOBJ old = SelectObject(m.dc, bitmap);
  SelectObject(m.dc, GetStockObject(NULL_BRUSH));
  SelectObject(m.dc, GetStockObject(NULL_PEN));
  Ellipse(m.dc, 0, 0, 16, 8);
  POINT pts[] = {{0, 0}, {16, 0}, {8, 8}};
  Polygon(m.dc, pts, 3);
  SelectObject(m.dc, old);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 16;
  // A negative height asks for top-down rows, so row y starts at bits[4 * y].
  info.header.biHeight = -8;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  BYTE bits[4 * 8];
  // GetDIBits needs the bitmap deselected. Fewer than 8 rows would leave part of bits
  // uninitialised, hence ASSERT.
  ASSERT_EQ(GetDIBits(m.dc, bitmap, 0, 8, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 8);
  for (int y = 0; y < 8; ++y) {
    // DIB rows are padded to 4 bytes, and only the first two hold the 16 pixels.
    EXPECT_EQ(bits[4 * y], 0) << y;
    EXPECT_EQ(bits[4 * y + 1], 0) << y;
  }
  DeleteObject(bitmap);
}

}  // namespace

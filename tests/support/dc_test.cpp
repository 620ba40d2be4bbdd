// The device-context wrappers against the real GDI (Windows build, under Wine) and
// win32shim: what each Select answers and each Restore puts back, restores without a
// select, a context that could not be had, and that destruction gives the context back.
#include <gtest/gtest.h>

#include "support/dc.h"

namespace {

HBRUSH Stock(int object) { return static_cast<HBRUSH>(GetStockObject(object)); }
HPEN StockPen(int object) { return static_cast<HPEN>(GetStockObject(object)); }

class DcWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (HBITMAP& b : bitmaps) {
      b = CreateBitmap(4, 4, 1, 1, nullptr);
      ASSERT_NE(b, nullptr);
    }
    brush = CreateSolidBrush(RGB(10, 20, 30));
    probeBrush = CreateSolidBrush(RGB(40, 50, 60));
    ASSERT_NE(brush, nullptr);
    ASSERT_NE(probeBrush, nullptr);
  }
  void TearDown() override {
    for (HBITMAP b : bitmaps) EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(probeBrush));
  }

  // What dc holds now: put probe in and back, and report what probe replaced.
  static HGDIOBJ Current(HDC dc, HGDIOBJ probe) {
    HGDIOBJ current = SelectObject(dc, probe);
    SelectObject(dc, current);
    return current;
  }

  HBITMAP bitmaps[3];
  HBRUSH brush, probeBrush;
};

TEST_F(DcWrappers, EachRestorePutsBackWhatItsSelectReplaced) {
  clsWndDC screen(nullptr);
  ASSERT_NE(screen.Handle(), nullptr);
  clsCompatDC memory(screen);
  HDC dc = memory.Handle();
  ASSERT_NE(dc, nullptr);
  const HGDIOBJ firstBitmap = Current(dc, bitmaps[2]);
  const HGDIOBJ firstBrush = Current(dc, probeBrush);
  const HGDIOBJ firstPen = Current(dc, StockPen(NULL_PEN));
  ASSERT_NE(firstBitmap, nullptr);

  // Each select answers what it replaced.
  EXPECT_EQ(memory.SelectBitmap(bitmaps[0]), firstBitmap);
  EXPECT_EQ(memory.SelectBrush(brush), firstBrush);
  EXPECT_EQ(memory.SelectPen(StockPen(NULL_PEN)), firstPen);
  EXPECT_EQ(Current(dc, bitmaps[2]), bitmaps[0]);
  EXPECT_EQ(Current(dc, probeBrush), brush);
  EXPECT_NE(firstPen, StockPen(NULL_PEN));

  memory.RestoreBrush();
  memory.RestorePen();
  memory.RestoreBitmap();
  EXPECT_EQ(Current(dc, bitmaps[2]), firstBitmap);
  EXPECT_EQ(Current(dc, probeBrush), firstBrush);
  EXPECT_EQ(Current(dc, StockPen(NULL_PEN)), firstPen);
  // The bitmap is out of the context again, so another context may take it.
  HDC other = CreateCompatibleDC(screen.Handle());
  ASSERT_NE(other, nullptr);
  HGDIOBJ replaced = SelectObject(other, bitmaps[0]);
  EXPECT_NE(replaced, nullptr);
  SelectObject(other, replaced);
  EXPECT_TRUE(DeleteDC(other));
}

TEST_F(DcWrappers, SecondSelectIsRememberedAndASecondRestoreDoesNothing) {
  clsWndDC screen(nullptr);
  clsCompatDC memory(screen);
  HDC dc = memory.Handle();
  ASSERT_NE(dc, nullptr);
  const HGDIOBJ firstBitmap = Current(dc, bitmaps[2]);

  // Two selects remember what the second replaced: the restore returns to the first.
  memory.SelectBitmap(bitmaps[0]);
  memory.SelectBitmap(bitmaps[1]);
  memory.SelectBrush(brush);
  memory.SelectBrush(Stock(BLACK_BRUSH));
  memory.RestoreBitmap();
  memory.RestoreBrush();
  EXPECT_EQ(Current(dc, bitmaps[2]), bitmaps[0]);
  EXPECT_EQ(Current(dc, probeBrush), brush);

  // Selections made past the wrapper stay where a second restore finds them.
  SelectObject(dc, bitmaps[1]);
  SelectObject(dc, Stock(WHITE_BRUSH));
  memory.RestoreBitmap();
  memory.RestoreBrush();
  memory.RestorePen();  // never selected
  EXPECT_EQ(Current(dc, bitmaps[2]), bitmaps[1]);
  EXPECT_EQ(Current(dc, probeBrush), Stock(WHITE_BRUSH));

  SelectObject(dc, firstBitmap);
}

TEST_F(DcWrappers, DestructionGivesTheContextBack) {
  HDC memoryDc, screenDc;
  {
    clsWndDC screen(nullptr);
    clsCompatDC memory(screen);
    screenDc = screen.Handle();
    memoryDc = memory.Handle();
    ASSERT_NE(memoryDc, nullptr);
    // Left selected: destruction does not restore, and the deleted context lets go.
    memory.SelectBitmap(bitmaps[0]);
  }
  EXPECT_FALSE(DeleteDC(memoryDc));
  EXPECT_EQ(ReleaseDC(nullptr, screenDc), 0);
  // A memory context compatible with the screen without a wrapper for it.
  {
    clsCompatDC memory;
    memoryDc = memory.Handle();
    ASSERT_NE(memoryDc, nullptr);
    EXPECT_NE(memory.SelectBitmap(bitmaps[0]), nullptr);
  }
  EXPECT_FALSE(DeleteDC(memoryDc));
  clsWndDC screen(nullptr);
  HDC other = CreateCompatibleDC(screen.Handle());
  ASSERT_NE(other, nullptr);
  HGDIOBJ replaced = SelectObject(other, bitmaps[0]);
  EXPECT_NE(replaced, nullptr);
  SelectObject(other, replaced);
  EXPECT_TRUE(DeleteDC(other));
}

TEST_F(DcWrappers, WithoutAContextNothingIsSelectedOrRemembered) {
  clsBaseDC none;
  EXPECT_EQ(none.Handle(), nullptr);
  EXPECT_EQ(none.SelectBitmap(bitmaps[0]), nullptr);
  EXPECT_EQ(none.SelectBrush(brush), nullptr);
  none.RestoreBitmap();
  none.RestoreBrush();
  none.RestorePen();
  // The bitmap was never taken in: a real context may still select it.
  clsWndDC screen(nullptr);
  clsCompatDC memory(screen);
  ASSERT_NE(memory.Handle(), nullptr);
  memory.SelectBitmap(bitmaps[0]);
  EXPECT_EQ(Current(memory.Handle(), bitmaps[2]), bitmaps[0]);
  memory.RestoreBitmap();
}

}  // namespace

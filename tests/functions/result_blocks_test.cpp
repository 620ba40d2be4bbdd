// Result blocks kept for the next result, through the host ABI: the block a released
// result leaves with the module serves the next result of that size, and that result is
// the same picture to the last byte whatever the block held before (a block filled with
// another pattern shows every byte a call leaves unwritten: row padding, table room),
// movable, unlocked and of exactly the packed DIB's size.
#include <gtest/gtest.h>

#include <math.h>

#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

struct KeptCase {
  const char* what;
  FunctionPosition function;
  PictureBuilder dib;
  double number;     // NaN: no number argument
  const char* text;  // null: no text argument
};

std::vector<Arg> MoreArgs(const KeptCase& c) {
  std::vector<Arg> more;
  if (!isnan(c.number)) more.push_back(Arg::Number(c.number));
  if (c.text) more.push_back(Arg::Text(c.text));
  return more;
}

// An 8-bit picture with a table of six entries; its pixels name indices up to indices - 1
// (past the table, which then grows to 256 entries, or within it).
PictureBuilder ShortPalette(int width, int height, uint32_t indices = 9) {
  PictureBuilder dib(8, width, height);
  dib.Palette({0x000000, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) dib.Set(x, y, uint32_t(x * 7 + y * 3) % indices);
  return dib;
}

// Widths that leave padding at the end of every row.
std::vector<KeptCase> Cases() {
  const double none = NAN;
  return {
      {"grey 24-bit", kMapToGray, PictureBuilder(24, 5, 3).Random(1), none, nullptr},
      {"grey 32-bit", kMapToGray, PictureBuilder(32, 3, 3).Random(2), none, nullptr},
      {"grey 8-bit, short table", kMapToGray, ShortPalette(7, 3), none, nullptr},
      {"grey 8-bit, short table kept", kMapToGray, ShortPalette(7, 3, 6), none, nullptr},
      {"grey 1-bit", kMapToGray, PictureBuilder(1, 13, 3).Palette({0x102030, 0xF0E0D0}).Random(3), none, nullptr},
      {"grey 16-bit 5-6-5", kMapToGray, PictureBuilder(16, 5, 3).Masks(0xF800, 0x7E0, 0x1F).Random(4), none, nullptr},
      {"smoothe 24-bit", kSmoothe, PictureBuilder(24, 7, 5).Random(5), none, nullptr},
      {"smoothe 16-bit 5-5-5", kSmoothe, PictureBuilder(16, 5, 4).Random(6), none, "laplace"},
      {"smoothe 8-bit, short table", kSmoothe, ShortPalette(7, 5), none, "gauss"},
      {"smoothe none, 24-bit", kSmoothe, PictureBuilder(24, 5, 3).Random(7), none, "none"},
      {"emboss 24-bit", kEmboss, PictureBuilder(24, 7, 5).Random(8), 45, nullptr},
      {"emboss 8-bit, short table", kEmboss, ShortPalette(7, 5), 90, nullptr},
      {"mask 24-bit", kMask, PictureBuilder(24, 9, 7).Random(9), none, "Circle"},
      {"mask 8-bit, short table", kMask, ShortPalette(9, 7), none, "Circle"},
      {"mask 8-bit, short table kept", kMask, ShortPalette(9, 7, 6), none, "Circle"},
      {"rotate 30 24-bit", kRotate, PictureBuilder(24, 7, 5).Random(10), 30, nullptr},
      {"rotate 30 8-bit", kRotate, ShortPalette(7, 5), 30, nullptr},
      {"rotate 90 24-bit", kRotate, PictureBuilder(24, 7, 5).Random(11), 90, nullptr},
      {"rotate 90 1-bit", kRotate, PictureBuilder(1, 13, 5).Palette({0, 0xFFFFFF}).Random(12), 90, nullptr},
  };
}

class ResultBlocks : public DrawingTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(ResultBlocks, ReleasedBlockServesTheNextResultWithEveryByteWritten) {
  const KeptCase& c = GetParam();
  const ExecuteResult first = CallOnDib(c.function, c.dib, MoreArgs(c));
  ASSERT_EQ(first.hr, S_OK) << c.what;
  ASSERT_NE(ObjectOf(first.text), nullptr) << c.what << ": " << first.text;
  const std::vector<uint8_t> expected = Picture(first.text).bytes;
  const HGLOBAL block = static_cast<HGLOBAL>(ObjectOf(first.text)->GetHandle());
  Drop(first.text);

  // The module keeps the block; what it holds now must not show in the next result.
  ASSERT_GE(GlobalSize(block), expected.size()) << c.what << ": the released block is gone";
  BYTE* held = static_cast<BYTE*>(GlobalLock(block));
  ASSERT_NE(held, nullptr);
  memset(held, 0x5A, GlobalSize(block));
  GlobalUnlock(block);

  const ExecuteResult second = CallOnDib(c.function, c.dib, MoreArgs(c));
  ASSERT_EQ(second.hr, S_OK) << c.what;
  const HGLOBAL reused = static_cast<HGLOBAL>(ObjectOf(second.text)->GetHandle());
  EXPECT_EQ(reused, block) << c.what << ": the kept block did not serve the next result";
  EXPECT_EQ(Picture(second.text).bytes, expected) << c.what << ": bytes the call left unwritten";
  EXPECT_EQ(GlobalSize(reused), expected.size()) << c.what;
  EXPECT_EQ(GlobalFlags(reused) & GMEM_LOCKCOUNT, 0u) << c.what << ": handed on locked";
  void* pixels = GlobalLock(reused);
  EXPECT_NE(pixels, static_cast<void*>(reused)) << c.what << ": not a movable block";
  GlobalUnlock(reused);
}

INSTANTIATE_TEST_SUITE_P(Functions, ResultBlocks, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<KeptCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace

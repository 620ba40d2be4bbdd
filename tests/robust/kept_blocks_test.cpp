// The result blocks the module keeps for the next result, as its global memory calls show
// them: after the host released everything at most the bound is held, after unload
// nothing; a block far larger than a result needs is freed rather than cut down; and a
// refused allocation frees the kept blocks and is tried again before the result counts
// as refused.
#include <gtest/gtest.h>

#include "support/kept_blocks.h"
#include "tests/functions/drawing_host.h"
#include "tests/robust/global_failure.h"

namespace {

using namespace tbxtest;

class KeptBlocks : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_TRUE(globalfail::Install(module)) << "the module's global memory calls were not found";
  }

  // The result of BMPMapToGray on dib, held until Drop or the end of the test.
  std::string Grey(const PictureBuilder& dib) {
    const ExecuteResult r = CallOnDib(kMapToGray, dib);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_NE(ObjectOf(r.text), nullptr) << r.text;
    return r.text;
  }

  void DropAll() {
    while (!received.empty()) Drop(received.back());
  }

  void Unload() {
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(LiveBlocks(), 0u);
    FreeLibrary(module);
    module = nullptr;
  }
};

TEST_F(KeptBlocks, AtMostTheBoundIsHeldAfterEverythingWasReleasedAndNothingAfterUnload) {
  // More results than blocks are kept, of sizes that all differ.
  for (int width = 3; width < 3 + 2 * kKeptBlocks; ++width) Grey(PictureBuilder(24, width, 4).Random(uint32_t(width)));
  DropAll();
  EXPECT_EQ(globalfail::LiveBlocks(), size_t(kKeptBlocks));

  // Three results of 48 MB: more bytes than the bound, each of them within it.
  const PictureBuilder large(32, 4000, 3000);
  for (int i = 0; i < 3; ++i) Grey(large);
  const SIZE_T each = GlobalSize(static_cast<HGLOBAL>(ObjectOf(received.back())->GetHandle()));
  ASSERT_LT(each, kKeptBytesBound);
  ASSERT_GT(3 * each, kKeptBytesBound);
  DropAll();
  EXPECT_LE(globalfail::LiveBytes(), kKeptBytesBound);
  EXPECT_EQ(globalfail::LiveBlocks(), size_t(kKeptBytesBound / each)) << "fewer kept than the bound holds";
  Unload();
  EXPECT_EQ(globalfail::LiveBlocks(), 0u) << "kept blocks outlived the module";
}

TEST_F(KeptBlocks, FarLargerKeptBlockIsFreedNotCutDown) {
  Grey(PictureBuilder(24, 64, 48).Random(1));
  DropAll();
  ASSERT_EQ(globalfail::LiveBlocks(), 1u);
  const std::string small = Grey(PictureBuilder(24, 8, 6).Random(2));
  EXPECT_EQ(globalfail::LiveBlocks(), 1u) << "the large block was kept beside the small result";
  EXPECT_EQ(globalfail::LiveBytes(), Picture(small).bytes.size());
}

// The first global call of a result fails once: a new block's (the kept one is too
// small), or the kept block's refitting (it fits, in another size). Either way the kept
// block goes, the allocation is made again and the result is whole.
TEST_F(KeptBlocks, RefusedAllocationFreesTheKeptBlocksAndTriesAgain) {
  PictureBuilder shortTable(8, 7, 3);
  shortTable.Palette({0x000000, 0x808080, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) shortTable.Set(x, y, uint32_t(x + y) % 6);  // the table keeps its length
  struct Case {
    const char* what;
    PictureBuilder kept, asked;
  } cases[] = {
      {"new block", PictureBuilder(24, 4, 4).Random(1), PictureBuilder(24, 100, 80).Random(2)},
      {"kept block refitted", shortTable, shortTable},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> expected = Picture(Grey(c.asked)).bytes;
    DropAll();
    Grey(c.kept);
    DropAll();
    ASSERT_EQ(globalfail::LiveBlocks(), 1u) << c.what;

    globalfail::FailNth(1);
    const ExecuteResult r = CallOnDib(kMapToGray, c.asked);
    EXPECT_TRUE(globalfail::Fired()) << c.what;
    EXPECT_TRUE(globalfail::Retried()) << c.what;
    globalfail::FailNth(0);
    ASSERT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(Picture(r.text).bytes, expected) << c.what << ": the result after the retry";
    EXPECT_EQ(globalfail::LiveBlocks(), 1u) << c.what << ": the kept block was not freed";
    DropAll();
  }
}

}  // namespace

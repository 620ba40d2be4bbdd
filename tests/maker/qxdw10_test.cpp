// qxDW10 through its entry points: files named by drawing references, the global
// block a job hands out and when it is freed, and handles that are not open jobs.
#include "maker/qxDW10/qxDW10.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dib_check.h"

namespace {

using dwtest::Bytes;

// A 4 x 2 picture at 8 bits with a two-entry palette.
Bytes SmallBmp() {
  // 14 bytes of file header, 40 of info header, two 4-byte palette entries and two rows of 4
  // pixels make 70 bytes. A row of 4 bytes needs no padding, and the pixels start at 62.
  Bytes file(14 + 40 + 8 + 8, 0);
  file[0] = 'B';
  file[1] = 'M';
  dwtest::Put32(file, 2, uint32_t(file.size()));
  dwtest::Put32(file, 10, 14 + 40 + 8);
  dwtest::Put32(file, 14, 40);
  dwtest::Put32(file, 18, 4);
  dwtest::Put32(file, 22, 2);
  dwtest::Put16(file, 26, 1);
  dwtest::Put16(file, 28, 8);
  // The palette count has to be set: a zero here means the full 256 entries at 8 bits, far more
  // than the file holds.
  dwtest::Put32(file, 46, 2);
  // Palette and pixel bytes each hold their own file offset, 54 to 69, so a shifted or reordered
  // copy cannot compare equal.
  for (size_t i = 54; i < file.size(); ++i) file[i] = uint8_t(i);
  return file;
}

// An uncompressed 24-bit TGA of 2 x 1 pixels.
Bytes SmallTga() {
  // The header is 18 bytes: type 2 is uncompressed true colour, then width, height and depth, each
  // small enough for its low byte alone.
  Bytes file(18, 0);
  file[2] = 2;
  file[12] = 2;
  file[14] = 1;
  file[16] = 24;
  file.insert(file.end(), {1, 2, 3, 4, 5, 6});
  return file;
}

// Returns a copy, so the bytes outlive the block. The unlock balances the lock, which the lock
// count checks rely on; a block that cannot be locked gives an empty result.
Bytes Contents(HGLOBAL block) {
  const SIZE_T size = GlobalSize(block);
  const uint8_t* at = static_cast<const uint8_t*>(GlobalLock(block));
  if (!at) return Bytes();
  Bytes copy(at, at + size);
  GlobalUnlock(block);
  return copy;
}

// Gives each test an open job and a folder named after the test, so that files of different tests
// do not collide.
class QxDW10 : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             (std::string("qxdw10-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    job = DwgJobOpen();
    // When this fails the test body is skipped, but TearDown still runs and passes the null job to
    // DwgJobClose.
    ASSERT_NE(job, nullptr);
  }
  void TearDown() override {
    DwgJobClose(job);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Returns the full path. The check is an EXPECT because a fatal ASSERT cannot be used in a
  // function that returns a value.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (folder / name).string();
    EXPECT_TRUE(dwtest::WriteBytes(path, bytes)) << path;
    return path;
  }

  std::filesystem::path folder;
  HANDLE job = nullptr;
};

TEST_F(QxDW10, BmpIsHandedOutAsAnUnlockedMovableBlock) {
  const Bytes file = SmallBmp();
  const std::string path = Write("small.bmp", file);
  // Both flag values must give the same block contents.
  for (DWORD flags : {DWORD(0x18), DWORD(0)}) {
    ASSERT_TRUE(DwgSetExtA(job, path.c_str(), flags));
    HGLOBAL dib = DwgGetHandleToDIB(job);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(DwgGetHandleToDIB(job), dib);  // the job keeps it
    EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u);
    // A packed DIB is the file without its 14-byte file header: 70 - 14 = 56 bytes.
    EXPECT_EQ(GlobalSize(dib), file.size() - 14);
    EXPECT_EQ(Contents(dib), Bytes(file.begin() + 14, file.end()));
    EXPECT_EQ(GlobalFlags(dib) & GMEM_LOCKCOUNT, 0u);
  }
}

TEST_F(QxDW10, PicturesAreDecodedAndTgaIsKnownByItsName) {
  const Bytes tga = SmallTga();
  ASSERT_TRUE(DwgSetExtA(job, Write("pixels.TGA", tga).c_str(), 0x18));
  const Bytes dib = Contents(DwgGetHandleToDIB(job));
  // Two pixels of 3 bytes make 6, and DIB rows are padded to a multiple of 4, hence 8 after the
  // 40-byte header.
  ASSERT_EQ(dib.size(), 40u + 8);
  EXPECT_EQ(dwtest::Le16(&dib[14]), 24u);
  // TGA stores blue, green, red as a DIB does, so the bytes come through unchanged, followed by
  // two zero bytes of padding.
  EXPECT_EQ(Bytes(dib.begin() + 40, dib.end()), Bytes({1, 2, 3, 4, 5, 6, 0, 0}));

  // The same bytes under another extension are refused, and the failed call also drops the block
  // of the TGA before it.
  EXPECT_FALSE(DwgSetExtA(job, Write("pixels.bin", tga).c_str(), 0x18));
  EXPECT_EQ(DwgGetHandleToDIB(job), nullptr);
}

TEST_F(QxDW10, UnreadableDrawingsGiveNoBlock) {
  const Bytes bmp = SmallBmp();
  const std::string good = Write("good.bmp", bmp);
  // One pixel byte short: 69 bytes where the header announces 70.
  const std::string cut = Write("cut.bmp", Bytes(bmp.begin(), bmp.end() - 1));
  const std::string empty = Write("empty.bmp", Bytes());
  const std::string text = Write("notes.txt", Bytes(100, 'x'));
  const std::string missing = (folder / "missing.bmp").string();
  const std::string directory = folder.string();
  for (const char* drawing : {cut.c_str(), empty.c_str(), text.c_str(), missing.c_str(), directory.c_str(),
                              "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(drawing ? drawing : "(null)");
    // Each round starts from a good drawing, so the null handle afterwards shows that the failing
    // call itself let go of the block.
    ASSERT_TRUE(DwgSetExtA(job, good.c_str(), 0x18));
    HGLOBAL before = DwgGetHandleToDIB(job);
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(DwgSetExtA(job, drawing, 0x18));
    EXPECT_EQ(DwgGetHandleToDIB(job), nullptr);
    // The previous block was freed by this call, and nothing new was allocated since.
    EXPECT_EQ(GlobalSize(before), 0u);
  }
}

TEST_F(QxDW10, NextDrawingReplacesTheBlock) {
  const Bytes first = SmallBmp();
  Bytes second = first;
  // Only the last pixel byte differs (0x45 becomes 0xBA), so the sizes match and only the contents
  // tell the two drawings apart.
  second.back() ^= 0xFF;
  ASSERT_TRUE(DwgSetExtA(job, Write("first.bmp", first).c_str(), 0x18));
  // The copy must be taken before the next DwgSetExtA, which replaces this block.
  const Bytes firstDib = Contents(DwgGetHandleToDIB(job));
  ASSERT_TRUE(DwgSetExtA(job, Write("second.bmp", second).c_str(), 0x18));
  const Bytes secondDib = Contents(DwgGetHandleToDIB(job));
  EXPECT_EQ(firstDib, Bytes(first.begin() + 14, first.end()));
  EXPECT_EQ(secondDib, Bytes(second.begin() + 14, second.end()));
}

TEST_F(QxDW10, ClosingAJobFreesItsBlockAndJobsAreSeparate) {
  const std::string path = Write("small.bmp", SmallBmp());
  HANDLE other = DwgJobOpen();
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, job);
  ASSERT_TRUE(DwgSetExtA(job, path.c_str(), 0x18));
  ASSERT_TRUE(DwgSetExtA(other, path.c_str(), 0x18));
  HGLOBAL mine = DwgGetHandleToDIB(job);
  HGLOBAL theirs = DwgGetHandleToDIB(other);
  // Two jobs on the same file hold a block each; a shared one would vanish for both when either
  // job closes.
  ASSERT_NE(mine, theirs);

  DwgJobClose(other);
  EXPECT_EQ(GlobalSize(theirs), 0u);
  EXPECT_EQ(GlobalSize(mine), SmallBmp().size() - 14);
  // The closed job is no longer a job.
  EXPECT_FALSE(DwgSetExtA(other, path.c_str(), 0x18));
  EXPECT_EQ(DwgGetHandleToDIB(other), nullptr);
  // A second close of the same handle must leave the job still open, and its block, alone.
  DwgJobClose(other);
  EXPECT_EQ(DwgGetHandleToDIB(job), mine);
}

TEST_F(QxDW10, HandlesThatAreNotOpenJobsFail) {
  const std::string path = Write("small.bmp", SmallBmp());
  int notAJob = 0;
  ASSERT_TRUE(DwgSetExtA(job, path.c_str(), 0x18));
  HGLOBAL dib = DwgGetHandleToDIB(job);
  // The last handle is a real global block, yet not a job; closing it must not free it, which the
  // checks after the loop confirm.
  for (HANDLE bogus : {static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&notAJob), INVALID_HANDLE_VALUE,
                       static_cast<HANDLE>(dib)}) {
    EXPECT_FALSE(DwgSetExtA(bogus, path.c_str(), 0x18));
    EXPECT_EQ(DwgGetHandleToDIB(bogus), nullptr);
    DwgJobClose(bogus);
  }
  EXPECT_EQ(DwgGetHandleToDIB(job), dib);
  EXPECT_EQ(GlobalSize(dib), SmallBmp().size() - 14);
}

TEST_F(QxDW10, CorpusFilesThroughTheEntryPoints) {
  const std::string dir = dwtest::BmpSuiteDir();
  if (dir.empty()) GTEST_SKIP() << "BMP corpus not present";
  Bytes file;
  ASSERT_TRUE(dwtest::ReadBytes(dir + "/good/pal8.bmp", &file));
  ASSERT_TRUE(DwgSetExtA(job, (dir + "/good/pal8.bmp").c_str(), 0x18));
  EXPECT_TRUE(Contents(DwgGetHandleToDIB(job)) == Bytes(file.begin() + 14, file.end()));
  for (const char* bad : {"/bad/reallybig.bmp", "/bad/shortfile.bmp", "/bad/badpalettesize.bmp"}) {
    // Only the first bad file finds the good block still held; the later ones show that a failure
    // after a failure leaves nothing either.
    EXPECT_FALSE(DwgSetExtA(job, (dir + bad).c_str(), 0x18)) << bad;
    EXPECT_EQ(DwgGetHandleToDIB(job), nullptr) << bad;
  }
  const std::string cut = Write("pal8-cut.bmp", Bytes(file.begin(), file.begin() + 2000));
  EXPECT_FALSE(DwgSetExtA(job, cut.c_str(), 0x18));
}

}  // namespace

// Hostile input, case by case: packed DIBs and BMP files whose headers lie about sizes,
// dimensions, bit counts, colour tables, masks and run-length data, and blocks and
// files cut at every length. Each gives its documented result: refused (the picture
// stays empty, so a function passes its argument through), or taken as a picture the
// image library reads within its bounds (formats it cannot process stay unchanged).
// Every case also runs through the fuzz entry functions, whose checks cover stray
// reads and writes, export, filters, pixel access and the module heap's balance.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdio.h>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/k33filters.h"
#include "maker/qxDW10/qxDW10.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/common/heap_balance.h"
#include "tests/common/picture_builder.h"

namespace {

using tbxtest::Bytes;
using tbxtest::PictureBuilder;
using tbxtest::ToGlobal;

const LONG kRefused = -1;

// The picture each case changes: a 40-byte header, 8 bits, 4 x 3, the colour table the
// header implies (at most 300 entries), pixel bytes in a counting pattern as many as the
// header says, at most 64 KiB (so a header that claims more is followed by less).
PictureBuilder Dib() { return PictureBuilder(8, 4, 3).Ramp().AtMost(65536); }

// Run-length streams. Each is a valid sequence of codes that a careless decoder lets
// run past the picture's rows or its data.
Bytes Rle8Overrun() {
  // A run of 255 pixels in a 4-pixel row, a delta far below the picture, an absolute
  // run that claims more bytes than follow.
  return Bytes{255, 7, 0, 2, 200, 200, 0, 0, 0, 250, 1, 2, 3};
}
Bytes Rle4Overrun() { return Bytes{254, 0x12, 0, 2, 120, 90, 0, 200, 0x34, 0x56}; }

// Every test ends with the module heap as it began: nothing leaked.
class Hostile : public tbxtest::HeapBalancedTest {
 protected:
  void SetUp() override {
    tbxtest::HeapBalancedTest::SetUp();
    EXPECT_EQ(blocksAtStart, 0u) << "module-heap blocks live before the test";
  }
};

// The format LoadPackedFromGlobal gives the DIB, or kRefused (then the picture must
// hold nothing).
LONG LoadedFormat(const Bytes& packed, bool* pixelAccess) {
  HGLOBAL block = ToGlobal(packed);
  KImage image;
  const bool loaded = image.LoadPackedFromGlobal(block);
  GlobalFree(block);
  *pixelAccess = loaded && TraitsOf(image.format).pixelAccess && image.RowsInBounds();
  if (!loaded) {
    EXPECT_EQ(image.bits, nullptr) << "a refused DIB left pixels in the picture";
    return kRefused;
  }
  return image.format;
}

struct PackedCase {
  const char* name;
  PictureBuilder dib;
  LONG format;        // kRefused, or the DibFormat it loads as
  bool pixelAccess;   // when loaded
};

TEST_F(Hostile, PackedDibsGiveTheirDocumentedResult) {
  const uint32_t kAll = 0xFFFFFFFF;
  const PackedCase cases[] = {
      // Header sizes other than 12, 40 and 108.
      {"header size 0", Dib().Header(0), kRefused, false},
      {"header size 11", Dib().Header(11), kRefused, false},
      {"header size 13", Dib().Header(13), kRefused, false},
      {"header size 39", Dib().Header(39), kRefused, false},
      {"header size 41", Dib().Header(41), kRefused, false},
      {"header size 64", Dib().Header(64), kRefused, false},
      {"header size 124", Dib().Header(124), kRefused, false},
      {"header size 0xFFFFFFFF", Dib().Header(kAll), kRefused, false},
      // Widths and heights.
      {"width 0", Dib().Width(0), kRefused, false},
      {"width -1", Dib().Width(-1), kRefused, false},
      {"width 0x7FFFFFFF at 1 bit", Dib().Width(0x7FFFFFFF).BitCount(1), kRefused, false},
      {"width 0x80000000", Dib().Width((int32_t)0x80000000), kRefused, false},
      {"width 0x40000000 at 32 bits (stride overflows 32 bits)", Dib().Width(0x40000000).BitCount(32).Height(1), kRefused, false},
      {"height 0: no rows, nothing to walk", Dib().Height(0), DIB_8BPP, true},
      {"height 0x80000000", Dib().Height((int32_t)0x80000000), kRefused, false},
      {"height 0x7FFFFFFF", Dib().Height(0x7FFFFFFF), kRefused, false},
      {"height -0x7FFFFFFF", Dib().Height(-0x7FFFFFFF), kRefused, false},
      {"height -1: one row, top-down", Dib().Height(-1), DIB_8BPP, true},
      {"core width 0xFFFF", Dib().Header(12).Width(0xFFFF).BitCount(24), kRefused, false},
      {"core height 0xFFFF", Dib().Header(12).Height(0xFFFF).BitCount(24), kRefused, false},
      {"core width 0", Dib().Header(12).Width(0).BitCount(24), kRefused, false},
      // Bit counts and planes.
      {"bit count 0", Dib().BitCount(0), kRefused, false},
      {"bit count 3", Dib().BitCount(3), kRefused, false},
      {"bit count 5", Dib().BitCount(5), kRefused, false},
      {"bit count 64", Dib().BitCount(64), kRefused, false},
      {"bit count 30000", Dib().BitCount(30000), kRefused, false},
      {"core bit count 3", Dib().Header(12).BitCount(3), kRefused, false},
      {"planes 0", Dib().Planes(0), kRefused, false},
      {"planes 2", Dib().Planes(2), kRefused, false},
      // Colour tables that lie.
      {"colours used 0xFFFFFFFF", Dib().ColoursUsed(kAll), kRefused, false},
      {"colours used 0x40000000 (4 x count wraps at 32 bits)", Dib().ColoursUsed(0x40000000), kRefused, false},
      {"colours used 0x3FFFFFFF at 24 bits", Dib().BitCount(24).ColoursUsed(0x3FFFFFFF), kRefused, false},
      {"colours used 257 at 8 bits, all present", Dib().ColoursUsed(257), DIB_8BPP, true},
      {"colours used 3 at 1 bit, all present", Dib().BitCount(1).ColoursUsed(3), DIB_1BPP, true},
      {"colours used 200, table cut short", Dib().ColoursUsed(200).TableEntries(100).PixelBytes(0), kRefused, false},
      {"colours used 2 at 24 bits", Dib().BitCount(24).ColoursUsed(2), DIB_24RGB888, true},
      // Image sizes that lie.
      {"image size below the rows", Dib().ImageSizeField(11), kRefused, false},
      {"image size beyond the block", Dib().ImageSizeField(100).PixelBytes(12), kRefused, false},
      {"image size 0xFFFFFFFF", Dib().ImageSizeField(kAll).PixelBytes(12), kRefused, false},
      {"image size above the rows, all present", Dib().ImageSizeField(19), DIB_8BPP, true},
      {"pixels cut short, image size 0", Dib().BitCount(24).PixelBytes(35), kRefused, false},
      // Compression values that do not fit the bit count.
      {"bit fields at 8 bits", Dib().Masks(0xE0, 0x1C, 0x3), kRefused, false},
      {"bit fields at 24 bits", Dib().BitCount(24).Masks(0xFF0000, 0xFF00, 0xFF), kRefused, false},
      {"compression 2 at 8 bits", Dib().Compression(2), DIB_8BPP, true},
      {"compression 1 at 24 bits", Dib().BitCount(24).Compression(1), DIB_24RGB888, true},
      {"compression 0xFFFFFFFF at 32 bits", Dib().BitCount(32).Compression(kAll), DIB_32RGB888, true},
      // Run-length streams: kept as they are, never decoded, so no pixel access.
      {"8-bit run lengths that overrun", Dib().Compression(1).ImageSizeField(13).Pixels(Rle8Overrun()), DIB_8BPPRLE, false},
      {"4-bit run lengths that overrun", Dib().BitCount(4).Compression(2).ImageSizeField(10).Pixels(Rle4Overrun()), DIB_4BPPRLE, false},
      {"top-down 8-bit run lengths", Dib().Height(-3).Compression(1).ImageSizeField(13).Pixels(Rle8Overrun()), DIB_8BPPRLE, false},
      {"run lengths without a size, shorter than the rows", Dib().Width(40).Compression(1).Pixels(Rle8Overrun()), kRefused, false},
      // Bit fields: empty, overlapping and wide masks are kept, without pixel access.
      {"16-bit empty masks", Dib().BitCount(16).Masks(0, 0, 0), DIB_16RGBbitfields, false},
      {"16-bit overlapping masks", Dib().BitCount(16).Masks(0xFFFF, 0xFFFF, 0xFFFF), DIB_16RGBbitfields, false},
      {"16-bit masks wider than the pixel", Dib().BitCount(16).Masks(kAll, kAll, kAll), DIB_16RGBbitfields, false},
      {"16-bit 5-6-5 masks", Dib().BitCount(16).Masks(0xF800, 0x7E0, 0x1F), DIB_16RGB565, true},
      {"32-bit empty masks", Dib().BitCount(32).Masks(0, 0, 0), DIB_32RGBbitfields, false},
      {"32-bit 8-8-8 masks", Dib().BitCount(32).Masks(0xFF0000, 0xFF00, 0xFF), DIB_32RGB888, true},
      {"16-bit masks missing from the block", Dib().BitCount(16).Compression(3).TableEntries(0).PixelBytes(0), kRefused, false},
      {"108-byte header, 5-6-5 masks inside", Dib().Header(108).BitCount(16).Masks(0xF800, 0x7E0, 0x1F), DIB_16RGB565, true},
  };
  for (const PackedCase& c : cases) {
    const Bytes packed = c.dib.Packed();
    bool pixelAccess = false;
    EXPECT_EQ(LoadedFormat(packed, &pixelAccess), c.format) << c.name;
    if (c.format != kRefused) {
      EXPECT_EQ(pixelAccess, c.pixelAccess) << c.name;
    }
    EXPECT_EQ(fuzz::PackedDib(packed.data(), packed.size()), "") << c.name;
  }
}

// Good DIBs of each header kind, cut at every length: refused until the last byte of
// the pixel array is there.
TEST_F(Hostile, PackedDibsCutAtEveryLengthAreRefused) {
  const std::pair<const char*, PictureBuilder> bases[] = {
      {"core, 8 bits", Dib().Header(12)},
      {"info, 4 bits, 5 colours", Dib().BitCount(4).ColoursUsed(5)},
      {"info, 16-bit bit fields", Dib().BitCount(16).Masks(0xF800, 0x7E0, 0x1F)},
      {"info, 24 bits, image size above the rows", Dib().BitCount(24).ImageSizeField(40)},
      {"108-byte, 32 bits, top-down", Dib().Header(108).BitCount(32).Height(-2)},
      {"info, 8-bit run lengths", Dib().Compression(1).ImageSizeField(13).Pixels(Rle8Overrun())},
  };
  for (const auto& base : bases) {
    const Bytes whole = base.second.Packed();
    bool access = false;
    ASSERT_NE(LoadedFormat(whole, &access), kRefused) << base.first;
    for (size_t n = 0; n < whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + n);
      EXPECT_EQ(LoadedFormat(cut, &access), kRefused) << base.first << " cut to " << n << " bytes";
      EXPECT_EQ(fuzz::PackedDib(cut.data(), cut.size()), "") << base.first << " cut to " << n << " bytes";
    }
  }
}

// Refused and unprocessable pictures come through every filter unchanged.
TEST_F(Hostile, FormatsWithoutRowWalkerStayUnchanged) {
  const PictureBuilder dibs[] = {
      Dib().Compression(1).ImageSizeField(13).Pixels(Rle8Overrun()),
      Dib().BitCount(4).Compression(2).ImageSizeField(10).Pixels(Rle4Overrun()),
      Dib().BitCount(16).Masks(0xFFFF, 0xFFFF, 0xFFFF).Height(5),
      Dib().BitCount(32).Masks(0, 0, 0).Height(5),
      Dib().BitCount(1).Height(6),
      Dib().BitCount(4).Height(6),
  };
  for (const PictureBuilder& dib : dibs) {
    const Bytes packed = dib.Packed();
    HGLOBAL block = ToGlobal(packed);
    for (const KNeighbourhoodFilter* filter : SmoothingFilters) {
      KImage image;
      ASSERT_TRUE(image.LoadPackedFromGlobal(block));
      const Bytes before(image.bits, image.bits + image.imageSize);
      EXPECT_FALSE(image.ApplyFilter(*filter)) << "bit count " << dib.BitCount();
      EXPECT_EQ(Bytes(image.bits, image.bits + image.imageSize), before);
    }
    GlobalFree(block);
  }
}

// ---- BMP files through the drawing library ----

class HostileFiles : public Hostile {
 protected:
  void SetUp() override {
    Hostile::SetUp();
    path = (std::filesystem::temp_directory_path() / ("tbx-hostile-" + std::to_string(GetCurrentProcessId()) + ".bmp")).string();
    job = DwgJobOpen();
    ASSERT_NE(job, nullptr);
  }
  void TearDown() override {
    DwgJobClose(job);
    remove(path.c_str());
    Hostile::TearDown();
  }
  // True when the drawing library delivers a DIB for the file, which the image library
  // must then load.
  bool Delivered(const Bytes& file) {
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return false;
    if (!file.empty()) fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    const BOOL made = DwgSetExtA(job, path.c_str(), 0x18);
    HGLOBAL dib = DwgGetHandleToDIB(job);
    EXPECT_EQ(made != FALSE, dib != nullptr);
    if (!dib) return false;
    KImage image;
    EXPECT_TRUE(image.LoadPackedFromGlobal(dib)) << "the image library refuses a delivered DIB";
    return true;
  }
  std::string path;
  HANDLE job = nullptr;
};

struct FileCase {
  const char* name;
  Bytes file;
  bool delivered;
};

Bytes WithByte(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

TEST_F(HostileFiles, BmpFilesGiveTheirDocumentedResult) {
  const PictureBuilder good = Dib();
  const uint32_t headerEnd = 14 + (uint32_t)good.HeaderBytes();
  const FileCase cases[] = {
      {"a good file", good.File(), true},
      {"no BM signature", WithByte(good.File(), 0, 'X'), false},
      {"pixel offset beyond the file", good.FileWithOffset(100000), false},
      {"pixel offset inside the header", good.FileWithOffset(30), false},
      {"pixel offset 0", good.FileWithOffset(0), false},
      {"pixel offset one byte late (last row cut)", good.FileWithOffset(headerEnd + 1), false},
      {"header size 66", Dib().Header(66).File(), false},
      {"header size 0xFFFFFFFF", Dib().Header(0xFFFFFFFF).File(), false},
      {"width 0", Dib().Width(0).File(), false},
      {"width -1", Dib().Width(-1).File(), false},
      {"width 40000", Dib().Width(40000).BitCount(1).Height(1).File(), false},
      {"height 0", Dib().Height(0).File(), false},
      {"height 0x80000000", Dib().Height((int32_t)0x80000000).File(), false},
      {"height -3: top-down", Dib().Height(-3).File(), true},
      {"bit count 0", Dib().BitCount(0).File(), false},
      {"bit count 3", Dib().BitCount(3).File(), false},
      {"bit count 64", Dib().BitCount(64).File(), false},
      {"bit count 30000", Dib().BitCount(30000).File(), false},
      {"planes 2", Dib().Planes(2).File(), false},
      {"colours used 0xFFFFFFFF", Dib().ColoursUsed(0xFFFFFFFF).TableEntries(256).File(), false},
      {"colours used 300, all present: cut to 256", Dib().ColoursUsed(300).File(), true},
      {"colours used 300, table cut short", Dib().ColoursUsed(300).TableEntries(10).PixelBytes(0).File(), false},
      {"image size below the rows", Dib().ImageSizeField(4).PixelBytes(12).File(), false},
      {"image size beyond the file", Dib().ImageSizeField(5000).PixelBytes(12).File(), false},
      {"8-bit run lengths that overrun", Dib().Compression(1).ImageSizeField(13).Pixels(Rle8Overrun()).File(), true},
      {"4-bit run lengths that overrun", Dib().BitCount(4).Compression(2).ImageSizeField(10).Pixels(Rle4Overrun()).File(), true},
      {"top-down run lengths", Dib().Height(-3).Compression(1).ImageSizeField(13).Pixels(Rle8Overrun()).File(), false},
      {"run lengths beyond the file", Dib().Compression(1).ImageSizeField(500).Pixels(Rle8Overrun()).File(), false},
      {"16-bit empty masks", Dib().BitCount(16).Masks(0, 0, 0).File(), false},
      {"16-bit overlapping masks", Dib().BitCount(16).Masks(0xF800, 0xFFE0, 0x1F).File(), false},
      {"16-bit masks wider than the pixel", Dib().BitCount(16).Masks(0xF0000, 0x7E0, 0x1F).File(), false},
      {"16-bit empty blue mask", Dib().BitCount(16).Masks(0xF800, 0x7E0, 0).File(), false},
      {"16-bit 4-4-4 masks", Dib().BitCount(16).Masks(0xF00, 0xF0, 0xF).File(), true},
      {"bit fields at 8 bits", Dib().Masks(0xE0, 0x1C, 0x3).File(), false},
  };
  for (const FileCase& c : cases) {
    EXPECT_EQ(Delivered(c.file), c.delivered) << c.name;
    EXPECT_EQ(fuzz::BmpFile(c.file.data(), c.file.size()), "") << c.name;
  }
}

TEST_F(HostileFiles, FilesCutAtEveryLengthAreRefused) {
  const PictureBuilder bases[] = {
      Dib().Header(12),
      Dib().BitCount(24),
      Dib().Header(108).BitCount(16).Masks(0xF800, 0x7E0, 0x1F),
      Dib().BitCount(16).Masks(0x7C00, 0x3E0, 0x1F),
  };
  for (const PictureBuilder& base : bases) {
    const Bytes whole = base.File();
    ASSERT_TRUE(Delivered(whole)) << "header size " << base.HeaderSize();
    for (size_t n = 0; n < whole.size(); ++n) {
      EXPECT_FALSE(Delivered(Bytes(whole.begin(), whole.begin() + n))) << "header size " << base.HeaderSize() << " cut to " << n;
    }
  }
}

}  // namespace

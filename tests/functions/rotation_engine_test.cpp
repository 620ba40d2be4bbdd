// Rotation engine: whole rotations through GDI, with recorded results that both builds
// must reproduce.
#include "functions/rotation_engine.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "functions/rotation_bitmap.h"
#include "image/dib.h"
#include "tests/common/heap_balance.h"
#include "tests/common/picture_builder.h"
#include "tests/functions/rotation_test_pictures.h"

namespace {

using namespace rotationtest;
using tbxtest::HeapBalancedParamTest;
using tbxtest::HeapBalancedTest;
using tbxtest::kCore;

// ---------------------------------------------------------------------------------
// Whole rotations through GDI

class RotateImageTest : public HeapBalancedTest {};

TEST_F(RotateImageTest, TinyPicturesOnWhiteInEveryPathFormat) {
  // 8-bit: 16 colours of the source, then the cube, whose entry 215 is white.
  const struct {
    int bitCount;
    // Raw pixel value of white at this depth: a table index at 8 bits, the fifteen colour bits of
    // 5-5-5 at 16 bits.
    DWORD white;
  } formats[] = {{8, 215}, {16, 0x7FFF}, {24, 0xFFFFFF}, {32, 0xFFFFFF}};
  for (const auto& f : formats) {
    for (const GridCase& g : kGrids) {
      KImage source, output;
      // A short table at 8 bits leaves entries 16 to 255 to the default cube, where white is 36 *
      // 5 + 6 * 5 + 5 = 215.
      Load(source, PictureBuilder(f.bitCount, g.w, g.h).ColoursUsed(f.bitCount == 8 ? 16 : 0));
      Number(source);
      RotateImage(source, Turn(g.degrees), 0x00FFFFFF, output);
      ASSERT_NE(output.bits, nullptr) << g.name;
      EXPECT_TRUE(output.HoldsResultBlock());
      // A rotation must not leave a GDI bitmap behind in the source.
      EXPECT_EQ(source.bitmap, nullptr);
      EXPECT_EQ(output.bitCount, f.bitCount);
      EXPECT_EQ(output.format, source.format);
      SCOPED_TRACE(std::string(g.name) + " at " + std::to_string(f.bitCount) + " bits");
      // The expected grid depends on the depth: 24-bit pictures are held to the fixed grid and the
      // other depths to perPixel, so the two may place pixels differently.
      ExpectGrid(source, output, f.bitCount == 24 ? g.fixed : g.perPixel, f.white);
    }
  }
}

TEST_F(RotateImageTest, OutputIsBottomUpWithTheSourcesColourTable) {
  KImage source, output;
  // The source is stored top-down, so the negative row step expected below cannot simply be taken
  // over from it.
  Load(source, PictureBuilder(8, 5, 3).ColoursUsed(16).TopDown());
  Number(source);
  RotateImage(source, Turn(90.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  EXPECT_EQ(output.width, 3);
  EXPECT_EQ(output.height, 5);
  EXPECT_LT(output.rowStep, 0);
  // The source declares 16 colours, yet the output has a full table: the 16 of the source first,
  // then 240 default entries that keep their own indices.
  ASSERT_EQ(output.coloursUsed, 256);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(memcmp(&output.colours[i], &source.colours[i], 4), 0) << i;
  KBitmapInfo defaults;
  MakeBitmapInfo(&defaults, 1, 1, 8, BI_RGB);
  EXPECT_EQ(memcmp(&output.colours[16], &defaults.entries[16], 240 * 4), 0);
  // At 90 degrees output (x, y) comes from source (y, H - x).
  EXPECT_EQ(output.PixelAt(2, 0), source.PixelAt(0, 1));
  // With H = 3, output (1, 4) reads source (4, 3 - 1) = (4, 2), the last pixel of the last row.
  // Output column 0 would read row 3, past the end of the source, so no pixel of it is compared.
  EXPECT_EQ(output.PixelAt(1, 4), source.PixelAt(4, 2));
}

// A core header carries 3-byte RGBTRIPLE entries, while the output has 4-byte RGBQUAD entries.
// Copying the table as plain bytes would misplace the colours after the first, so the entries are
// compared field by field and the added byte must be zero.
TEST_F(RotateImageTest, CoreColourTablesAreWidened) {
  KImage source, output;
  Load(source, PictureBuilder(4, 3, 2).Header(kCore));
  ASSERT_NE(source.coreColours, nullptr);
  RotateImage(source, Turn(180.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  ASSERT_NE(output.colours, nullptr);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(output.colours[i].rgbBlue, source.coreColours[i].rgbtBlue) << i;
    EXPECT_EQ(output.colours[i].rgbGreen, source.coreColours[i].rgbtGreen) << i;
    EXPECT_EQ(output.colours[i].rgbRed, source.coreColours[i].rgbtRed) << i;
    EXPECT_EQ(output.colours[i].rgbReserved, 0) << i;
  }
}

TEST_F(RotateImageTest, FourthByteOf32BitPixelsIsKept) {
  KImage source, output;
  Load(source, PictureBuilder(32, 6, 4));
  // The top byte 0xA5 marks pixels that come from the source, while the white background has 0
  // there. Skipping the background in the loop below relies on that difference.
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 6; ++x) source.SetPixelAt(x, y, 0xA5000000u | DWORD(x << 8 | y));
  RotateImage(source, Turn(33.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  int copied = 0;
  for (LONG y = 0; y < output.height; ++y)
    for (LONG x = 0; x < output.width; ++x) {
      const DWORD v = output.PixelAt(x, y);
      if (v == 0x00FFFFFF) continue;
      EXPECT_EQ(v >> 24, 0xA5u);
      ++copied;
    }
  // The source has 6 * 4 = 24 pixels. Asking for more than half of them keeps the loop from
  // passing on an output that shows only background.
  EXPECT_GT(copied, 12);
}

TEST_F(RotateImageTest, BitFieldSourcesKeepTheirMasks) {
  // 5-6-5 has pixel access: pixels are copied under the source's own masks. Other masks
  // have none: the output shows the background only, white under those masks.
  const struct {
    int bitCount;
    DWORD masks[3];
    DibFormat format;
    // Raw value of white, which is the three masks joined: 0x0F00 | 0x00F0 | 0x000F = 0x0FFF.
    DWORD white;
    bool copies;
  } cases[] = {
      {16, {0xF800, 0x07E0, 0x001F}, DIB_16RGB565, 0xFFFF, true},
      {16, {0x0F00, 0x00F0, 0x000F}, DIB_16RGBbitfields, 0x0FFF, false},
      {32, {0x0000FF, 0x00FF00, 0xFF0000}, DIB_32RGBbitfields, 0xFFFFFF, false},
  };
  for (const auto& c : cases) {
    KImage source, output;
    Load(source, PictureBuilder(c.bitCount, 3, 2).Masks(c.masks[0], c.masks[1], c.masks[2]));
    if (c.copies) Number(source);
    RotateImage(source, Turn(90.0f), 0x00FFFFFF, output);
    ASSERT_NE(output.bits, nullptr) << c.masks[0];
    EXPECT_EQ(output.format, c.format);
    ASSERT_NE(output.masks, nullptr);
    DWORD masks[3];
    memcpy(masks, output.masks, sizeof masks);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(masks[i], c.masks[i]) << c.masks[0];
    for (LONG y = 0; y < output.height; ++y)
      for (LONG x = 0; x < output.width; ++x) {
        const bool fromSource = c.copies && x == 1;  // "-- 01 / -- 11 / -- 21"
        // Source pixel (x, y) holds 1 + x + 3 * y, and output (1, y) shows source (y, 1), so
        // column 1 reads 4, 5, 6 downwards. Output column 0 would come from row 2, outside the
        // source, and stays white.
        EXPECT_EQ(RawAt(output, x, y), fromSource ? DWORD(1 + y + 3 * 1) : c.white)
            << c.masks[0] << " at " << x << "," << y;
      }
  }
}

// The long edge reaches 10 * 0.7071 = 7.07 to the left, so after the shift to zero the ends of the
// 1-pixel edge lie at (7.07, 0) and (7.78, 0.71). Both truncate to (7, 0): the edge has no length,
// no inverse mapping exists and no source pixel can be copied.
TEST_F(RotateImageTest, DegenerateParallelogramShowsOnlyBackground) {
  KImage source, output;
  Load(source, PictureBuilder(24, 1, 10));
  Number(source);
  RotateImage(source, Turn(45.0f), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  // Both extents are 7.07 + 0.71 = 7.78, truncated to 7.
  EXPECT_EQ(output.width, 7);
  EXPECT_EQ(output.height, 7);
  for (LONG y = 0; y < 7; ++y)
    for (LONG x = 0; x < 7; ++x) EXPECT_EQ(output.PixelAt(x, y), 0xFFFFFFu);
}

// Refusal shows as null bits and a null bitmap. An empty source is refused even where its turned
// outline is not empty: 0 x 4 at 30 degrees still spans about 2 x 3 pixels. The huge strip would
// need about 1.41 million squared times 3, or 6e12, bytes.
TEST_F(RotateImageTest, NoOutputWhenTheBitmapCannotBeMade) {
  const HBITMAP none = nullptr;
  struct Case {
    const char* name;
    PictureBuilder picture;
    AffineMatrix transform;
  } cases[] = {
      {"run-length", PictureBuilder(8, 4, 4).Compression(BI_RLE8).ImageSizeField(16), Turn(30.0f)},
      {"two bits, which GDI does not draw", PictureBuilder(2, 4, 4), Turn(30.0f)},
      {"no width", PictureBuilder(24, 0, 4), Turn(30.0f)},
      {"no height", PictureBuilder(24, 4, 0), Turn(90.0f)},
      {"not finite", PictureBuilder(24, 4, 4), Turn(std::nanf(""))},
      // 1.4 million pixels square at 3 bytes each does not fit in 2 GiB.
      {"huge", PictureBuilder(24, 2000000, 1), Turn(45.0f)},
  };
  for (Case& c : cases) {
    KImage source, output;
    Attach(source, c.picture);
    RotateImage(source, c.transform, 0x00FFFFFF, output);
    EXPECT_EQ(output.bits, nullptr) << c.name;
    EXPECT_EQ(output.bitmap, none) << c.name;
  }
}

// The output is built in its result block: handed over, the block is exactly the header
// block and the pixel array the output shows. Rotating into the output again lets go of
// what it held.
TEST_F(RotateImageTest, TheOutputIsBuiltInItsResultBlock) {
  KImage source, output;
  Load(source, PictureBuilder(8, 5, 3).ColoursUsed(16));
  Number(source);
  RotateImage(source, Turn(10.0f), 0x00FFFFFF, output);
  RotateImage(source, Turn(20.0f), 0x00FFFFFF, output);
  ASSERT_TRUE(output.HoldsResultBlock());
  EXPECT_EQ(output.bitmap, nullptr);
  EXPECT_EQ(source.bitmap, nullptr);
  const size_t headerBytes = KDIB::HeaderBlockSize(output.header);
  // The table counts in full, 40 + 1024 = 1064 bytes, although the source declares only 16
  // colours.
  ASSERT_EQ(headerBytes, 40u + 256 * 4);
  const BYTE* header = static_cast<const BYTE*>(output.header);
  // The expected bytes are copied before the hand-over, because afterwards output.bits is null and
  // the block no longer belongs to output.
  std::vector<BYTE> packed(header, header + headerBytes);
  packed.insert(packed.end(), output.bits, output.bits + output.imageSize);
  HGLOBAL block = output.HandOverResultBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(output.bits, nullptr);
  // Equal sizes rule out spare bytes after the last row and keep the comparison below inside the
  // block.
  ASSERT_EQ(GlobalSize(block), packed.size());
  const BYTE* got = static_cast<const BYTE*>(GlobalLock(block));
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), got));
  GlobalUnlock(block);
  // After the hand-over the caller owns the block, so it is freed here, once its lock is released.
  GlobalFree(block);
}

// The pixel array of a whole bitmap of header filled by GDI with a solid brush of colour:
// the background the engine's output must show.
std::vector<BYTE> FilledByGdi(const void* header, COLORREF colour) {
  void* bits = nullptr;
  HBITMAP section =
      CreateDIBSection(nullptr, static_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, &bits, nullptr, 0);
  // An empty result means that GDI could not make the bitmap; the size check in the calling test
  // then fails.
  if (!section || !bits) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, section);
  HBRUSH brush = CreateSolidBrush(colour);
  const LONG width = static_cast<const BITMAPINFOHEADER*>(header)->biWidth;
  const LONG height = static_cast<const BITMAPINFOHEADER*>(header)->biHeight;
  // The height is used as it stands, so the header must describe a bottom-up bitmap with a
  // positive biHeight.
  RECT all = {0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  // A bitmap cannot be deleted while it is selected into a DC, so the previous one goes back
  // first. The brush was only passed to FillRect and needs no such step.
  SelectObject(dc, previous);
  DeleteDC(dc);
  const BYTE* p = static_cast<const BYTE*>(bits);
  // The pixel memory belongs to the section and goes away with it, so the bytes are copied out
  // before DeleteObject.
  std::vector<BYTE> bytes(p, p + KDIB::ImageSizeOf(header));
  DeleteObject(section);
  return bytes;
}

// The background is every byte GDI writes into a whole bitmap of the output's header, row
// padding and the bits past the last pixel of a row included: the nearest table entry
// (the first of equals; GDI's own rule at 1 bit), or the colour packed as GDI packs it. A
// source 1 pixel wide turned by 45 degrees shows only background, 21 x 21 pixels.
TEST_F(RotateImageTest, BackgroundIsWhatGdiPaints) {
  std::vector<uint32_t> dark16, far256;
  for (uint32_t i = 0; i < 16; ++i) dark16.push_back(0x0F0F0F * (i < 15 ? i : 14));  // 14 and 15 equal, no white
  // The two low bytes, 255 - i and i, add up to 255, so they are never both 0xFF and no entry is
  // white.
  for (uint32_t i = 0; i < 256; ++i) far256.push_back((i * 7) << 16 | (255 - i) << 8 | i);
  std::vector<uint32_t> near256 = far256;
  near256[40] = 0xFFFFFE;  // as near to white as entry 41, and first
  near256[41] = 0xFEFFFF;
  // Entry 200 repeats entry 40, so a search that kept the last of equal entries would give 200
  // where the first is wanted.
  near256[200] = 0xFFFFFE;
  const struct {
    const char* name;
    PictureBuilder picture;
  } cases[] = {
      {"1 bit black, grey", PictureBuilder(1, 1, 30).Palette({0x000000, 0x808080})},
      {"1 bit red, blue", PictureBuilder(1, 1, 30).Palette({0xFF0000, 0x0000FF})},
      {"1 bit white first", PictureBuilder(1, 1, 30).Palette({0xFFFFFF, 0x000000})},
      {"4 bits, no white, equal entries", PictureBuilder(4, 1, 30).Palette(dark16)},
      {"4 bits, 10 entries before the default table", PictureBuilder(4, 1, 30).ColoursUsed(10)},
      {"4 bits, core table", PictureBuilder(4, 1, 30).Header(kCore)},
      {"8 bits, 256 entries, no white", PictureBuilder(8, 1, 30).Palette(far256)},
      {"8 bits, near and equal entries", PictureBuilder(8, 1, 30).Palette(near256)},
      {"8 bits, 16 entries before the cube", PictureBuilder(8, 1, 30).ColoursUsed(16)},
      {"16 bits 5-5-5", PictureBuilder(16, 1, 30)},
      {"16 bits 5-6-5", PictureBuilder(16, 1, 30).Masks(0xF800, 0x07E0, 0x001F)},
      {"16 bits 4-4-4", PictureBuilder(16, 1, 30).Masks(0x0F00, 0x00F0, 0x000F)},
      {"24 bits", PictureBuilder(24, 1, 30)},
      {"32 bits", PictureBuilder(32, 1, 30)},
      {"32 bits blue-green-red fields", PictureBuilder(32, 1, 30).Masks(0x0000FF, 0x00FF00, 0xFF0000)},
  };
  for (const auto& c : cases) {
    // White reads the same with red and blue exchanged. RGB(200, 100, 50) is 0x003264C8, with red
    // in the low byte, so it exposes a wrong channel order.
    for (COLORREF colour : {COLORREF(0x00FFFFFF), COLORREF(RGB(200, 100, 50))}) {
      SCOPED_TRACE(std::string(c.name) + ", colour " + std::to_string(colour));
      KImage source, output;
      Load(source, c.picture);
      RotateImage(source, Turn(45.0f), colour, output);
      ASSERT_NE(output.bits, nullptr);
      // The extent is 30 * 0.7071 + 0.7071 = 21.92, truncated to 21. The short edge runs from
      // 21.21 to 21.92 and so truncates to a single point, which leaves nothing to copy.
      ASSERT_EQ(output.width, 21);
      ASSERT_EQ(output.height, 21);
      // GDI gets the output's own header, with the same colour table or masks, so both sides
      // choose from the same colours.
      const std::vector<BYTE> painted = FilledByGdi(output.header, colour);
      ASSERT_EQ(painted.size(), (size_t)output.imageSize);
      // The whole array is compared, not just the pixels: 21 pixels at 24 bits take 63 bytes of a
      // 64-byte row, and at 1 bit they take 21 of 32 bits.
      EXPECT_TRUE(std::equal(painted.begin(), painted.end(), output.bits));
    }
  }
}

// ---------------------------------------------------------------------------------
// Both builds give the same pixels

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // FNV-1a: XOR first, then multiply, wrapping modulo 2^64. The result can be passed in again as
  // h, so several pieces hash as one run. Another order of steps would change the recorded hashes.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Size, colour table and every row's pixel bytes from the top.
std::string HashOf(const KDIB& image) {
  uint64_t h = 14695981039346656037ull;
  const LONG size[2] = {image.width, image.height};
  h = Fnv(h, size, sizeof size);
  if (image.colours) h = Fnv(h, image.colours, 4 * (size_t)image.coloursUsed);
  // Rounded up to whole bytes, without the row padding: 70 pixels at 1 bit give (70 + 7) / 8 = 9
  // bytes of a 12-byte row. Unused bits inside the last byte still count.
  const size_t rowBytes = ((size_t)image.width * image.bitCount + 7) / 8;
  // The row step is negative for bottom-up images, so the offset is computed as a signed
  // ptrdiff_t.
  for (LONG y = 0; y < image.height; ++y) h = Fnv(h, image.origin + (ptrdiff_t)y * image.rowStep, rowBytes);
  // Sixteen hexadecimal digits and the terminating zero.
  char text[17];
  snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  return text;
}

struct RecordedCase {
  int bitCount;
  // A zero first mask means that no masks are set, since the test looks at that one alone.
  DWORD masks[3];
  LONG w, h;
  float degrees;
  const char* hash;
};

// GoogleTest finds this function by argument-dependent lookup and prints a failing parameter with
// it; otherwise it would dump the raw bytes of the struct.
void PrintTo(const RecordedCase& c, std::ostream* out) {
  *out << c.bitCount << " bits " << c.w << "x" << c.h << " at " << c.degrees;
}

class RecordedRotation : public HeapBalancedParamTest<RecordedCase> {};

TEST_P(RecordedRotation, BothBuildsGiveTheSamePixels) {
  const RecordedCase& c = GetParam();
  PictureBuilder b(c.bitCount, c.w, c.h);
  // The seed comes from size and depth only, so 61 x 37 at 24 bits uses 61 * 7919 + 37 * 31 + 24 =
  // 484230 for both 30 and 30.5 degrees. Changing the formula changes the pictures and makes the
  // recorded hashes useless.
  b.Random(uint32_t(c.w * 7919 + c.h * 31 + c.bitCount));
  if (c.masks[0]) b.Masks(c.masks[0], c.masks[1], c.masks[2]);
  KImage source, output;
  Load(source, b);
  RotateImage(source, Turn(c.degrees), 0x00FFFFFF, output);
  ASSERT_NE(output.bits, nullptr);
  const std::string got = HashOf(output);
  // A case without a recorded hash fails on purpose and prints the computed one, ready to be
  // entered in the list below. The return avoids a second failure from the comparison.
  if (c.hash[0] == '\0') {
    ADD_FAILURE() << "record: " << c.bitCount << " bits " << c.w << "x" << c.h << " at " << c.degrees << ": " << got;
    return;
  }
  EXPECT_EQ(got, c.hash) << c.bitCount << " bits " << c.w << "x" << c.h << " at " << c.degrees;
}

// A hash holds for exactly the depth, masks, size and angle of its row. It covers the output's
// size, colour table and pixels, so an intended change to one of these needs new values here.
INSTANTIATE_TEST_SUITE_P(Cases, RecordedRotation,
                         ::testing::Values(RecordedCase{24, {}, 61, 37, 30.0f, "2b6c773d74479661"},
                                           RecordedCase{24, {}, 61, 37, 30.5f, "e093f7b880e2f2ce"},
                                           RecordedCase{24, {}, 64, 48, 123.4f, "4c7124ae4808fead"},
                                           RecordedCase{24, {}, 33, 70, -17.25f, "3feebae0e9e6a15a"},
                                           RecordedCase{24, {}, 50, 50, 1000.5f, "65014b2463bdb3b1"},
                                           RecordedCase{24, {}, 41, 29, 1e20f, "b1cd628b18cca64b"},
                                           RecordedCase{8, {}, 61, 37, 30.0f, "a2be37d00c85b44d"},
                                           RecordedCase{8, {}, 45, 45, 45.0f, "53761ee2b37de607"},
                                           RecordedCase{32, {}, 61, 37, 211.7f, "0762ab9a19676816"},
                                           RecordedCase{
                                               16, {0xF800, 0x07E0, 0x001F}, 40, 30, 72.0f, "eb2a02902a722fd5"},
                                           RecordedCase{4, {}, 39, 21, 300.0f, "f8a056cbce4eee85"},
                                           RecordedCase{24, {}, 420, 60, 3.0f, "8bdf538fb89bc42f"},
                                           RecordedCase{8, {}, 300, 41, 101.0f, "f21393af87b15ac7"},
                                           RecordedCase{1, {}, 70, 20, 15.0f, "dae97b0a845b8eec"}));

}  // namespace

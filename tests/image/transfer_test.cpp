// Packed DIBs in and out of global memory: where the pixels are read from, the
// filled-in image size, byte-identical export, the result block that a viewed picture
// is worked on in, and the checks of outside input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/dib.h"
#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"

namespace {

using tbxtest::Get32;
using tbxtest::GlobalBytes;
using tbxtest::kCore;
using tbxtest::kV4;
using tbxtest::PictureBuilder;
using tbxtest::Put16;
using tbxtest::Put32;

// Drives a KImage through the ways a packed DIB enters and leaves it. One way copies a global
// block in (LoadPackedFromGlobal) and copies it out (ExportPackedToGlobal). The other locks the
// block for viewing (ViewPackedInGlobal), moves the picture into a result block
// (CopyIntoResultBlock, or AttachResultBlock for a new picture) and gives that block away
// (HandOverResultBlock). The order matters: a copy-in may write the image size into the source
// block, so snapshots of that block are taken after it. The bitmap tests make packed DIBs from GDI
// bitmaps instead.
class TransferTest : public tbxtest::HeapBalancedTest {};

struct OffsetCase {
  const char* name;
  PictureBuilder builder;
  // Length of the whole header block: header, then masks, then colour table. An 8-bit picture with
  // colours-used 0 has the full 256 entries of 4 bytes, giving 40 + 1024; a core table has 3 bytes
  // per entry, so 4 bits give 12 + 16 * 3 = 60.
  size_t pixelOffset;
  // Bytes of pixel rows, each row padded to 4 bytes: 3 pixels at 24 bits are 9 bytes, stored as
  // 12, so two rows make 24. At 16 bits a row is 6 bytes stored as 8, so two rows make 16.
  uint32_t imageSize;
};

TEST_F(TransferTest, PixelsAreReadAfterTheHeaderBlock) {
  const OffsetCase cases[] = {
      {"24-bit 3x2", PictureBuilder(24, 3, 2), 40, 24},
      {"8-bit, colours-used 0", PictureBuilder(8, 3, 2), 40 + 1024, 8},
      {"8-bit, colours-used 5", PictureBuilder(8, 3, 2).ColoursUsed(5), 40 + 20, 8},
      {"16-bit bit fields", PictureBuilder(16, 3, 2).Masks(0xF800, 0x7E0, 0x1F), 40 + 12, 16},
      {"16-bit bit fields, 108-byte header", PictureBuilder(16, 3, 2).Header(kV4).Masks(0xF800, 0x7E0, 0x1F), 108, 16},
      {"top-down 24-bit", PictureBuilder(24, 3, 2).TopDown(), 40, 24},
      {"core 4-bit", PictureBuilder(4, 3, 2).Header(kCore), 12 + 48, 8},
  };
  for (const OffsetCase& c : cases) {
    // The case is const and Random changes the builder it is called on, so a copy of the builder
    // is used.
    std::vector<uint8_t> packed = PictureBuilder(c.builder).Random(5).Packed();
    HGLOBAL block = tbxtest::ToGlobal(packed);
    KImage image;
    ASSERT_TRUE(image.LoadPackedFromGlobal(block)) << c.name;
    EXPECT_EQ(image.imageSize, (LONG)c.imageSize) << c.name;
    // Stops here on a mismatch, because the memcmp below reads imageSize bytes from pixelOffset
    // and must stay inside packed.
    ASSERT_EQ(packed.size(), c.pixelOffset + c.imageSize) << c.name;
    EXPECT_EQ(memcmp(image.bits, packed.data() + c.pixelOffset, c.imageSize), 0) << c.name;
    std::vector<uint8_t> after = GlobalBytes(block);
    // Compared with the block as it is after loading, not with packed: the image size has been
    // filled in by then, and the image's header carries the same value.
    EXPECT_EQ(memcmp(image.header, after.data(), c.pixelOffset), 0) << c.name;
    // A 12-byte core header has no image-size field. Offset 20 lies in its colour table there, so
    // it must be neither checked nor reset.
    if (Get32(packed.data()) != 12) {
      EXPECT_EQ(Get32(after.data() + 20), c.imageSize) << c.name << ": image size filled in";
      // Puts back the 0 the builder stored, so that the comparison of the whole block below
      // accepts this one change and no other.
      Put32(&after[20], 0);
    }
    EXPECT_EQ(after, packed) << c.name << ": nothing else in the block changes";
    GlobalFree(block);
  }
}

TEST_F(TransferTest, ExportGivesBackTheSameBlock) {
  // Covers blocks whose length can't be told from the rows alone: 6 bytes of RLE8 data where two
  // rows of 7 pixels would take 16, and a 24-bit picture whose size field says 84, 4 bytes more
  // than its five rows of 16. Export has to carry the length from the size field in both.
  const PictureBuilder builders[] = {
      PictureBuilder(1, 9, 3),
      PictureBuilder(4, 5, 4).TopDown(),
      PictureBuilder(8, 7, 2).ColoursUsed(3),
      PictureBuilder(8, 7, 2).Compression(BI_RLE8).ImageSizeField(6),
      PictureBuilder(16, 3, 3),
      PictureBuilder(16, 3, 3).Masks(0xF00, 0xF0, 0xF),
      PictureBuilder(24, 5, 5).ImageSizeField(5 * 16 + 4),
      PictureBuilder(32, 2, 2).Masks(0xFF0000, 0xFF00, 0xFF).ColoursUsed(2),
      PictureBuilder(32, 4, 3).Header(kV4).Masks(0xFF, 0xFF00, 0xFF0000).TopDown(),
      PictureBuilder(8, 3, 3).Header(kCore),
      PictureBuilder(24, 3, 3).Header(kCore),
  };
  for (const PictureBuilder& b : builders) {
    std::vector<uint8_t> packed = PictureBuilder(b).Random(11).Packed();
    HGLOBAL in = tbxtest::ToGlobal(packed);
    KImage image;
    ASSERT_TRUE(image.LoadPackedFromGlobal(in)) << b.HeaderBytes();
    HGLOBAL out = image.ExportPackedToGlobal();
    ASSERT_NE(out, nullptr);
    // The input block is read after loading, so its image size is filled in. The export must carry
    // the filled-in field too, which is why packed is not the reference here.
    EXPECT_EQ(GlobalBytes(out), GlobalBytes(in)) << "header kind " << Get32(packed.data()) << ", "
                                                 << KDIB::HeaderBlockSize(packed.data()) << " header bytes";
    EXPECT_EQ(GlobalFlags(out) & GMEM_LOCKCOUNT, 0u) << "handed on unlocked";
    GlobalFree(in);
    GlobalFree(out);
  }
}

// A picture viewed in its block, moved into its result block, worked on there and handed
// over leaves as the same picture copied in, worked on and exported: the same bytes, the
// block it was viewed in unchanged and unlocked. The work reverses the pixel array, which
// changes every picture and keeps the pixel values an 8-bit table must hold: a table of 3
// entries is completed for pixels beyond it, and keeps its length (the room kept for the
// completed table is cut again) for pixels within it.
TEST_F(TransferTest, ResultBlockLeavesAsTheExportedCopy) {
  // Sets the pixel array to values 0 to 2, valid in a table of 3 entries. The row padding is set
  // as well, because the reversal in work moves padding into pixel positions: with 7 pixels in a
  // row of 8 bytes, the padding byte of one row becomes the first byte of another. A larger value
  // there would count as a pixel beyond the table.
  auto withinTable = [](PictureBuilder b) {
    std::vector<uint8_t> v = b.Packed();
    for (size_t i = b.HeaderBytes(); i < v.size(); ++i) v[i] = uint8_t(i % 3);
    return v;
  };
  std::vector<std::vector<uint8_t>> pictures = {
      withinTable(PictureBuilder(8, 7, 2).ColoursUsed(3)),
      withinTable(PictureBuilder(8, 5, 3).Header(tbxtest::kV4).ColoursUsed(3).TopDown()),
      PictureBuilder(8, 7, 2).ColoursUsed(3).Random(4).Packed(),
      PictureBuilder(8, 4, 4).Random(5).Packed(),
      PictureBuilder(8, 7, 2).Compression(BI_RLE8).ImageSizeField(6).Random(6).Packed(),
      PictureBuilder(1, 9, 3).Random(7).Packed(),
      PictureBuilder(16, 3, 3).Masks(0xF00, 0xF0, 0xF).Random(8).Packed(),
      PictureBuilder(24, 5, 5).Random(9).Packed(),
      PictureBuilder(24, 5, 4).TopDown().ImageSizeField(5 * 16 + 4).Random(10).Packed(),
      PictureBuilder(32, 4, 3).Header(tbxtest::kV4).Masks(0xFF, 0xFF00, 0xFF0000).Random(11).Packed(),
      PictureBuilder(8, 3, 3).Header(tbxtest::kCore).Random(12).Packed(),
  };
  // Applied unchanged to the copied and to the viewed picture, so a difference between the two
  // outputs can come only from how the picture was moved. The table is completed after the
  // reversal because the pixel values decide whether it has to grow.
  auto work = [](KImage& image) {
    std::reverse(image.bits, image.bits + image.imageSize);
    return image.CompleteColourTable();
  };
  for (const std::vector<uint8_t>& packed : pictures) {
    // In the 40- and 108-byte headers the dword at 12 holds the planes in its low word and the bit
    // count in its high word, so the shift leaves the bit count.
    const std::string name = "header " + std::to_string(tbxtest::Get32(packed.data())) + ", " +
                             std::to_string(tbxtest::Get32(packed.data() + 12) >> 16) + " bits, " +
                             std::to_string(packed.size()) + " bytes";
    HGLOBAL in = tbxtest::ToGlobal(packed);
    std::vector<uint8_t> expected;
    {
      // Lives in its own scope, so the copied picture is gone before the same block is viewed.
      KImage copied;
      ASSERT_TRUE(copied.LoadPackedFromGlobal(in)) << name;
      ASSERT_TRUE(work(copied)) << name;
      HGLOBAL out = copied.ExportPackedToGlobal();
      expected = GlobalBytes(out);
      GlobalFree(out);
    }
    // Taken after the copy-in above, which may have filled in the image size. A snapshot made
    // earlier would differ from the block for a reason that has nothing to do with viewing.
    const std::vector<uint8_t> source = GlobalBytes(in);

    KImage viewed;
    ASSERT_TRUE(viewed.ViewPackedInGlobal(in)) << name;
    EXPECT_EQ(GlobalFlags(in) & GMEM_LOCKCOUNT, 1u) << name << ": locked while viewed";
    // From here on the picture lives in the result block, so the reversal in work must not reach
    // the viewed block. The comparison with source at the end of the loop would show it if it did.
    ASSERT_TRUE(viewed.CopyIntoResultBlock()) << name;
    EXPECT_TRUE(viewed.HoldsResultBlock()) << name;
    EXPECT_EQ(GlobalFlags(in) & GMEM_LOCKCOUNT, 0u) << name << ": let go once moved";
    ASSERT_TRUE(work(viewed)) << name;
    HGLOBAL out = viewed.HandOverResultBlock();
    ASSERT_NE(out, nullptr) << name;
    EXPECT_EQ(viewed.bits, nullptr) << name << ": the picture went with its block";
    EXPECT_EQ(GlobalFlags(out) & GMEM_LOCKCOUNT, 0u) << name << ": handed on unlocked";
    // Besides the pixels this compares the block length: room reserved for 256 table entries but
    // not needed has to be gone, or a picture that keeps its 3 entries would come out longer than
    // the exported copy.
    EXPECT_EQ(GlobalBytes(out), expected) << name;
    EXPECT_EQ(GlobalBytes(in), source) << name << ": the viewed block is left as it was";
    GlobalFree(out);
    GlobalFree(in);
  }
}

// A picture built in a new result block is handed over as exactly its packed DIB: the
// header block as given, then the pixels written into the block. An 8-bit table shorter
// than 256 entries (no room to complete it) and a header of another size give no block.
TEST_F(TransferTest, PictureBuiltInANewResultBlock) {
  const PictureBuilder built[] = {
      PictureBuilder(24, 5, 3).Random(1),
      PictureBuilder(8, 3, 2).Random(2),
      PictureBuilder(16, 3, 2).Masks(0xF800, 0x7E0, 0x1F).Random(3),
      PictureBuilder(4, 3, 2).Header(kCore).Random(4),
  };
  for (const PictureBuilder& b : built) {
    const std::vector<uint8_t> packed = b.Packed();
    const size_t headerBytes = b.HeaderBytes();
    KImage image;
    // Takes just the header block from packed and returns the place for the pixels, which the
    // caller fills in before handing the block over.
    BYTE* pixels = image.AttachResultBlock(packed.data());
    ASSERT_NE(pixels, nullptr) << b.BitCount();
    EXPECT_EQ(image.bits, pixels);
    EXPECT_TRUE(image.HoldsResultBlock());
    // Stops on a mismatch, since the copy below writes imageSize bytes into the block and reads as
    // many from packed.
    ASSERT_EQ((size_t)image.imageSize, packed.size() - headerBytes) << b.BitCount();
    memcpy(pixels, packed.data() + headerBytes, (size_t)image.imageSize);
    HGLOBAL out = image.HandOverResultBlock();
    ASSERT_NE(out, nullptr) << b.BitCount();
    EXPECT_EQ(GlobalBytes(out), packed) << b.BitCount();
    GlobalFree(out);
  }
  // The first has 16 of 256 entries at 8 bits, the second a header size of 64. After the refusal
  // the image must hold neither a pixel pointer nor a block.
  for (const PictureBuilder& b : {PictureBuilder(8, 3, 2).ColoursUsed(16), PictureBuilder(24, 3, 2).Header(64)}) {
    KImage image;
    EXPECT_EQ(image.AttachResultBlock(b.Packed().data()), nullptr) << b.BitCount();
    EXPECT_EQ(image.bits, nullptr);
    EXPECT_FALSE(image.HoldsResultBlock());
  }
}

// A viewed picture that goes without moving lets go of its block; a block refused by the
// checks is not kept locked either.
TEST_F(TransferTest, ViewedBlockIsUnlockedWithThePicture) {
  HGLOBAL good = PictureBuilder(24, 3, 3).Global();
  std::vector<uint8_t> bad = PictureBuilder(24, 3, 3).Packed();
  // Leaves 10 of the 36 pixel bytes that three rows of 12 need, so the header is whole and it is
  // the pixel array that fails the check.
  bad.resize(50);
  HGLOBAL refused = tbxtest::ToGlobal(bad);
  {
    KImage image;
    ASSERT_TRUE(image.ViewPackedInGlobal(good));
    EXPECT_FALSE(image.ViewPackedInGlobal(refused));
    EXPECT_EQ(GlobalFlags(refused) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(GlobalFlags(good) & GMEM_LOCKCOUNT, 1u) << "the refusal leaves the picture as it was";
    // Viewing the block that is already being viewed must leave one lock, not two: a second lock
    // left behind would keep the count above 0 after the picture is gone.
    ASSERT_TRUE(image.ViewPackedInGlobal(good)) << "viewed again";
    EXPECT_EQ(GlobalFlags(good) & GMEM_LOCKCOUNT, 1u);
  }
  // The image has gone out of scope, so its destructor has given back the lock. This has to hold
  // before the block is freed below.
  EXPECT_EQ(GlobalFlags(good) & GMEM_LOCKCOUNT, 0u);
  GlobalFree(good);
  GlobalFree(refused);
}

TEST_F(TransferTest, ExportKeepsStorageOrderAndZeroSizeField) {
  // An image attached directly keeps its header as stored: image size 0 stays 0.
  PictureBuilder b(24, 2, 2);
  // Changes the named builder in place; the reference that the chain returns is not needed.
  b.TopDown().Random(3);
  std::vector<uint8_t> packed = b.Packed();
  KImage image;
  // Attached without KDIB::HandOverBits, because the pixels lie inside the vector and the image
  // must not become their owner. The vector is declared before the image and so outlives it.
  ASSERT_TRUE(image.Attach(packed.data(), packed.data() + 40, 0));
  HGLOBAL out = image.ExportPackedToGlobal();
  ASSERT_NE(out, nullptr);
  // Here packed itself is the reference, size field 0 included. A load from global memory would
  // have stored 24 - 8 = 16 there, the two rows of 8 bytes.
  EXPECT_EQ(GlobalBytes(out), packed);
  GlobalFree(out);
}

struct BadCase {
  const char* name;
  // The whole content of the global block; its length is the block size that the header's claims
  // are checked against.
  std::vector<uint8_t> bytes;
};

// Works on its own copy, so one good picture can serve for many cases. A size above the present
// one would append zeros.
std::vector<uint8_t> Truncate(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

// Overwrites four bytes in a copy; at + 4 must not exceed the length. The offsets used are those
// of the 40-byte header: 0 header size, 4 width, 8 height, 16 compression, 20 image size, 32
// colours used.
std::vector<uint8_t> WithDword(std::vector<uint8_t> v, size_t at, uint32_t x) {
  Put32(&v[at], x);
  return v;
}

std::vector<uint8_t> WithWord(std::vector<uint8_t> v, size_t at, uint16_t x) {
  Put16(&v[at], x);
  return v;
}

TEST_F(TransferTest, OutsideInputThatDoesNotFitIsRefused) {
  const std::vector<uint8_t> rgb24 = PictureBuilder(24, 3, 2).Packed();  // 40 + 24
  const std::vector<uint8_t> pal8 = PictureBuilder(8, 3, 2).Packed();    // 40 + 1024 + 8
  // Several values are picked to look harmless after 32-bit arithmetic. 2^30 table entries of 4
  // bytes wrap to 0 bytes. A width and height of 0x10000 at 24 bits give 0x30000 * 0x10000, whose
  // low 32 bits are 0, while 0x8000 by 0x8000 gives 0xC0000000, which fits unsigned but is
  // negative as a signed size. Others miss by one byte: 63 of 64 bytes, or an image size of 25
  // where 24 are present.
  const BadCase cases[] = {
      {"empty block", Truncate(rgb24, 1)},
      {"header cut short", Truncate(rgb24, 39)},
      {"108-byte header cut short", Truncate(PictureBuilder(24, 3, 2).Header(kV4).Packed(), 100)},
      {"header size 64", WithDword(rgb24, 0, 64)},
      {"header size 124", WithDword(PictureBuilder(24, 3, 2).Header(kV4).Packed(), 0, 124)},
      {"colour table cut short", Truncate(pal8, 40 + 1000)},
      {"colour table of 2^30 entries", WithDword(pal8, 32, 0x40000000)},
      {"colour table of 2^32-1 entries", WithDword(pal8, 32, 0xFFFFFFFF)},
      {"pixel array cut short", Truncate(rgb24, 63)},
      {"image size past the block", WithDword(rgb24, 20, 25)},
      {"image size of 4 GiB", WithDword(rgb24, 20, 0xFFFFFFF0)},
      {"image size of 2 GiB", WithDword(rgb24, 20, 0x80000000)},
      {"understated image size", WithDword(rgb24, 20, 12)},
      {"rows overflow 32 bits", WithDword(WithDword(rgb24, 4, 0x10000), 8, 0x10000)},
      {"rows over 2 GiB", WithDword(WithDword(rgb24, 4, 0x8000), 8, 0x8000)},
      {"stride overflows", WithDword(WithWord(rgb24, 14, 32), 4, 0x7FFFFFFF)},
      {"negative width", WithDword(WithDword(rgb24, 20, 24), 4, (uint32_t)-3)},
      {"height -2^31", WithDword(rgb24, 8, 0x80000000)},
      {"planes 0", WithWord(rgb24, 12, 0)},
      {"planes 2", WithWord(rgb24, 12, 2)},
      {"bit count 0", WithWord(rgb24, 14, 0)},
      {"bit count 30000", WithWord(rgb24, 14, 30000)},
      {"bit fields at 24 bits", WithDword(rgb24, 16, BI_BITFIELDS)},
      {"bit fields at 8 bits", WithDword(pal8, 16, BI_BITFIELDS)},
      {"core header cut short", Truncate(PictureBuilder(8, 3, 2).Header(kCore).Packed(), 12 + 700)},
  };
  // A picture already held stays as it was after every refusal.
  std::vector<uint8_t> held = PictureBuilder(8, 2, 2).Random(1).Packed();
  HGLOBAL heldBlock = tbxtest::ToGlobal(held);
  KImage image;
  ASSERT_TRUE(image.LoadPackedFromGlobal(heldBlock));
  // The addresses are kept to show that a refusal neither replaces nor releases what the image
  // holds; equal contents in a new block would not do.
  const void* header = image.header;
  const BYTE* bits = image.bits;
  for (const BadCase& c : cases) {
    HGLOBAL block = tbxtest::ToGlobal(c.bytes);
    EXPECT_FALSE(image.LoadPackedFromGlobal(block)) << c.name;
    EXPECT_EQ(image.header, header) << c.name;
    EXPECT_EQ(image.bits, bits) << c.name;
    EXPECT_EQ(image.format, DIB_8BPP) << c.name;
    // Shows that the checks come before the image size is filled in: a refused block must not be
    // written to.
    EXPECT_EQ(GlobalBytes(block), c.bytes) << c.name << ": the block is left as it was";
    GlobalFree(block);
  }
  EXPECT_FALSE(image.LoadPackedFromGlobal(nullptr));
  GlobalFree(heldBlock);
}

TEST_F(TransferTest, RunLengthPixelsMayBeShorterThanRows) {
  std::vector<uint8_t> rle = PictureBuilder(8, 4, 4).Compression(BI_RLE8).ImageSizeField(4).Packed();
  // Fixes the block at 1068 bytes, so that 4 pixel bytes are present where four rows would take
  // 16. An uncompressed picture with such a size is refused as understated; for RLE8 the size
  // field alone gives the length.
  rle.resize(40 + 1024 + 4);
  HGLOBAL block = tbxtest::ToGlobal(rle);
  KImage image;
  EXPECT_TRUE(image.LoadPackedFromGlobal(block));
  EXPECT_EQ(image.format, DIB_8BPPRLE);
  EXPECT_EQ(image.imageSize, 4);
  GlobalFree(block);
}

TEST_F(TransferTest, NoMemoryLeavesImageUnchanged) {
  HGLOBAL block = PictureBuilder(24, 3, 3).Global();
  // Fails the first and then the second module-heap allocation of a load, so the second round
  // covers a load that already holds one block when it runs out of memory.
  for (LONG nth : {1, 2}) {
    KImage image;
    ASSERT_TRUE(UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", nth));
    EXPECT_FALSE(image.LoadPackedFromGlobal(block)) << nth;
    EXPECT_EQ(image.bits, nullptr);
  }
  // Sets the count back to 0 so that no failure stays armed for the allocations of later tests.
  UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", 0);
  GlobalFree(block);
}

TEST_F(TransferTest, PackedFromMonochromeBitmapAtOneBit) {
  const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55};  // 12x2, top row first, rows padded to 16 bits
  HBITMAP mono = CreateBitmap(12, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  BYTE* packed = static_cast<BYTE*>(KDIB::PackedFromBitmap(nullptr, mono, 1, BI_RGB));
  ASSERT_NE(packed, nullptr);
  const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(packed);
  EXPECT_EQ(h->biSize, 40u);
  EXPECT_EQ(h->biWidth, 12);
  EXPECT_EQ(h->biHeight, 2);
  EXPECT_EQ(h->biBitCount, 1);
  EXPECT_EQ(h->biClrUsed, 0u);
  EXPECT_EQ(h->biSizeImage, 8u);
  EXPECT_EQ(KDIB::ImageSizeOf(packed), 8u);
  EXPECT_EQ(Get32(packed + 40), 0x000000u);
  EXPECT_EQ(Get32(packed + 44), 0xFFFFFFu);
  // Bottom row first, rows padded to 4 bytes.
  const BYTE expected[8] = {0xAA, 0x50, 0, 0, 0xF0, 0x00, 0, 0};
  // The bitmap's rows are F0 0F and AA 55, but 12 pixels take only the first 12 bits, so the low
  // half of the second byte comes out as 0: F0 00 and AA 50. The pixels start at 48, after the
  // 40-byte header and two table entries.
  EXPECT_EQ(memcmp(packed + 48, expected, 8), 0);

  // As a drawing handle's bitmap comes in: header copied, pixels handed over.
  KImage image;
  // The image becomes owner of the pixels, so they need a heap block of their own: packed + 48 is
  // the middle of another block, which is freed separately below.
  void* pixels = tbxtest::HeapCopy(packed + 48, KDIB::ImageSizeOf(packed));
  ASSERT_TRUE(image.Attach(packed, pixels, KDIB::HandOverBits));
  EXPECT_EQ(image.format, DIB_1BPP);
  EXPECT_EQ(image.PixelAt(0, 0), 1u);
  EXPECT_EQ(image.PixelAt(4, 0), 0u);
  // The rows are stored bottom first, yet y counts from the top: row 1 is AA, whose first two bits
  // are 1 and 0.
  EXPECT_EQ(image.PixelAt(0, 1), 1u);
  EXPECT_EQ(image.PixelAt(1, 1), 0u);
  ModuleFree(packed);
  DeleteObject(mono);
}

TEST_F(TransferTest, PackedFromDibSectionAtTwentyFourBits) {
  struct {
    BITMAPINFOHEADER h;
    // BITMAPINFO declares a single table entry, so this struct gives room for the second one right
    // behind the header.
    RGBQUAD table[2];
  } info = {};
  info.h.biSize = 40;
  info.h.biWidth = 3;
  info.h.biHeight = 2;
  info.h.biPlanes = 1;
  info.h.biBitCount = 8;
  info.h.biClrUsed = 2;
  info.table[1] = RGBQUAD{10, 20, 30, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  // The height is positive, so the first row in memory is the bottom one. The remaining pixels are
  // expected to be index 0, which is black in the table.
  static_cast<BYTE*>(bits)[1] = 1;  // bottom row, x = 1
  BYTE* packed = static_cast<BYTE*>(KDIB::PackedFromBitmap(nullptr, section, 24, BI_RGB));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(KDIB::HeaderBlockSize(packed), 40u);
  EXPECT_EQ(KDIB::ImageSizeOf(packed), 24u);
  // Index 1 must come out through the section's table as blue 10, green 20, red 30. Nine bytes of
  // pixels are followed by three of padding.
  const BYTE bottom[12] = {0, 0, 0, 10, 20, 30, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(packed + 40, bottom, 12), 0);
  ModuleFree(packed);
  DeleteObject(section);
}

TEST_F(TransferTest, PackedFromBitmapWithoutBitmapIsNull) {
  EXPECT_EQ(KDIB::PackedFromBitmap(nullptr, nullptr, 24, BI_RGB), nullptr);
  HBITMAP gone = CreateBitmap(4, 4, 1, 1, nullptr);
  DeleteObject(gone);
  EXPECT_EQ(KDIB::PackedFromBitmap(nullptr, gone, 24, BI_RGB), nullptr);
  HBITMAP mono = CreateBitmap(4, 4, 1, 1, nullptr);
  // The bitmap is valid this time, so the null result can come only from the failed allocation.
  ASSERT_TRUE(UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", 1));
  EXPECT_EQ(KDIB::PackedFromBitmap(nullptr, mono, 24, BI_RGB), nullptr);
  DeleteObject(mono);
}

TEST(ImageSizeOf, FieldOrComputedRows) {
  EXPECT_EQ(KDIB::ImageSizeOf(PictureBuilder(24, 3, 2).Packed().data()), 24u);
  EXPECT_EQ(KDIB::ImageSizeOf(PictureBuilder(24, 3, 2).TopDown().Packed().data()), 24u);
  EXPECT_EQ(KDIB::ImageSizeOf(PictureBuilder(24, 3, 2).ImageSizeField(99).Packed().data()), 99u);
  // 33 pixels at 1 bit need two dwords per row, so five rows give 5 * 8 = 40. The line above shows
  // that a nonzero size field wins over the 24 bytes of rows.
  EXPECT_EQ(KDIB::ImageSizeOf(PictureBuilder(1, 33, 5).Packed().data()), 40u);
  EXPECT_EQ(KDIB::ImageSizeOf(PictureBuilder(4, 9, 2).Header(kCore).Packed().data()), 16u);
}

}  // namespace

// KDIB: header kinds, formats and orientations through Attach, the derived fields,
// header block sizes, pixel access with its bounds, and the mask fill.
#include <gtest/gtest.h>

#include "image/dib.h"
#include "image/filter.h"
#include "image/k33filters.h"
#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"

namespace {

using tbxtest::HeapBalancedParamTest;
using tbxtest::HeapBalancedTest;
using tbxtest::HeaderKind;
using tbxtest::kCore;
using tbxtest::kInfo;
using tbxtest::kV4;
using tbxtest::PictureBuilder;
using tbxtest::Put32;

// One header to build and what Attach must make of it. masks is read only when compression is
// BI_BITFIELDS, and clrUsed of 0 means the header states no colour count of its own.
struct FormatCase {
  const char* name;
  HeaderKind kind;
  int bitCount;
  uint32_t compression;
  uint32_t masks[3];
  uint32_t clrUsed;
  DibFormat format;
  // Written in the table as a sum of header, masks and colour table, so the expectation does not
  // come from the code under test.
  size_t headerBlock;  // expected HeaderBlockSize
};

// Masks are given to the builder only for BI_BITFIELDS, so the zero masks of the other cases never
// reach a header.
PictureBuilder Build(const FormatCase& c, int width, int height, bool topDown) {
  PictureBuilder b(c.bitCount, width, height);
  b.Header(c.kind);
  b.TopDown(topDown).ColoursUsed(c.clrUsed).Compression(c.compression);
  if (c.compression == BI_BITFIELDS) b.Masks(c.masks[0], c.masks[1], c.masks[2]);
  return b;
}

// The sums follow the header kind. info8used16 is 40 + 16 * 4 = 104, info16bf565 is 40 + 3 * 4 =
// 52, and core8 is 12 + 256 * 3 = 780, since core colours take three bytes instead of four. A V4
// header has its masks inside its 108 bytes, so they add nothing. The order matters:
// FormatsWithoutAccess picks its cases from here by index, so a new row belongs at the end unless
// those indexes are changed too.
const FormatCase kFormats[] = {
    {"info1", kInfo, 1, BI_RGB, {}, 0, DIB_1BPP, 40 + 8},
    {"info2", kInfo, 2, BI_RGB, {}, 0, DIB_2BPP, 40 + 16},
    {"info4", kInfo, 4, BI_RGB, {}, 0, DIB_4BPP, 40 + 64},
    {"info4rle", kInfo, 4, BI_RLE4, {}, 0, DIB_4BPPRLE, 40 + 64},
    {"info8", kInfo, 8, BI_RGB, {}, 0, DIB_8BPP, 40 + 1024},
    {"info8used16", kInfo, 8, BI_RGB, {}, 16, DIB_8BPP, 40 + 64},
    {"info8rle", kInfo, 8, BI_RLE8, {}, 0, DIB_8BPPRLE, 40 + 1024},
    {"info16", kInfo, 16, BI_RGB, {}, 0, DIB_16RGB555, 40},
    {"info16bf555", kInfo, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 0, DIB_16RGB555, 52},
    {"info16bf565", kInfo, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0, DIB_16RGB565, 52},
    {"info16bf444", kInfo, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, 0, DIB_16RGBbitfields, 52},
    {"info16bf888", kInfo, 16, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0, DIB_16RGBbitfields, 52},
    {"info24", kInfo, 24, BI_RGB, {}, 0, DIB_24RGB888, 40},
    {"info24used2", kInfo, 24, BI_RGB, {}, 2, DIB_24RGB888, 48},
    {"info32", kInfo, 32, BI_RGB, {}, 0, DIB_32RGB888, 40},
    {"info32bf888", kInfo, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0, DIB_32RGB888, 52},
    {"info32bf565", kInfo, 32, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0, DIB_32RGBbitfields, 52},
    {"info32bf888used1", kInfo, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 1, DIB_32RGB888, 56},
    {"v4_8", kV4, 8, BI_RGB, {}, 0, DIB_8BPP, 108 + 1024},
    {"v4_16bf565", kV4, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0, DIB_16RGB565, 108},
    {"v4_16bf444", kV4, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, 0, DIB_16RGBbitfields, 108},
    {"v4_24", kV4, 24, BI_RGB, {}, 0, DIB_24RGB888, 108},
    {"v4_32bf888", kV4, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0, DIB_32RGB888, 108},
    {"v4_32bf888used2", kV4, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 2, DIB_32RGB888, 116},
    {"core1", kCore, 1, BI_RGB, {}, 0, DIB_1BPP, 12 + 6},
    {"core4", kCore, 4, BI_RGB, {}, 0, DIB_4BPP, 12 + 48},
    {"core8", kCore, 8, BI_RGB, {}, 0, DIB_8BPP, 12 + 768},
    {"core24", kCore, 24, BI_RGB, {}, 0, DIB_24RGB888, 12},
};

struct OrientedFormat {
  FormatCase format;
  bool topDown;
};

class AttachTest : public HeapBalancedParamTest<OrientedFormat> {};

TEST_P(AttachTest, DerivesFieldsFromHeader) {
  const FormatCase& c = GetParam().format;
  // A core header keeps its height as an unsigned 16-bit value and cannot express a top-down
  // picture, so the flag is dropped for it.
  const bool topDown = GetParam().topDown && c.kind != kCore;
  const int width = 5, height = 3;
  PictureBuilder b = Build(c, width, height, topDown);
  std::vector<uint8_t> packed = b.Packed();
  EXPECT_EQ(KDIB::HeaderBlockSize(packed.data()), c.headerBlock);
  // This stops the test at once, because the header block size is used next to split the packed
  // bytes into header and pixels.
  ASSERT_EQ(b.HeaderBytes(), c.headerBlock) << "the builder and the case disagree";

  std::vector<uint8_t> pixels(packed.begin() + c.headerBlock, packed.end());
  KImage image;
  // With flags of 0 the image copies the header but only borrows the pixels, hence OwnsHeader
  // alone below. The pixel vector is declared before the image, so it is still alive when the
  // image is destroyed.
  ASSERT_TRUE(image.Attach(packed.data(), pixels.data(), 0));
  EXPECT_EQ(image.format, c.format);
  EXPECT_EQ(image.ownership, (DWORD)KDIB::OwnsHeader);
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
  EXPECT_EQ(image.bitCount, c.bitCount);
  EXPECT_EQ(image.colourDepth, c.bitCount);
  EXPECT_EQ(image.stride, b.Stride());
  EXPECT_EQ(image.imageSize, b.Stride() * height);
  EXPECT_EQ(image.bits, pixels.data());
  ASSERT_NE(image.header, nullptr);
  EXPECT_NE(image.header, (void*)packed.data()) << "the header block is copied";
  EXPECT_EQ(memcmp(image.header, packed.data(), c.headerBlock), 0);
  // origin is the address of picture row 0 and rowStep leads from one picture row to the next. At
  // 24 bits a width of 5 gives a stride of 16, so the bottom-up picture has its origin at bits +
  // 32 and a step of -16, and row 2 lands on bits + 0.
  if (topDown) {
    EXPECT_EQ(image.origin, image.bits);
    EXPECT_EQ(image.rowStep, image.stride);
  } else {
    EXPECT_EQ(image.origin, image.bits + (height - 1) * image.stride);
    EXPECT_EQ(image.rowStep, -image.stride);
  }

  const BYTE* block = static_cast<const BYTE*>(image.header);
  // The value of the header kind is also its size in bytes. Only the 40-byte header pushes its
  // colour table back for masks, to offset 52; in a V4 header the table starts at 108 whatever the
  // compression.
  const size_t tableOffset = (size_t)c.kind + (c.kind == kInfo && c.compression == BI_BITFIELDS ? 12 : 0);
  // Core colours have three bytes and the others four, so each kind has its own pointer and the
  // other one must stay null. Code that reads colours has to pick the pointer by header kind.
  if (c.kind == kCore) {
    EXPECT_EQ(image.colours, nullptr);
    EXPECT_EQ((const BYTE*)image.coreColours, c.bitCount <= 8 ? block + 12 : nullptr);
  } else {
    EXPECT_EQ(image.coreColours, nullptr);
    // Above 8 bits a table exists only if the header states a colour count, as in info24used2.
    // Without one the pointer is null instead of pointing at the pixels.
    const bool table = c.bitCount <= 8 || c.clrUsed != 0;
    EXPECT_EQ((const BYTE*)image.colours, table ? block + tableOffset : nullptr);
  }
  if (c.compression == BI_BITFIELDS) {
    // The 40-byte header is followed by its masks; the 108-byte one holds them at 40.
    ASSERT_EQ((const BYTE*)image.masks, block + 40);
    EXPECT_EQ(image.masks[0], c.masks[0]);
    EXPECT_EQ(image.masks[2], c.masks[2]);
  } else {
    EXPECT_EQ(image.masks, nullptr);
  }
  // A core header has no colour count field, so its count comes from the bits alone. Elsewhere a
  // stated count wins: info8used16 gives 16, info8 gives 1 << 8 = 256 and info24 gives 0.
  const LONG expectedUsed = c.kind == kCore ? (c.bitCount <= 8 ? 1 << c.bitCount : 0)
                                            : (c.clrUsed ? (LONG)c.clrUsed : c.bitCount <= 8 ? 1 << c.bitCount : 0);
  EXPECT_EQ(image.coloursUsed, expectedUsed);
  EXPECT_EQ(image.coloursImportant, expectedUsed);
}

// Gives both orientations of each format except the core ones, which exist bottom-up only: 24
// formats twice and 4 once make 52 tests.
std::vector<OrientedFormat> AllOrientedFormats() {
  std::vector<OrientedFormat> v;
  for (const FormatCase& f : kFormats) {
    v.push_back({f, false});
    if (f.kind != kCore) v.push_back({f, true});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Formats, AttachTest, ::testing::ValuesIn(AllOrientedFormats()),
                         [](const ::testing::TestParamInfo<OrientedFormat>& i) {
                           // Test names within a suite must be unique, so the orientation is added
                           // to the format name that both variants share.
                           return std::string(i.param.format.name) + (i.param.topDown ? "_topdown" : "_bottomup");
                         });

// In a 40-byte header the three masks count as three colours, as each is as large as a four-byte
// colour entry; that is how its block comes to 40 + 12. In a V4 header they are part of the
// header, so the count is 0.
TEST(HeaderBlock, ColourCountOfFollowsHeaderKind) {
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(8, 1, 1).Packed().data()), 256u);
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(8, 1, 1).ColoursUsed(16).Packed().data()), 16u);
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(24, 1, 1).Packed().data()), 0u);
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(16, 1, 1).Masks(0xF800, 0x7E0, 0x1F).Packed().data()), 3u);
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(16, 1, 1).Header(kV4).Masks(0xF800, 0x7E0, 0x1F).Packed().data()), 0u);
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(4, 1, 1).Header(kCore).Packed().data()), 16u);
  EXPECT_EQ(KDIB::ColourCountOf(PictureBuilder(24, 1, 1).Header(kCore).Packed().data()), 0u);
}

TEST(HeaderBlock, OtherSizesAndOverflowGiveZero) {
  std::vector<uint8_t> h = PictureBuilder(8, 1, 1).Packed();
  // A header size that is not 12, 40 or 108 makes the block size 0, so callers can take 0 as
  // unreadable.
  Put32(&h[0], 64);
  EXPECT_EQ(KDIB::HeaderBlockSize(h.data()), 0u);
  Put32(&h[0], 40);
  // Offset 32 is the colour count. 0x40000000 * 4 is exactly 2^32, which wraps to 0 in 32 bits and
  // would leave a believable block size of 40 if the overflow went unnoticed.
  Put32(&h[32], 0x40000000);  // 4 GiB of colour table
  EXPECT_EQ(KDIB::HeaderBlockSize(h.data()), 0u);
  // A huge count that still fits must not be refused here: 4 * 0x1FFFFFF0 + 40 is 0x7FFFFFE8. The
  // function reports what the header claims, so comparing it with the bytes at hand is up to the
  // caller.
  Put32(&h[32], 0x1FFFFFF0);
  EXPECT_EQ(KDIB::HeaderBlockSize(h.data()), 40u + 4u * 0x1FFFFFF0u);
}

class Attach : public HeapBalancedTest {};

struct StrideCase {
  int bitCount;
  int width;
  LONG stride;
};

// The stride is the row's bits rounded up to whole 32-bit words. 24 bits by 33 pixels is 792 bits
// or 99 bytes, padded to 100; 2 bits by 17 pixels is 34 bits, which needs a second word and gives
// 8.
TEST_F(Attach, RowsArePaddedToFourBytes) {
  const StrideCase cases[] = {{1, 1, 4}, {1, 32, 4}, {1, 33, 8}, {4, 9, 8}, {8, 5, 8}, {16, 3, 8},
                              {24, 33, 100}, {24, 1, 4}, {32, 3, 12}, {2, 17, 8}};
  for (const StrideCase& c : cases) {
    std::vector<uint8_t> p = PictureBuilder(c.bitCount, c.width, 2).Packed();
    KDIB dib;
    ASSERT_TRUE(dib.Attach(p.data(), p.data() + KDIB::HeaderBlockSize(p.data()), 0));
    EXPECT_EQ(dib.stride, c.stride) << c.bitCount << " bits, width " << c.width;
  }
}

// Two rows of 12 bytes need only 24, yet the stated 40 is kept. The rows count as in bounds
// because 24 fits into 40; the 16 bytes added below are the difference.
TEST_F(Attach, ImageSizeFieldWinsWhenSet) {
  std::vector<uint8_t> p = PictureBuilder(24, 3, 2).ImageSizeField(40).Packed();
  p.resize(p.size() + 16, 0xCC);
  KDIB dib;
  ASSERT_TRUE(dib.Attach(p.data(), p.data() + 40, 0));
  EXPECT_EQ(dib.imageSize, 40);
  EXPECT_TRUE(dib.RowsInBounds());
}

// A fresh image must be usable without Attach: it is 0 x 0 with null pointers, so even pixel (0,
// 0) is outside and reads as 0xFFFFFFFF.
TEST_F(Attach, NewImageState) {
  KImage image;
  EXPECT_EQ(image.format, DIB_1BPP);
  EXPECT_EQ(image.ownership, 0u);
  EXPECT_EQ(image.header, nullptr);
  EXPECT_EQ(image.bits, nullptr);
  EXPECT_EQ(image.bitmap, nullptr);
  EXPECT_EQ(image.planes, 1);
  EXPECT_EQ(image.bitCount, 1);
  EXPECT_EQ(image.colourDepth, 1);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.imageSize, 0);
  EXPECT_EQ(image.PixelAt(0, 0), 0xFFFFFFFFu);
}

class AttachFailure : public HeapBalancedTest {};

// A null header is refused before the image is touched: the old header copy keeps its address and
// the old pixels stay attached. 1064 is the header block of an 8-bit picture, 40 + 256 * 4.
TEST_F(AttachFailure, UnreadableHeaderChangesNothing) {
  std::vector<uint8_t> p = PictureBuilder(8, 2, 2).Packed();
  KImage image;
  ASSERT_TRUE(image.Attach(p.data(), p.data() + 1064, 0));
  void* header = image.header;
  EXPECT_FALSE(image.Attach(nullptr, p.data(), 0));
  EXPECT_EQ(image.header, header);
  EXPECT_EQ(image.bits, p.data() + 1064);
}

// Unlike a null header, an unknown bit count fails after the old contents have been replaced. The
// image then holds the new pixels beside the old format, so after a failed Attach the format says
// nothing about the pixels, and RowsInBounds has to be false to keep readers away.
TEST_F(AttachFailure, UnknownBitCountKeepsFormatAndGivesNoAccess) {
  for (int bitCount : {0, 3, 5, 12, 33}) {
    std::vector<uint8_t> good = PictureBuilder(24, 2, 3).Packed();
    std::vector<uint8_t> bad = PictureBuilder(bitCount, 2, 3).Packed();
    KImage image;
    ASSERT_TRUE(image.Attach(good.data(), good.data() + 40, 0));
    EXPECT_FALSE(image.Attach(bad.data(), bad.data() + 40, 0)) << bitCount;
    EXPECT_EQ(image.format, DIB_24RGB888) << "format keeps its previous value";
    EXPECT_EQ(image.bits, bad.data() + 40);
    // The rows are not those of the old format: no access reads them as 24-bit rows.
    EXPECT_FALSE(image.RowsInBounds());
    EXPECT_EQ(image.PixelAt(1, 1), 0xFFFFFFFFu);
    EXPECT_FALSE(image.SetPixelAt(0, 0, 0));
    EXPECT_FALSE(image.ApplyFilter(*SmoothingFilters[0]));
  }
}

TEST_F(AttachFailure, OtherHeaderSizeHoldsNoPixels) {
  for (DWORD size : {0u, 16u, 52u, 56u, 64u, 124u}) {
    std::vector<uint8_t> p = PictureBuilder(8, 2, 2).Packed();
    Put32(&p[0], size);
    KImage image;
    // Attach takes over a handed-over block even when it returns false. The caller must not free
    // it afterwards, and the heap balance of the fixture fails if Attach forgets to. The 8 bytes
    // are two rows of stride 4.
    void* handedOver = tbxtest::HeapCopy(p.data() + 1064, 8);
    EXPECT_FALSE(image.Attach(p.data(), handedOver, KDIB::HandOverBits)) << size;
    EXPECT_EQ(image.bits, nullptr);
  }
}

TEST_F(AttachFailure, BitFieldsAtOtherPixelWidthsAreRefused) {
  // At 1 to 8 bits the colour table has no room for masks before it; at 24 bits the
  // masks describe no pixel. Neither header is a DIB.
  for (int bitCount : {1, 4, 8, 24}) {
    std::vector<uint8_t> p = PictureBuilder(bitCount, 4, 2).Masks(0xFF0000, 0xFF00, 0xFF).Packed();
    KImage image;
    EXPECT_FALSE(image.Attach(p.data(), p.data() + KDIB::HeaderBlockSize(p.data()), 0)) << bitCount;
    EXPECT_EQ(image.colours, nullptr);
    EXPECT_EQ(image.masks, nullptr);
    EXPECT_EQ(image.PixelAt(0, 0), 0xFFFFFFFFu);
  }
}

TEST_F(AttachFailure, HandedOverBlocksAreFreedOrOwned) {
  PictureBuilder b(8, 3, 3);
  std::vector<uint8_t> p = b.Packed();
  void* header = tbxtest::HeapCopy(p.data(), b.HeaderBytes());
  void* pixels = tbxtest::HeapCopy(p.data() + b.HeaderBytes(), b.PixelBytes());
  {
    KImage image;
    ASSERT_TRUE(image.Attach(header, pixels, KDIB::HandOverHeader | KDIB::HandOverBits));
    // The header is copied even when it is handed over, and the given block is freed, so the
    // caller's pointer is dead after this call.
    EXPECT_NE(image.header, header);
    EXPECT_EQ(image.ownership, (DWORD)(KDIB::OwnsHeader | KDIB::OwnsBits));
    // Attaching again releases the previous contents.
    void* pixels2 = tbxtest::HeapCopy(p.data() + b.HeaderBytes(), b.PixelBytes());
    // The header here lies in a vector, not in a heap block of its own, so only the pixels may be
    // handed over.
    ASSERT_TRUE(image.Attach(p.data(), pixels2, KDIB::HandOverBits));
  }
  // The fixture checks that every block has gone back to the heap.
}

// The pointers passed in are the very blocks that a new Attach releases. Freeing the old contents
// first would leave it copying from freed memory, and freeing the old pixels at all would lose the
// ones being attached.
TEST_F(AttachFailure, OwnBlocksMayBePassedInAgain) {
  PictureBuilder b(8, 3, 3);
  std::vector<uint8_t> p = b.Packed();
  KImage image;
  ASSERT_TRUE(image.Attach(tbxtest::HeapCopy(p.data(), b.HeaderBytes()),
                           tbxtest::HeapCopy(p.data() + b.HeaderBytes(), b.PixelBytes()),
                           KDIB::HandOverHeader | KDIB::HandOverBits));
  // Its own header and pixels, handed over again: copied before anything is freed.
  ASSERT_TRUE(image.Attach(image.header, image.bits, KDIB::HandOverHeader | KDIB::HandOverBits));
  EXPECT_EQ(memcmp(image.header, p.data(), b.HeaderBytes()), 0);
  EXPECT_EQ(memcmp(image.bits, p.data() + b.HeaderBytes(), b.PixelBytes()), 0);
  // This time the header is passed without being handed over. The image still owns the old block,
  // so it must be read before it is released, and released exactly once.
  ASSERT_TRUE(image.Attach(image.header, image.bits, KDIB::HandOverBits));
  // The picture is bottom-up and three rows high, so row 2 is the first stored row and begins at
  // the first pixel byte.
  EXPECT_EQ(image.PixelAt(0, 2), p[b.HeaderBytes()]);
}

TEST_F(AttachFailure, UnderstatedPixelArrayGivesNoAccess) {
  // Three rows of 12 bytes, but the header claims 24 bytes of pixels.
  std::vector<uint8_t> p = PictureBuilder(24, 3, 3).ImageSizeField(24).Packed();
  // A separate buffer of exactly the 24 claimed bytes lets a memory checker see any read beyond
  // them, which would go unnoticed inside the larger packed block.
  std::vector<uint8_t> held(p.begin() + 40, p.begin() + 64);
  KImage image;
  ASSERT_TRUE(image.Attach(p.data(), held.data(), 0));
  EXPECT_EQ(image.imageSize, 24);
  EXPECT_FALSE(image.RowsInBounds());
  EXPECT_EQ(image.PixelAt(0, 0), 0xFFFFFFFFu);
  // Row 1 lies at bytes 12 to 23 and would fit, but access is refused for the picture as a whole:
  // 3 * 12 = 36 bytes are needed and 24 are claimed.
  EXPECT_EQ(image.PixelAt(0, 1), 0xFFFFFFFFu);
  EXPECT_FALSE(image.SetPixelAt(0, 1, 0));
  EXPECT_FALSE(image.ApplyFilter(*SmoothingFilters[0]));
}

// Attach accepts such a header and records a depth of bit count times planes, 0 or 16 here. A true
// result from Attach is therefore no promise that the pixels can be read; RowsInBounds decides
// that.
TEST_F(AttachFailure, PlanesOtherThanOneGiveNoAccess) {
  for (int planes : {0, 2}) {
    std::vector<uint8_t> p = PictureBuilder(8, 4, 4).Planes(planes).Packed();
    p.resize(p.size() + 64, 0xCC);
    KImage image;
    ASSERT_TRUE(image.Attach(p.data(), p.data() + 1064, 0));
    EXPECT_EQ(image.colourDepth, 8 * planes);
    EXPECT_FALSE(image.RowsInBounds());
    EXPECT_EQ(image.PixelAt(0, 3), 0xFFFFFFFFu);
    EXPECT_FALSE(image.ApplyFilter(*SmoothingFilters[0]));
  }
}

TEST_F(Attach, NegativeWidthGivesNoAccess) {
  std::vector<uint8_t> p = PictureBuilder(8, 4, 4).ImageSizeField(16).Packed();
  // Offset 4 is the width. Attach itself accepts the negative value, so the checks before pixel
  // access have to catch it.
  Put32(&p[4], (uint32_t)-4);
  std::vector<uint8_t> pixels(16, 0xCC);
  KImage image;
  ASSERT_TRUE(image.Attach(p.data(), pixels.data(), 0));
  EXPECT_FALSE(image.RowsInBounds());
  EXPECT_EQ(image.PixelAt(0, 0), 0xFFFFFFFFu);
  // The result is left unchecked on purpose of the next line: what counts is that no pixel byte
  // changes.
  image.ApplyFilter(*SmoothingFilters[0]);
  EXPECT_EQ(pixels, std::vector<uint8_t>(16, 0xCC));
}

// The height reads as 10 in both directions, though a top-down header stores it negated. One pixel
// of 8 bits makes a stride of 4, so the last stored row starts at byte 36, and the two
// orientations must swap the marked rows.
TEST_F(Attach, HeightOfTenBothWays) {
  std::vector<uint8_t> pixels(4 * 10, 0);
  pixels[0] = 0x11;        // first stored row
  pixels[4 * 9] = 0x99;    // last stored row
  for (bool topDown : {true, false}) {
    std::vector<uint8_t> h = PictureBuilder(8, 1, 10).TopDown(topDown).Packed();
    KDIB dib;
    ASSERT_TRUE(dib.Attach(h.data(), pixels.data(), 0));
    EXPECT_EQ(dib.height, 10);
    EXPECT_EQ(dib.PixelAt(0, 0), topDown ? 0x11u : 0x99u);
    EXPECT_EQ(dib.PixelAt(0, 9), topDown ? 0x99u : 0x11u);
  }
}

// Pixel access: every format with access, set and read back at every position, with
// the neighbours in the same byte left alone and the bounds refused.
struct AccessCase {
  const char* name;
  int bitCount;
  uint32_t masks[3];
  // The bits of a written value that survive. SetPixelAt cuts the value to the pixel's width
  // instead of refusing it. At 16 bits all of 0xFFFF is kept, even the top bit that RGB555 has no
  // colour for.
  DWORD valueMask;
};

class PixelAccessTest : public HeapBalancedParamTest<AccessCase> {};
class PixelAccess : public HeapBalancedTest {};

TEST_P(PixelAccessTest, SetThenReadEveryPixel) {
  const AccessCase& c = GetParam();
  for (bool topDown : {false, true}) {
    // 11 pixels end in the middle of a byte at 1, 2 and 4 bits, and leave padding in each format
    // below 32 bits.
    PictureBuilder b(c.bitCount, 11, 3);
    b.TopDown(topDown);
    if (c.masks[0]) b.Masks(c.masks[0], c.masks[1], c.masks[2]);
    std::vector<uint8_t> p = b.Packed();
    std::vector<uint8_t> pixels(b.PixelBytes(), 0xCC);
    KDIB dib;
    ASSERT_TRUE(dib.Attach(p.data(), pixels.data(), 0));
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 rng(c.bitCount);
    std::vector<DWORD> expected(11 * 3);
    for (LONG y = 0; y < 3; ++y) {
      for (LONG x = 0; x < 11; ++x) {
        DWORD v = rng();
        ASSERT_TRUE(dib.SetPixelAt(x, y, v));
        expected[y * 11 + x] = v & c.valueMask;
      }
    }
    // Reading starts only after all pixels are written; a write that spoils a neighbour would pass
    // if each pixel were read back at once.
    for (LONG y = 0; y < 3; ++y) {
      for (LONG x = 0; x < 11; ++x) EXPECT_EQ(dib.PixelAt(x, y), expected[y * 11 + x]) << x << "," << y;
    }
    // The padding after each row is untouched.
    const size_t used = (11 * (size_t)c.bitCount + 7) / 8;
    for (int row = 0; row < 3; ++row) {
      for (size_t i = used; i < (size_t)b.Stride(); ++i) {
        EXPECT_EQ(pixels[row * b.Stride() + i], 0xCC) << "padding of stored row " << row;
      }
    }
    // Besides the positions just past each edge, the extreme values show that the bounds are
    // tested before an offset is computed, as 0x7FFFFFFF times the pixel size would overflow.
    const LONG outside[][2] = {{-1, 0}, {11, 0}, {0, 3}, {0, -1}, {0x7FFFFFFF, 0}, {0, (LONG)0x80000000}};
    std::vector<uint8_t> before = pixels;
    for (const auto& xy : outside) {
      EXPECT_EQ(dib.PixelAt(xy[0], xy[1]), 0xFFFFFFFFu);
      EXPECT_FALSE(dib.SetPixelAt(xy[0], xy[1], 0));
    }
    EXPECT_EQ(pixels, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PixelAccessTest,
                         ::testing::Values(AccessCase{"bpp1", 1, {}, 0x1}, AccessCase{"bpp2", 2, {}, 0x3},
                                           AccessCase{"bpp4", 4, {}, 0xF}, AccessCase{"bpp8", 8, {}, 0xFF},
                                           AccessCase{"rgb555", 16, {}, 0xFFFF},
                                           AccessCase{"rgb565", 16, {0xF800, 0x7E0, 0x1F}, 0xFFFF},
                                           AccessCase{"rgb24", 24, {}, 0xFFFFFF},
                                           AccessCase{"rgb32", 32, {}, 0xFFFFFFFF}),
                         [](const ::testing::TestParamInfo<AccessCase>& i) { return std::string(i.param.name); });

TEST_F(PixelAccess, SubBytePixelsSitMostSignificantFirst) {
  std::vector<uint8_t> h = PictureBuilder(1, 16, 1).Packed();
  std::vector<uint8_t> pixels = {0x00, 0xFF, 0x00, 0x00};
  KDIB dib;
  ASSERT_TRUE(dib.Attach(h.data(), pixels.data(), 0));
  // Pixel 9 is in byte 9 / 8 = 1 at bit 7 - 9 % 8 = 6, so clearing it turns 0xFF into 0xFF - 0x40
  // = 0xBF.
  ASSERT_TRUE(dib.SetPixelAt(9, 0, 0));
  EXPECT_EQ(pixels[1], 0xBF) << "bit 6 of byte 1 holds pixel 9";
  ASSERT_TRUE(dib.SetPixelAt(0, 0, 1));
  EXPECT_EQ(pixels[0], 0x80);

  std::vector<uint8_t> h4 = PictureBuilder(4, 2, 1).Packed();
  std::vector<uint8_t> p4 = {0xA5, 0, 0, 0};
  ASSERT_TRUE(dib.Attach(h4.data(), p4.data(), 0));
  EXPECT_EQ(dib.PixelAt(0, 0), 0xAu);
  EXPECT_EQ(dib.PixelAt(1, 0), 0x5u);

  std::vector<uint8_t> h2 = PictureBuilder(2, 4, 1).Packed();
  std::vector<uint8_t> p2 = {0x1B, 0, 0, 0};  // 00 01 10 11
  ASSERT_TRUE(dib.Attach(h2.data(), p2.data(), 0));
  EXPECT_EQ(dib.PixelAt(0, 0), 0u);
  EXPECT_EQ(dib.PixelAt(3, 0), 3u);
}

// The three parts share one buffer and depend on their order: the 8-bit write sets byte 0, the
// 16-bit write sets bytes 0 and 1, and the 24-bit read then finds FF FF 00, which is 0x00FFFF.
TEST_F(PixelAccess, WritesOnlyThePixelWidth) {
  std::vector<uint8_t> h8 = PictureBuilder(8, 1, 1).Packed();
  std::vector<uint8_t> p(4, 0);
  KDIB dib;
  ASSERT_TRUE(dib.Attach(h8.data(), p.data(), 0));
  ASSERT_TRUE(dib.SetPixelAt(0, 0, 0xFFFFFF));
  EXPECT_EQ(p, (std::vector<uint8_t>{0xFF, 0, 0, 0}));
  std::vector<uint8_t> h16 = PictureBuilder(16, 1, 1).Masks(0xF800, 0x7E0, 0x1F).Packed();
  ASSERT_TRUE(dib.Attach(h16.data(), p.data(), 0));
  ASSERT_TRUE(dib.SetPixelAt(0, 0, 0xFFFFFF));
  EXPECT_EQ(p, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(dib.PixelAt(0, 0), 0xFFFFu);
  std::vector<uint8_t> h24 = PictureBuilder(24, 1, 1).Packed();
  ASSERT_TRUE(dib.Attach(h24.data(), p.data(), 0));
  EXPECT_EQ(dib.PixelAt(0, 0), 0xFFFFu) << "blue in the low byte";
}

TEST_F(PixelAccess, FormatsWithoutAccess) {
  // By index these are info4rle, info8rle, info16bf444 and info32bf565: run-length data has no
  // fixed pixel positions, and the other two have masks that match no fixed layout. Attach still
  // succeeds for each.
  const FormatCase* none[] = {&kFormats[3], &kFormats[6], &kFormats[10], &kFormats[16]};
  for (const FormatCase* c : none) {
    PictureBuilder b = Build(*c, 4, 4, false);
    std::vector<uint8_t> p = b.Packed();
    KImage image;
    ASSERT_TRUE(image.Attach(p.data(), p.data() + b.HeaderBytes(), 0)) << c->name;
    EXPECT_EQ(image.PixelAt(0, 0), 0xFFFFFFFFu) << c->name;
    EXPECT_FALSE(image.SetPixelAt(0, 0, 0)) << c->name;
  }
}

class MaskFill : public HeapBalancedTest {};

TEST_F(MaskFill, FillsWhereMaskReadsZero) {
  // 4x3 24-bit picture, 3x2 1-bit mask (top-down) smaller than the picture.
  std::vector<uint8_t> ph = PictureBuilder(24, 4, 3).Packed();
  std::vector<uint8_t> pixels(16 * 3, 0x10);
  KImage image;
  ASSERT_TRUE(image.Attach(ph.data(), pixels.data(), 0));
  std::vector<uint8_t> mh = PictureBuilder(1, 3, 2).TopDown().Packed();
  std::vector<uint8_t> mask = {0xA0, 0, 0, 0, /* row 1 */ 0x40, 0, 0, 0};  // 1 0 1 / 0 1 0
  KDIB maskImage;
  ASSERT_TRUE(maskImage.Attach(mh.data(), mask.data(), 0));
  // Picture and mask are matched by coordinates, not by stored rows: the picture is bottom-up and
  // the mask top-down.
  image.FillWhereMaskIsZero(maskImage, 0xFFFFFF);
  const DWORD filled = 0xFFFFFF, kept = 0x101010;
  // Column 3 and row 2 lie outside the mask and keep their pixels. This agrees with PixelAt, which
  // gives 0xFFFFFFFF outside an image, and that is not zero.
  const DWORD expected[3][4] = {{kept, filled, kept, kept}, {filled, kept, filled, kept}, {kept, kept, kept, kept}};
  for (LONG y = 0; y < 3; ++y) {
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(image.PixelAt(x, y), expected[y][x]) << x << "," << y;
  }
}

TEST_F(MaskFill, MaskWithoutPixelAccessChangesNothing) {
  std::vector<uint8_t> ph = PictureBuilder(8, 4, 4).Packed();
  std::vector<uint8_t> pixels(16, 0x10);
  KImage image;
  ASSERT_TRUE(image.Attach(ph.data(), pixels.data(), 0));
  PictureBuilder mb(8, 4, 4);
  mb.Compression(BI_RLE8).ImageSizeField(4);
  std::vector<uint8_t> mh = mb.Packed();
  // Taken as plain pixels these bytes would be mostly zero and cause filling, so an unchanged
  // picture shows that the compressed mask was not read as pixels.
  std::vector<uint8_t> rle = {0, 0, 0, 1};
  KDIB mask;
  ASSERT_TRUE(mask.Attach(mh.data(), rle.data(), 0));
  EXPECT_EQ(mask.format, DIB_8BPPRLE);
  image.FillWhereMaskIsZero(mask, 0xFF);
  EXPECT_EQ(pixels, std::vector<uint8_t>(16, 0x10));
}

}  // namespace

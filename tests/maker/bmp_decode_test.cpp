// BMP files to packed DIBs: header rewriting, colour tables, refusals of files that
// lie about their sizes, the real corpus with its manifest, and truncated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "dib_check.h"

namespace {

using dwtest::Bytes;
using dwtest::Cat;
using dwtest::Decode;
using dwtest::Inspect;
using dwtest::Le32;
using dwtest::Put16;
using dwtest::Put32;

// An info header of `size` bytes (at least 16) with the fields of the 40-byte form.
Bytes InfoHeader(uint32_t size, int32_t width, int32_t height, uint32_t bitCount, uint32_t compression = 0,
                 uint32_t imageSize = 0, uint32_t coloursUsed = 0) {
  // Bytes past the 40-byte form stay 0, so callers that need masks in a longer header write them
  // afterwards.
  Bytes h(size, 0);
  Put32(h, 0, size);
  Put32(h, 4, uint32_t(width));
  Put32(h, 8, uint32_t(height));
  Put16(h, 12, 1);
  Put16(h, 14, bitCount);
  // The 16-byte form ends after the bit count; writing the later fields would run past the end of
  // h.
  if (size >= 40) {
    Put32(h, 16, compression);
    Put32(h, 20, imageSize);
    // A nonzero resolution makes a rewritten header that loses these fields fail the comparisons
    // of bytes 4 to 39.
    Put32(h, 24, 2835);
    Put32(h, 28, 2835);
    Put32(h, 32, coloursUsed);
  }
  return h;
}

Bytes CoreHeader(uint32_t width, uint32_t height, uint32_t bitCount) {
  Bytes h(12, 0);
  Put32(h, 0, 12);
  // The core form stores width and height as 16-bit words, unlike the 32-bit fields of the info
  // header, and so has no room for a compression or a size field.
  Put16(h, 4, width);
  Put16(h, 6, height);
  Put16(h, 8, 1);
  Put16(h, 10, bitCount);
  return h;
}

Bytes Words(std::initializer_list<uint32_t> values) {
  // Sized up front because Put32 writes into existing bytes; used for masks, which lie in the file
  // as consecutive dwords.
  Bytes b(values.size() * 4);
  size_t at = 0;
  for (uint32_t v : values) Put32(b, (at++) * 4, v);
  return b;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // Steps of 7 modulo 256 run through 256 different values before repeating, so data shifted by a
  // few bytes does not compare equal. Pattern(4, 0x30) is 30 37 3E 45. Different seeds tell table
  // and pixels apart.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// A BMP file: file header, header, what lies between header and pixels, pixels.
// The pixel offset points right after `between`, moved by offsetShift.
Bytes Bmp(const Bytes& header, const Bytes& between, const Bytes& pixels, int64_t offsetShift = 0) {
  Bytes file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  const Bytes body = Cat({header, between, pixels});
  Put32(file, 2, uint32_t(14 + body.size()));
  // Added as 64-bit signed values so that a negative shift works. With a 40-byte header and a
  // 1024-byte table the offset is 1078; a shift of -1044 makes it 34, inside the header, which
  // ends at 54.
  Put32(file, 10, uint32_t(int64_t(14 + header.size() + between.size()) + offsetShift));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Up to count bytes from `from` (fewer where b ends first).
Bytes Slice(const Bytes& b, size_t from, size_t count) {
  // The start is clamped first, so the subtraction below cannot wrap. A start beyond the end gives
  // an empty result, and an oversized count means the rest of the bytes.
  from = std::min(from, b.size());
  count = std::min(count, b.size() - from);
  return Bytes(b.begin() + long(from), b.begin() + long(from + count));
}

// The decoded DIB; fails the test when refused or when its sizes do not add up
// exactly to the block.
Bytes Accepted(const Bytes& file) {
  Bytes dib;
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. After a refusal the checks below still run on whatever is in dib.
  EXPECT_TRUE(Decode(file, &dib));
  const dwtest::DibView v = Inspect(dib);
  EXPECT_TRUE(v.fits) << v.why;
  // Requires header block plus pixel array to fill the delivered block exactly, so surplus bytes
  // at the end fail as well as missing ones.
  EXPECT_EQ(v.End(), dib.size());
  return dib;
}

TEST(BmpDecode, StoredHeaderKindsAreDeliveredAsStored) {
  const Bytes table4 = Pattern(16 * 4, 1), pixels4 = Pattern(8, 9);  // 4 bits, 5 x 2
  const Bytes tableCore = Pattern(256 * 3, 3), pixels8 = Pattern(8, 5);
  // None of these needs a rewrite: 40-byte headers with and without masks, a 108-byte header
  // without bit fields, and a core header. The last entry has a 24-bit picture with two palette
  // entries, which its pixels don't use but which must be delivered too.
  const Bytes files[] = {
      Bmp(InfoHeader(40, 5, 2, 4), table4, pixels4),
      Bmp(InfoHeader(108, 5, -2, 4), table4, pixels4),
      Bmp(CoreHeader(3, 2, 8), tableCore, pixels8),
      Bmp(InfoHeader(40, 2, 2, 16, 3), Words({0xF800, 0x07E0, 0x001F}), Pattern(8, 2)),
      Bmp(InfoHeader(40, 3, 1, 24, 0, 0, 2), Pattern(8, 4), Pattern(12, 6)),  // optional palette
  };
  for (const Bytes& file : files) {
    SCOPED_TRACE(testing::Message() << "header " << Le32(&file[14]) << ", bits " << dwtest::Le16(&file[28]));
    // The expected DIB is the file without its 14-byte file header, since no gap lies between
    // table and pixels in these files.
    EXPECT_EQ(Accepted(file), Slice(file, 14, file.size() - 14));
  }
}

TEST(BmpDecode, V4HeaderWithBitFieldsBecomesFortyBytesWithMasksAfterIt) {
  Bytes header = InfoHeader(108, 2, 2, 16, 3);
  // Masks of a 108-byte header lie inside it at 40, the very offset where a 40-byte header has
  // them behind it. The alpha mask and what follows are dropped, so the pixels move up to offset
  // 52.
  Put32(header, 40, 0xF800);
  Put32(header, 44, 0x07E0);
  Put32(header, 48, 0x001F);
  Put32(header, 52, 0x0000);  // alpha
  Put32(header, 56, 0x73524742);
  const Bytes pixels = Pattern(8, 0x40);
  const Bytes file = Bmp(header, {}, pixels);
  const Bytes dib = Accepted(file);
  ASSERT_EQ(dib.size(), 40u + 12 + 8);
  EXPECT_EQ(Le32(&dib[0]), 40u);
  // The size field at 0 changes from 108 to 40; the other fields of the 40-byte form must be
  // carried over unchanged.
  EXPECT_EQ(Slice(dib, 4, 36), Slice(header, 4, 36));
  EXPECT_EQ(Slice(dib, 40, 12), Words({0xF800, 0x07E0, 0x001F}));
  EXPECT_EQ(Slice(dib, 52, 8), pixels);
}

TEST(BmpDecode, AlphaBitFieldsBecomeBitFields) {
  // Four masks after the header in the file, then an optional palette of two entries.
  const Bytes pixels = Pattern(8, 0x11), table = Pattern(8, 0x60);
  // The file has 40 + 16 + 8 bytes before the pixels, but the DIB 40 + 12 + 8: the fourth mask is
  // left out, and the table moves up from 56 to 52. Taking 12 mask bytes from the file would read
  // the alpha mask as the first palette entry.
  const Bytes dib = Accepted(Bmp(InfoHeader(40, 2, 1, 32, 6, 0, 2),
                                 Cat({Words({0xFF0000, 0xFF00, 0xFF, 0xFF000000}), table}), pixels));
  ASSERT_EQ(dib.size(), 40u + 12 + 8 + 8);
  // Compression 6 has to become 3 along with the dropped mask, or a reader of the DIB would look
  // for four masks.
  EXPECT_EQ(Le32(&dib[16]), 3u);
  EXPECT_EQ(Slice(dib, 40, 12), Words({0xFF0000, 0xFF00, 0xFF}));
  EXPECT_EQ(Slice(dib, 52, 8), table);
  EXPECT_EQ(Slice(dib, 60, 8), pixels);
}

TEST(BmpDecode, Os2ShortHeaderBecomesFortyBytes) {
  const Bytes table = Pattern(16 * 4, 7), pixels = Pattern(4, 1);  // 4 bits, 3 x 1
  const Bytes dib = Accepted(Bmp(InfoHeader(16, 3, 1, 4), table, pixels));
  ASSERT_EQ(dib.size(), 40u + 64 + 4);
  EXPECT_EQ(Slice(dib, 0, 16), Slice(InfoHeader(40, 3, 1, 4), 0, 16));
  // The short header stores nothing beyond its 16 bytes, so the fields added to reach 40 must be
  // 0, not bytes of the colour table that follows in the file.
  EXPECT_EQ(Slice(dib, 16, 24), Bytes(24, 0));
  EXPECT_EQ(Slice(dib, 40, 64), table);
  EXPECT_EQ(Slice(dib, 104, 4), pixels);
}

TEST(BmpDecode, ImpliedColourTableStoredShortIsCompletedWithZeros) {
  // A core header always has 2^bits entries; this file stores 3 of 256.
  const Bytes table = Pattern(9, 0x20), pixels = Pattern(4, 0x70);
  const Bytes dib = Accepted(Bmp(CoreHeader(2, 1, 8), table, pixels));
  // The DIB has room for 256 entries of 3 bytes, 768 in total, although the file stores 9 bytes.
  // The missing 759 are zeros, so a pixel index of 3 or more finds black and the pixels start at
  // 12 + 768 = 780.
  ASSERT_EQ(dib.size(), 12u + 768 + 4);
  EXPECT_EQ(Slice(dib, 12, 9), table);
  EXPECT_EQ(Slice(dib, 21, 759), Bytes(759, 0));
  EXPECT_EQ(Slice(dib, 780, 4), pixels);

  // The same for an info header with colours-used 0, and one that stores none at all.
  const Bytes info = Accepted(Bmp(InfoHeader(40, 2, 1, 1), Pattern(4, 0x30), pixels));
  ASSERT_EQ(info.size(), 40u + 8 + 4);
  EXPECT_EQ(Slice(info, 40, 4), Pattern(4, 0x30));
  EXPECT_EQ(Slice(info, 44, 4), Bytes(4, 0));
  const Bytes none = Accepted(Bmp(InfoHeader(40, 2, 1, 1), {}, pixels));
  EXPECT_EQ(Slice(none, 40, 8), Bytes(8, 0));
}

TEST(BmpDecode, ColourCountAboveTheBitDepthIsCut) {
  const Bytes table = Pattern(20 * 4, 2), pixels = Pattern(4, 3);  // 4 bits, 20 entries stored
  const Bytes dib = Accepted(Bmp(InfoHeader(40, 2, 1, 4, 0, 0, 20), table, pixels));
  // 16 entries are the limit at 4 bits, so the last four stored ones, 16 bytes, are left out. The
  // pixels then follow at 104, which is right only if colours-used is lowered to 16 as well.
  ASSERT_EQ(dib.size(), 40u + 64 + 4);
  EXPECT_EQ(Le32(&dib[32]), 16u);
  EXPECT_EQ(Slice(dib, 40, 64), Slice(table, 0, 64));
  EXPECT_EQ(Slice(dib, 104, 4), pixels);
}

TEST(BmpDecode, BytesBeforeThePixelOffsetAreDropped) {
  const Bytes table = Pattern(8, 1), pixels = Pattern(4, 2);
  // Ten filler bytes lie between table and pixels. A packed DIB has no pixel offset, so its pixels
  // must follow the table directly; keeping the gap would shift the picture.
  const Bytes dib = Accepted(Bmp(InfoHeader(40, 2, 1, 1), Cat({table, Bytes(10, 0xEE)}), pixels));
  EXPECT_EQ(dib, Cat({InfoHeader(40, 2, 1, 1), table, pixels}));
}

TEST(BmpDecode, RunLengthDataIsCopiedAndAMissingSizeFilledIn) {
  const Bytes table = Pattern(8, 1);
  const Bytes rle = {0x02, 0x01, 0x00, 0x00, 0x00, 0x01};  // two pixels of colour 1, end of line, end
  const Bytes withSize = Accepted(Bmp(InfoHeader(40, 2, 1, 8, 1, 6, 2), table, rle));
  EXPECT_EQ(Slice(withSize, 48, 6), rle);
  // With a size of 0 the length can't be computed from the rows, which would be 4 bytes here. It
  // is taken as what the file holds from the pixel offset to its end, 6 bytes, and stored in the
  // header for later readers.
  const Bytes dib = Accepted(Bmp(InfoHeader(40, 2, 1, 8, 1, 0, 2), table, rle));
  ASSERT_EQ(dib.size(), 40u + 8 + 6);
  EXPECT_EQ(Le32(&dib[20]), 6u);
  EXPECT_EQ(Slice(dib, 48, 6), rle);
}

TEST(BmpDecode, ImageSizeLargerThanTheRowsIsKept) {
  // One 24-bit pixel makes a row of 4 bytes, but the size field says 8 and the file holds 8, so
  // the extra 4 bytes are delivered too.
  const Bytes dib = Accepted(Bmp(InfoHeader(40, 1, 1, 24, 0, 8), {}, Pattern(8, 1)));
  EXPECT_EQ(Slice(dib, 40, 8), Pattern(8, 1));
}

TEST(BmpDecode, LargestDimensionsAreAccepted) {
  // At 1 bit, 32768 pixels are 4096 bytes in one row; the picture below has 32768 rows of 4 bytes,
  // stored top-down. One pixel more in either direction is refused in the next test, so the two
  // tests together fix the limit.
  Accepted(Bmp(InfoHeader(40, 32768, 1, 1), Bytes(8, 0), Bytes(4096, 0)));
  Accepted(Bmp(InfoHeader(40, 1, -32768, 1), Bytes(8, 0), Bytes(4 * 32768, 0)));
}

struct Refusal {
  const char* name;
  Bytes file;
};

TEST(BmpDecode, FilesThatLieAboutTheirSizesOrFormatAreRefused) {
  const Bytes pal8 = Pattern(256 * 4, 1);
  const Bytes rows8 = Pattern(8, 2);  // 4 x 2 at 8 bits
  const Bytes masks565 = Words({0xF800, 0x07E0, 0x001F});
  // In the 64-byte header compression 3 and 4 mean Huffman and RLE24, whereas in the info headers
  // the same numbers stand for bit fields and an embedded JPEG. The header size has to be looked
  // at before the compression value.
  Bytes os2Huffman = InfoHeader(64, 4, 2, 1, 3);
  Bytes os2Rle24 = InfoHeader(64, 4, 2, 24, 4);
  Bytes notBm = Bmp(InfoHeader(40, 4, 2, 8), pal8, rows8);
  notBm[1] = 'A';
  Bytes twoPlanes = Bmp(InfoHeader(40, 4, 2, 8), pal8, rows8);
  // The planes field is at 12 in the info header, which itself starts after the 14-byte file
  // header.
  Put16(twoPlanes, 14 + 12, 2);
  Bytes headerBeyondFile = Bmp(InfoHeader(40, 4, 2, 8), {}, {});
  // Leaves 39 of the 40 bytes that the header claims to have.
  headerBeyondFile.resize(14 + 39);
  // Many cases miss by the smallest step: 7 of 8 pixel bytes, 199 of 200 table entries, or a pixel
  // offset of 1087 in a file of 1086 bytes. The overlapping masks share bit 0x0800. Two would pass
  // after 32-bit wrapping: 0x40000001 table entries of 4 bytes come to 4 bytes, and 32768 by 32768
  // pixels at 32 bits come to 2^32, which wraps to 0.
  const Refusal cases[] = {
      {"not BM", notBm},
      {"header size 66", Bmp(InfoHeader(66, 4, 2, 8), pal8, rows8)},
      {"header beyond the file", headerBeyondFile},
      {"two planes", twoPlanes},
      {"bit count 0", Bmp(InfoHeader(40, 4, 2, 0), {}, rows8)},
      {"bit count 3", Bmp(InfoHeader(40, 4, 2, 3), pal8, rows8)},
      {"bit count 64", Bmp(InfoHeader(40, 1, 2, 64), {}, Pattern(16, 0))},
      {"width 0", Bmp(InfoHeader(40, 0, 2, 8), pal8, rows8)},
      {"width -4", Bmp(InfoHeader(40, -4, 2, 8), pal8, rows8)},
      {"height 0", Bmp(InfoHeader(40, 4, 0, 8), pal8, rows8)},
      {"width 32769", Bmp(InfoHeader(40, 32769, 1, 1), Bytes(8, 0), Bytes(4100, 0))},
      {"height 32769", Bmp(InfoHeader(40, 1, 32769, 1), Bytes(8, 0), Bytes(4 * 32769, 0))},
      {"height -32769", Bmp(InfoHeader(40, 1, -32769, 1), Bytes(8, 0), Bytes(4 * 32769, 0))},
      {"compression 7", Bmp(InfoHeader(40, 4, 2, 8, 7), pal8, rows8)},
      {"RLE8 at 4 bits", Bmp(InfoHeader(40, 4, 2, 4, 1, 8), Pattern(64, 0), rows8)},
      {"RLE4 at 8 bits", Bmp(InfoHeader(40, 4, 2, 8, 2, 8), pal8, rows8)},
      {"top-down RLE8", Bmp(InfoHeader(40, 4, -2, 8, 1, 8), pal8, rows8)},
      {"RLE8 without data", Bmp(InfoHeader(40, 4, 2, 8, 1, 0), pal8, {})},
      {"RLE8 size beyond the file", Bmp(InfoHeader(40, 4, 2, 8, 1, 9), pal8, rows8)},
      {"bit fields at 24 bits", Bmp(InfoHeader(40, 1, 2, 24, 3), masks565, rows8)},
      {"zero mask", Bmp(InfoHeader(40, 2, 2, 16, 3), Words({0xFF00, 0x00FF, 0}), rows8)},
      {"overlapping masks", Bmp(InfoHeader(40, 2, 2, 16, 3), Words({0xF800, 0x0FE0, 0x001F}), rows8)},
      {"mask beyond 16 bits", Bmp(InfoHeader(40, 2, 2, 16, 3), Words({0xF8000, 0x07E0, 0x001F}), rows8)},
      {"masks beyond the file", Bmp(InfoHeader(40, 2, 2, 16, 3), Words({0xF800}), {})},
      {"OS/2 Huffman", Bmp(os2Huffman, Pattern(8, 0), rows8)},
      {"OS/2 RLE24", Bmp(os2Rle24, {}, Pattern(64, 0))},
      {"pixel offset inside the header", Bmp(InfoHeader(40, 4, 2, 8), pal8, rows8, -(1024 + 20))},
      {"pixel offset inside the masks", Bmp(InfoHeader(40, 2, 2, 16, 3), masks565, rows8, -4)},
      {"pixel offset beyond the file", Bmp(InfoHeader(40, 4, 2, 8), pal8, rows8, 9)},
      {"pixels one byte short", Bmp(InfoHeader(40, 4, 2, 8), pal8, Pattern(7, 0))},
      {"image size below the rows", Bmp(InfoHeader(40, 4, 2, 8, 0, 7), pal8, rows8)},
      {"image size beyond the file", Bmp(InfoHeader(40, 4, 2, 8, 0, 9), pal8, rows8)},
      {"colour count beyond the pixel offset", Bmp(InfoHeader(40, 4, 2, 8, 0, 0, 200), Pattern(199 * 4, 0), rows8)},
      {"colour count overflowing 32 bits", Bmp(InfoHeader(40, 4, 2, 24, 0, 0, 0x40000001), {}, Pattern(24, 0))},
      {"pixel array above the limit", Bmp(InfoHeader(40, 32768, 32768, 32), {}, {})},
  };
  for (const Refusal& c : cases) {
    Bytes dib;
    EXPECT_FALSE(Decode(c.file, &dib)) << c.name;
  }
}

// The corpus: a table read from its manifest.
class BmpSuite : public testing::Test {
 protected:
  void SetUp() override {
    dir = dwtest::BmpSuiteDir();
    // Skipping in SetUp also keeps the test body from running, so the tests below may count on a
    // filled table.
    if (dir.empty()) GTEST_SKIP() << "BMP corpus not present";
    rows = dwtest::ReadManifest(dir);
    // Guards against a manifest that was read in part: the loops below would pass without checking
    // anything if there were no rows.
    ASSERT_GT(rows.size(), 80u);
  }
  Bytes File(const std::map<std::string, std::string>& row) {
    Bytes file;
    EXPECT_TRUE(dwtest::ReadBytes(dir + "/" + row.at("path"), &file)) << row.at("path");
    // Compares as text because the manifest columns are kept as strings. A size that differs means
    // that file and manifest do not belong together, and later mismatches would then mislead.
    EXPECT_EQ(std::to_string(file.size()), row.at("file_size"));
    return file;
  }
  static uint32_t Number(const std::map<std::string, std::string>& row, const char* column) {
    // Base 0 accepts decimal and 0x-prefixed hexadecimal values. The 64-bit parse keeps masks such
    // as 0xFF000000 whole, and a negative number wraps to uint32_t, from which callers get the
    // sign back with a cast to int32_t.
    return uint32_t(strtoll(row.at(column).c_str(), nullptr, 0));
  }

  std::string dir;
  // One map per manifest line, from column name to text; reading a column that is absent throws
  // through at().
  std::vector<std::map<std::string, std::string>> rows;
};

// Files this library refuses, by the rules in packed_dib.h; every other corpus file
// is delivered.
const std::set<std::string> kRefused = {
    "questionable/pal1huffmsb.bmp",  // OS/2 Huffman
    "questionable/rgb24rle24.bmp",   // OS/2 RLE24
    "questionable/rgba64.bmp",       // 64 bits per pixel
    "bad/badbitcount.bmp",   "bad/badbitssize.bmp", "bad/badheadersize.bmp", "bad/badpalettesize.bmp",
    "bad/badplanes.bmp",     "bad/badwidth.bmp",    "bad/reallybig.bmp",     "bad/rgb16-880.bmp",
    "bad/rletopdown.bmp",    "bad/shortfile.bmp",
};

TEST_F(BmpSuite, EveryFileIsDeliveredFaithfullyOrRefused) {
  int delivered = 0;
  for (const auto& row : rows) {
    const std::string& path = row.at("path");
    SCOPED_TRACE(path);
    const Bytes file = File(row);
    Bytes dib;
    const bool ok = Decode(file, &dib);
    // Checks both directions: a listed file that decodes is as much a failure as an unlisted one
    // that is refused.
    EXPECT_EQ(ok, kRefused.count(path) == 0);
    if (!ok) continue;
    ++delivered;

    const dwtest::DibView v = Inspect(dib);
    ASSERT_TRUE(v.fits) << v.why;
    EXPECT_EQ(v.End(), dib.size());
    EXPECT_EQ(v.width, int32_t(Number(row, "width")));
    // A core header stores an unsigned 16-bit height, so its value is taken as it is. The other
    // headers have a signed one, where a negative height means top-down rows.
    EXPECT_EQ(v.height, row.at("header_size") == "12" ? int64_t(Number(row, "height"))
                                                      : int64_t(int32_t(Number(row, "height"))));
    const uint32_t compression = row.at("compression") == "n/a" ? 0 : Number(row, "compression");
    if (compression == 4 || compression == 5) {
      // An embedded JPEG or PNG stream, decoded.
      EXPECT_EQ(v.headerSize, 40u);
      EXPECT_EQ(v.bitCount, 24u);
      EXPECT_EQ(v.compression, 0u);
      // The decoded picture shares no table or pixel bytes with the file, so the byte comparisons
      // below do not apply.
      continue;
    }
    EXPECT_EQ(v.bitCount, Number(row, "bit_count"));
    EXPECT_EQ(v.compression, compression == 6 ? 3u : compression);

    const uint32_t headerSize = Number(row, "header_size");
    // The 108-byte header is kept except with bit fields, because its masks would otherwise sit
    // inside the header instead of after it. Header sizes other than these three are rewritten to
    // 40 bytes.
    const bool stored = headerSize == 12 || headerSize == 40 || (headerSize == 108 && compression != 3);
    EXPECT_EQ(v.headerSize, stored ? headerSize : 40u);
    if (row.at("class") == "good" && stored) {
      EXPECT_TRUE(dib == Slice(file, 14, file.size() - 14)) << "not the file's bytes after its file header";
    }
    if (compression == 3 || compression == 6) {
      EXPECT_EQ(Slice(dib, 40, 12), Words({Number(row, "red_mask"), Number(row, "green_mask"),
                                           Number(row, "blue_mask")}));
    }
    // The colour table as stored, as far as the file has room for it before the pixels.
    const uint32_t pixelOffset = Number(row, "pixel_offset");
    // Masks stand between header and table only after a 40-byte header: three dwords for
    // compression 3, four for 6. Longer headers hold them inside, so nothing is added for those.
    const size_t tableAt = 14 + headerSize + (headerSize == 40 && compression == 3 ? 12 : 0) +
                           (headerSize == 40 && compression == 6 ? 16 : 0);
    const size_t tableOut = v.headerSize + (v.compression == 3 ? 12 : 0);
    const size_t tableBytes = size_t(v.headerBlock) - tableOut;
    // The DIB's table may be longer than the stored one, as when an implied table is completed
    // with zeros. Without this limit the comparison would run into the file's pixels.
    const size_t stored_ = std::min<size_t>(tableBytes, pixelOffset - tableAt);
    EXPECT_TRUE(Slice(dib, tableOut, stored_) == Slice(file, tableAt, stored_)) << "colour table";
    // Pixels byte for byte.
    EXPECT_TRUE(Slice(dib, size_t(v.headerBlock), size_t(v.pixelBytes)) ==
                Slice(file, pixelOffset, size_t(v.pixelBytes)))
        << "pixels";
  }
  // Also catches a name in kRefused that matches no corpus file: the set would then be larger than
  // the number of files actually refused, and the two counts would differ.
  EXPECT_EQ(delivered, int(rows.size() - kRefused.size()));
}

TEST_F(BmpSuite, RewrittenHeadersKeepTheirFields) {
  for (const auto& row : rows) {
    const uint32_t headerSize = Number(row, "header_size");
    // These sizes are rewritten whatever the compression. The 108-byte header is left out because
    // it is kept as stored unless it has bit fields.
    if (headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 124) continue;
    const std::string& path = row.at("path");
    // Embedded JPEG and PNG pictures get a new bit count and compression when decoded, so their
    // header fields are not the file's.
    if (kRefused.count(path) || row.at("compression") == "4" || row.at("compression") == "5") continue;
    SCOPED_TRACE(path);
    const Bytes file = File(row);
    Bytes dib;
    ASSERT_TRUE(Decode(file, &dib));
    EXPECT_EQ(Le32(&dib[0]), 40u);
    // Everything after the size field up to 40 bytes is the file's, colours-used and
    // compression included.
    EXPECT_TRUE(Slice(dib, 4, 36) == Slice(file, 18, 36));
  }
}

TEST_F(BmpSuite, HeaderVariantsOfOnePictureGiveTheSamePixels) {
  // The suite draws the same picture in several header kinds.
  Bytes reference;
  ASSERT_TRUE(Decode(File(*std::find_if(rows.begin(), rows.end(),
                                        [](const auto& r) { return r.at("path") == "good/pal8.bmp"; })),
                     &reference));
  const dwtest::DibView r = Inspect(reference);
  for (const char* path : {"good/pal8v4.bmp", "good/pal8v5.bmp", "questionable/pal8os2v2.bmp",
                           "questionable/pal8os2v2-sz.bmp", "questionable/pal8offs.bmp"}) {
    SCOPED_TRACE(path);
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& x) { return x.at("path") == path; });
    ASSERT_NE(row, rows.end());
    Bytes dib;
    ASSERT_TRUE(Decode(File(*row), &dib));
    const dwtest::DibView v = Inspect(dib);
    // Starts after each DIB's own header, since the kinds differ in length: a 108-byte header
    // stays, a 124-byte one becomes 40. The count is larger than what is left, and Slice cuts it
    // at the end.
    EXPECT_TRUE(Slice(dib, v.headerSize, dib.size()) == Slice(reference, r.headerSize, reference.size()))
        << "colour table and pixels";
  }
}

TEST_F(BmpSuite, EmbeddedPngAndJpegDecodeToThePicture) {
  auto find = [&](const char* path) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& x) { return x.at("path") == path; });
    EXPECT_NE(row, rows.end()) << path;
    return File(*row);
  };
  Bytes plain, png, jpeg;
  ASSERT_TRUE(Decode(find("good/rgb24.bmp"), &plain));
  ASSERT_TRUE(Decode(find("questionable/rgb24png.bmp"), &png));
  ASSERT_TRUE(Decode(find("questionable/rgb24jpeg.bmp"), &jpeg));
  // Fatal, because the loop below indexes jpeg with positions from plain.
  ASSERT_EQ(png.size(), plain.size());
  ASSERT_EQ(jpeg.size(), plain.size());
  // The PNG is lossless: same bytes, header image size included.
  EXPECT_TRUE(Slice(png, 40, png.size() - 40) == Slice(plain, 40, plain.size() - 40));
  // The JPEG is close on average.
  uint64_t difference = 0;
  for (size_t i = 40; i < plain.size(); ++i) difference += uint64_t(std::abs(int(jpeg[i]) - int(plain[i])));
  // Mean absolute difference per byte after the 40-byte header. JPEG loses detail, so single bytes
  // may be further off as long as the average stays below 8 of 255.
  EXPECT_LT(double(difference) / double(plain.size() - 40), 8.0);
}

TEST_F(BmpSuite, TruncatedFilesAreRefusedUntilTheirDataIsComplete) {
  // Every prefix of two small files, and the lengths around each header boundary of
  // every delivered file. A prefix is refused while it ends before the pixel data
  // the file declares; some files carry more after it (a colour profile), and
  // prefixes that keep all pixel data are delivered.
  for (const auto& row : rows) {
    const std::string& path = row.at("path");
    if (kRefused.count(path)) continue;
    SCOPED_TRACE(path);
    const Bytes file = File(row);
    Bytes whole;
    ASSERT_TRUE(Decode(file, &whole));
    const size_t pixelOffset = Number(row, "pixel_offset");
    const bool embedded = row.at("compression") == "4" || row.at("compression") == "5";
    // For an embedded stream the data in the file is as long as the image-size field says, while
    // the decoded DIB holds the much different length of the 24-bit rows. For the others the
    // delivered pixel length is the length in the file.
    const size_t dataEnd = pixelOffset + (embedded ? Number(row, "image_size") : size_t(Inspect(whole).pixelBytes));

    std::set<size_t> lengths;
    if (path == "good/pal1.bmp" || path == "good/pal4rle.bmp") {
      // Trying each length decodes the file once per byte, so this is kept to two small files, one
      // plain and one run-length coded.
      for (size_t n = 0; n < file.size(); ++n) lengths.insert(n);
    }
    const size_t headerEnd = 14 + Number(row, "header_size");
    // Cuts inside and right after the signature, the file header (14) and the header-size field
    // (18), then around the header's end, where 12 or 16 bytes of masks may follow, and around the
    // start and end of the pixel data. The set removes lengths that coincide.
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(13), size_t(14), size_t(17), size_t(18),
                     headerEnd - 1, headerEnd, headerEnd + 1, headerEnd + 12, headerEnd + 16,
                     pixelOffset - 1, pixelOffset, pixelOffset + 1, (pixelOffset + dataEnd) / 2,
                     dataEnd - 1, dataEnd, file.size() - 1}) {
      // The full length is left out, as it is decoded above; boundaries that lie past the end of a
      // small file drop out too.
      if (n < file.size()) lengths.insert(n);
    }
    for (size_t n : lengths) {
      Bytes dib;
      const bool ok = Decode(Slice(file, 0, n), &dib);
      // The limit is exact: one byte less than dataEnd must be refused, dataEnd itself delivered.
      EXPECT_EQ(ok, n >= dataEnd) << "length " << n;
      if (ok) {
        // A prefix that keeps the pixel data must give the same DIB as the whole file, so what
        // follows the data has no influence on the result.
        EXPECT_TRUE(dib == whole) << "length " << n;
      }
    }
  }
}

}  // namespace

// The GDI calls the image library rests on, with the same expectations against the real
// GDI (Windows build, under Wine) and against win32shim: the screen context, monochrome
// bitmaps, DIB sections and what they report, and GetDIBits with and without pixels.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Builds small bitmaps, reads them back through GetObject and GetDIBits, and compares fields and
// bytes with fixed expectations. A typical test fills in a request, creates a bitmap or DIB
// section, writes pixels through the section's pointer and fetches them in another depth or row
// order. The header and table here sit back to back because the struct is passed as a BITMAPINFO,
// whose colours or masks follow its 40-byte header. Memory filled with 0xCC beforehand shows what
// a call left unwritten. The fixture holds the screen context that the GetDIBits calls need, and a
// section's pixels must be used before DeleteObject frees them.
struct Info {
  BITMAPINFOHEADER h;
  RGBQUAD table[256];
};

// Only the header is cleared; the table keeps its 0xCC filler, so a test can tell an entry GDI
// wrote from one it left alone. A negative height asks for top-down rows. Size and colour count
// stay 0, which GDI takes as "work it out" and "full table".
Info Request(LONG width, LONG height, WORD bitCount, DWORD compression = BI_RGB) {
  Info i;
  memset(&i, 0xCC, sizeof i);
  memset(&i.h, 0, sizeof i.h);
  i.h.biSize = sizeof(BITMAPINFOHEADER);
  i.h.biWidth = width;
  i.h.biHeight = height;
  i.h.biPlanes = 1;
  i.h.biBitCount = bitCount;
  i.h.biCompression = compression;
  return i;
}

// Copies the four bytes instead of casting the pointer. On a little-endian machine blue is the low
// byte, so pure red reads as 0xFF0000.
DWORD Quad(const RGBQUAD& q) {
  DWORD v;
  memcpy(&v, &q, 4);
  return v;
}

// Digits follow memory order, not the value of a word: the 16-bit pixel 0x7FFF appears as "ff7f".
// Expected strings must be written the same way.
std::string Hex(const BYTE* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

class Gdi : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use the context
  // without checking it.
  void SetUp() override {
    screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
  }
  void TearDown() override { EXPECT_EQ(ReleaseDC(nullptr, screen), 1); }

  // A DIB section with the given colour table or masks (the words after the header).
  HBITMAP Section(LONG width, LONG height, WORD bitCount, DWORD compression, const DWORD* after, int words,
                  void** bits) {
    // Masks and palette colours go to the same place, right after the header; bit count and
    // compression decide how GDI reads them.
    Info i = Request(width, height, bitCount, compression);
    if (after) memcpy(i.table, after, 4 * (size_t)words);
    // With a count of 0, GDI would take a full table and read the 0xCC filler as colours: given 4
    // words at 8 bits, entries 4 to 255 would be filler. Masks are not counted, so above 8 bits
    // the field stays 0.
    if (bitCount <= 8 && after) i.h.biClrUsed = (DWORD)words;
    // No context is needed because DIB_RGB_COLORS takes literal colours, not palette indices. With
    // no file mapping passed, GDI allocates the pixels itself and they live as long as the bitmap.
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, bits, nullptr, 0);
  }

  HDC screen = nullptr;
};

TEST_F(Gdi, ScreenIsATrueColourDevice) {
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_EQ(ReleaseDC(nullptr, reinterpret_cast<HDC>(static_cast<uintptr_t>(0x1234))), 0);
}

TEST_F(Gdi, MonochromeBitmapDescribesItself) {
  const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55};  // 12 pixels a row, rows padded to 16 bits
  HBITMAP mono = CreateBitmap(12, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  BITMAP bm;
  // The filler makes sure that the zeros and the null pointer expected below were really written
  // by the call.
  memset(&bm, 0xCC, sizeof bm);
  EXPECT_EQ(GetObject(mono, sizeof bm, &bm), (int)sizeof(BITMAP));
  EXPECT_EQ(bm.bmType, 0);
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmBits, nullptr);
  // A null buffer asks for the size needed; a buffer one byte short of it gets nothing and the
  // answer 0.
  EXPECT_EQ(GetObject(mono, 0, nullptr), (int)sizeof(BITMAP));
  EXPECT_EQ(GetObject(mono, (int)sizeof(BITMAP) - 1, &bm), 0);
  DIBSECTION ds;
  // The buffer has room for a DIBSECTION, yet the answer is the smaller size. That difference is
  // how a caller tells the two kinds of bitmap apart.
  EXPECT_EQ(GetObject(mono, sizeof ds, &ds), (int)sizeof(BITMAP)) << "a device bitmap has no DIB section";

  HBITMAP wide = CreateBitmap(17, 3, 1, 1, nullptr);
  ASSERT_EQ(GetObject(wide, sizeof bm, &bm), (int)sizeof(BITMAP));
  // Device bitmap rows are padded to 16 bits, not to 32 as DIB rows are: 17 pixels need 3 bytes
  // and take 4.
  EXPECT_EQ(bm.bmWidthBytes, 4);
  EXPECT_TRUE(DeleteObject(wide));
  EXPECT_EQ(CreateBitmap(3, 2, 2, 1, nullptr), nullptr) << "two planes";

  EXPECT_TRUE(DeleteObject(mono));
  EXPECT_FALSE(DeleteObject(mono)) << "deleted handles fail";
  EXPECT_EQ(GetObject(mono, sizeof bm, &bm), 0);
  Info i = Request(12, 2, 1);
  EXPECT_EQ(GetDIBits(screen, mono, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 0);
}

TEST_F(Gdi, EmptyBitmapIsTheStockOne) {
  HBITMAP empty = CreateBitmap(0, 0, 1, 1, nullptr);
  ASSERT_NE(empty, nullptr);
  BITMAP bm;
  ASSERT_EQ(GetObject(empty, sizeof bm, &bm), (int)sizeof(BITMAP));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  // Deleting a stock object reports success but does nothing, which the next query shows.
  EXPECT_TRUE(DeleteObject(empty));
  EXPECT_EQ(GetObject(empty, sizeof bm, &bm), (int)sizeof(BITMAP)) << "stock objects stay";
}

TEST_F(Gdi, MonochromeBitmapQueries) {
  const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55};
  HBITMAP mono = CreateBitmap(12, 2, 1, 1, rows);
  // Sizes count rows padded to 4 bytes: at 24 bits 12 pixels take 36 bytes, so two rows take 72;
  // at 1 bit 2 bytes are padded to 4, giving 8. Source bits beyond the twelfth pixel come back as
  // 0: the row AA 55 is delivered as aa 50 00 00.
  struct Case {
    WORD bitCount;
    DWORD sizeImage;
    const char* bits;  // both rows as GetDIBits delivers them, bottom-up
  } cases[] = {
      {1, 8, "aa500000f0000000"},
      {24, 72,
       "ffffff000000ffffff000000ffffff000000ffffff000000000000ffffff000000ffffff"
       "ffffffffffffffffffffffff000000000000000000000000000000000000000000000000"},
      {32, 96,
       "ffffff0000000000ffffff0000000000ffffff0000000000ffffff000000000000000000ffffff0000000000ffffff00"
       "ffffff00ffffff00ffffff00ffffff000000000000000000000000000000000000000000000000000000000000000000"},
      {16, 48, "ff7f0000ff7f0000ff7f0000ff7f00000000ff7f0000ff7fff7fff7fff7fff7f00000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    Info i = Request(12, 2, c.bitCount);
    // Deliberately wrong values, to show which fields the query overwrites and which it leaves.
    i.h.biClrUsed = 7;
    i.h.biClrImportant = 7;
    i.h.biSizeImage = 999;
    // Without a pixel buffer the call only fills in header and table, and answers 1 for success
    // rather than a number of rows.
    EXPECT_EQ(GetDIBits(screen, mono, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 1);
    EXPECT_EQ(i.h.biSizeImage, c.sizeImage) << c.bitCount;
    EXPECT_EQ(i.h.biClrUsed, 0u) << "GDI sets colours-used to 0";
    EXPECT_EQ(i.h.biClrImportant, 7u) << "and leaves colours-important alone";
    if (c.bitCount == 1) {
      EXPECT_EQ(Quad(i.table[0]), 0x000000u);
      EXPECT_EQ(Quad(i.table[1]), 0xFFFFFFu);
      // A 1-bit query writes two entries and no more.
      EXPECT_EQ(Quad(i.table[2]), 0xCCCCCCCCu);
    } else {
      EXPECT_EQ(Quad(i.table[0]), 0xCCCCCCCCu) << "no table above 8 bits";
    }
    std::vector<BYTE> buffer(c.sizeImage + 16, 0xCC);
    // The header completed by the query is passed on as it is, the usual two-call sequence. With a
    // buffer the answer is the number of rows copied.
    EXPECT_EQ(GetDIBits(screen, mono, 0, 2, buffer.data(), reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 2);
    EXPECT_EQ(Hex(buffer.data(), c.sizeImage), c.bits) << c.bitCount << " bits";
    EXPECT_EQ(buffer[c.sizeImage], 0xCC) << "nothing past the image size";
  }
  DeleteObject(mono);
}

TEST_F(Gdi, ScanLinesCountFromTheBottom) {
  const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55};
  HBITMAP mono = CreateBitmap(12, 2, 1, 1, rows);
  struct Case {
    UINT start, lines;
    bool topDown;
    int copied;
    const char* bits;
  } cases[] = {
      {0, 2, true, 2, "f0000000aa500000"},  {0, 1, false, 1, "aa500000cccccccc"}, {0, 1, true, 1, "aa500000cccccccc"},
      {1, 1, false, 1, "f0000000cccccccc"}, {1, 9, true, 1, "f0000000cccccccc"},  {0, 9, false, 2, "aa500000f0000000"},
  };
  for (const Case& c : cases) {
    Info i = Request(12, c.topDown ? -2 : 2, 1);
    // Room for two 4-byte rows; when one row is copied, the second half must still be filler.
    BYTE buffer[8];
    memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(GetDIBits(screen, mono, c.start, c.lines, buffer, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS),
              c.copied);
    EXPECT_EQ(Hex(buffer, 8), c.bits) << "start " << c.start << ", lines " << c.lines;
  }
  DeleteObject(mono);
}

TEST_F(Gdi, GreyAndColoursToOneBitPickTheNearerOfBlackAndWhite) {
  const DWORD colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x7F7F7F, 0xC83232, 0x00FFFF, 0xFFFF00, 0xFF00FF,
                           0x008080, 0x800000, 0x80FF00, 0x4080C0, 0x7F8080, 0x807F7F, 0x7F7F80, 0x80807F, 0xFFFFFF};
  // Nearer by squared distance, with equal channel weights, comes down to the channel sum: 383 or
  // more gives white, 382 or less black. So 7F8080 (127+128+128 = 383) is 1 and 807F7F (382) is 0.
  // Pure green, with a sum of 255, is black, which a brightness-weighted rule would make white.
  const int expected[] = {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1};
  const int n = sizeof colours / sizeof colours[0];
  void* bits = nullptr;
  HBITMAP s = Section(n, 1, 24, BI_RGB, nullptr, 0, &bits);
  ASSERT_NE(s, nullptr);
  BYTE* p = static_cast<BYTE*>(bits);
  for (int x = 0; x < n; ++x) {
    // 24-bit pixels are stored blue, green, red, so the low byte of the colour goes first.
    p[3 * x] = BYTE(colours[x]);
    p[3 * x + 1] = BYTE(colours[x] >> 8);
    p[3 * x + 2] = BYTE(colours[x] >> 16);
  }
  Info i = Request(n, 1, 1);
  // 18 pixels at 1 bit take 3 bytes, padded to one 4-byte row.
  BYTE out[4];
  ASSERT_EQ(GetDIBits(screen, s, 0, 1, out, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 1);
  EXPECT_EQ(Quad(i.table[0]), 0x000000u);
  EXPECT_EQ(Quad(i.table[1]), 0xFFFFFFu);
  for (int x = 0; x < n; ++x) {
    // The leftmost pixel is the highest bit of its byte: pixel 3 is bit 4 of byte 0.
    EXPECT_EQ((out[x >> 3] >> (7 - (x & 7))) & 1, expected[x]) << std::hex << colours[x];
  }
  // Greys: white from 128 up.
  DeleteObject(s);
  s = Section(256, 1, 24, BI_RGB, nullptr, 0, &bits);
  // The old pointer died with the first section, so it has to be taken again from the new one.
  p = static_cast<BYTE*>(bits);
  for (int x = 0; x < 256; ++x) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = BYTE(x);
  Info g = Request(256, 1, 1);
  BYTE grey[32];
  ASSERT_EQ(GetDIBits(screen, s, 0, 1, grey, reinterpret_cast<BITMAPINFO*>(&g), DIB_RGB_COLORS), 1);
  for (int x = 0; x < 256; ++x) EXPECT_EQ((grey[x >> 3] >> (7 - (x & 7))) & 1, x >= 128 ? 1 : 0) << x;
  DeleteObject(s);
}

// The first columns are what the test asks for, the rest what GetObject must answer. A plain
// 16-bit request is reported as bit fields with the 5-5-5 masks spelled out, and a palette request
// with count 0 reports the full 2, 16 or 256 entries.
struct SectionCase {
  const char* name;
  WORD bitCount;
  DWORD compression;
  LONG height;
  DWORD reportedCompression;
  DWORD clrUsed;  // as the DIB section reports it
  DWORD bitfields[3];
  // Three pixels a row, padded to 4 bytes: 6 bytes become 8 at 16 bits, 9 become 12 at 24 bits.
  LONG widthBytes;
};

TEST_F(Gdi, DibSectionsDescribeThemselves) {
  const DWORD m565[3] = {0xF800, 0x07E0, 0x001F};
  const DWORD mBgr[3] = {0xFF, 0xFF00, 0xFF0000};
  const SectionCase cases[] = {
      {"1", 1, BI_RGB, 2, BI_RGB, 2, {0, 0, 0}, 4},
      {"4", 4, BI_RGB, 2, BI_RGB, 16, {0, 0, 0}, 4},
      {"8", 8, BI_RGB, 2, BI_RGB, 256, {0, 0, 0}, 4},
      {"16", 16, BI_RGB, 2, BI_BITFIELDS, 0, {0x7C00, 0x03E0, 0x001F}, 8},
      {"16-565", 16, BI_BITFIELDS, 2, BI_BITFIELDS, 0, {0xF800, 0x07E0, 0x001F}, 8},
      {"24 top-down", 24, BI_RGB, -2, BI_RGB, 0, {0, 0, 0}, 12},
      {"32", 32, BI_RGB, 2, BI_RGB, 0, {0, 0, 0}, 12},
      {"32-bgr", 32, BI_BITFIELDS, 2, BI_BITFIELDS, 0, {0xFF, 0xFF00, 0xFF0000}, 12},
  };
  for (const SectionCase& c : cases) {
    // A non-null start value, so that the checks below compare against a pointer the call has set.
    void* bits = reinterpret_cast<void*>(1);
    const DWORD* after = c.compression == BI_BITFIELDS ? (c.bitCount == 16 ? m565 : mBgr) : nullptr;
    Info i = Request(3, c.height, c.bitCount, c.compression);
    if (after) memcpy(i.table, after, 12);
    HBITMAP s = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(s, nullptr) << c.name;
    ASSERT_NE(bits, nullptr);
    DIBSECTION ds;
    memset(&ds, 0xCC, sizeof ds);
    ASSERT_EQ(GetObject(s, sizeof ds, &ds), (int)sizeof(DIBSECTION)) << c.name;
    EXPECT_EQ(ds.dsBm.bmWidth, 3);
    EXPECT_EQ(ds.dsBm.bmHeight, 2);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.widthBytes) << c.name;
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bitCount);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biSize, 40u);
    // The sign is lost: a section made with height -2 reports 2, so row direction cannot be
    // learned from this field.
    EXPECT_EQ(ds.dsBmih.biHeight, 2) << c.name << ": reported as a row count";
    EXPECT_EQ(ds.dsBmih.biCompression, c.reportedCompression) << c.name;
    EXPECT_EQ(ds.dsBmih.biSizeImage, DWORD(c.widthBytes * 2)) << c.name;
    EXPECT_EQ(ds.dsBmih.biClrUsed, c.clrUsed) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ds.dsBitfields[k], c.bitfields[k]) << c.name << " mask " << k;
    EXPECT_EQ(ds.dshSection, nullptr);
    EXPECT_EQ(ds.dsOffset, 0u);
    const BYTE* p = static_cast<const BYTE*>(bits);
    EXPECT_EQ(std::vector<BYTE>(p, p + 2 * c.widthBytes), std::vector<BYTE>(2 * c.widthBytes, 0)) << "zeroed";
    BITMAP bm;
    // A buffer of the smaller size gets the BITMAP part alone, pixel pointer included.
    EXPECT_EQ(GetObject(s, sizeof bm, &bm), (int)sizeof(BITMAP));
    EXPECT_EQ(bm.bmBits, bits);
    // The size query answers the same for a section as for a device bitmap; only a
    // DIBSECTION-sized buffer tells them apart.
    EXPECT_EQ(GetObject(s, 0, nullptr), (int)sizeof(BITMAP));
    EXPECT_TRUE(DeleteObject(s));
  }
}

TEST_F(Gdi, DibSectionsThatCannotBeAreRefused) {
  // The large sizes fail at different limits: 30000 squared at 24 bits needs 2.7 billion bytes,
  // past a signed 32-bit count but within an unsigned one, while 100000 squared needs 30 billion
  // and passes both.
  struct Case {
    const char* name;
    LONG width, height;
    WORD bitCount;
    DWORD compression;
  } cases[] = {
      {"8-bit run-length", 3, 2, 8, BI_RLE8},   {"4-bit run-length", 3, 2, 4, BI_RLE4},
      {"24-bit bit fields", 3, 2, 24, BI_BITFIELDS}, {"8-bit bit fields", 3, 2, 8, BI_BITFIELDS},
      {"jpeg", 3, 2, 24, BI_JPEG},                {"3 bits", 3, 2, 3, BI_RGB},
      {"0 bits", 3, 2, 0, BI_RGB},                {"64 bits", 3, 2, 64, BI_RGB},
      {"2 bits", 3, 2, 2, BI_RGB},                {"width 0", 0, 2, 24, BI_RGB},
      {"height 0", 3, 0, 24, BI_RGB},             {"negative width", -3, 2, 24, BI_RGB},
      {"100000 squared", 100000, 100000, 24, BI_RGB}, {"30000 squared", 30000, 30000, 24, BI_RGB},
      {"2^31-1 wide", 0x7FFFFFFF, 1, 32, BI_RGB},
  };
  for (const Case& c : cases) {
    Info i = Request(c.width, c.height, c.bitCount, c.compression);
    // Starts non-null because a refusal must also reset the pointer to null.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP s = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(s, nullptr) << c.name;
    EXPECT_EQ(bits, nullptr) << c.name;
    if (s) DeleteObject(s);
  }
  Info planes = Request(3, 2, 24);
  planes.h.biPlanes = 2;
  void* bits;
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&planes), DIB_RGB_COLORS, &bits, nullptr, 0),
            nullptr);
}

TEST_F(Gdi, DibSectionsConvertToTwentyFourBits) {
  struct Case {
    const char* name;
    WORD bitCount;
    DWORD compression;
    std::vector<DWORD> after;  // table or masks
    std::vector<BYTE> pixels;  // one row
    LONG width;
    const char* expected;      // 24-bit row with its padding
  };
  // Narrow channels widen by repeating their top bits: 5-bit 1 becomes 08 and 16 becomes 84, 6-bit
  // 1 becomes 04 and 32 becomes 82, 4-bit 8 becomes 88. An index past the table gives black.
  // Source padding is not carried over: the 5A bytes come back as 0. The fourth byte of a 32-bit
  // pixel is dropped.
  const Case cases[] = {
      {"1-bit red/blue", 1, BI_RGB, {0xFF0000, 0x0000FF}, {0x50}, 4, "0000ffff00000000ffff0000"},
      {"4-bit", 4, BI_RGB, {0x010203, 0x040506}, {0x10}, 2, "0605040302010000"},
      {"8-bit palette", 8, BI_RGB, {0xFF0000, 0x0000FF, 0xC8C8C8, 0x0A0A0A}, {0, 1, 2, 3}, 4,
       "0000ffff0000c8c8c80a0a0a"},
      {"8-bit index past the table", 8, BI_RGB, {0xFF0000, 0x0000FF, 0xC8C8C8, 0x0A0A0A}, {200, 1, 2, 3}, 4,
       "000000ff0000c8c8c80a0a0a"},
      {"5-5-5", 16, BI_RGB, {}, {0xFF, 0x7F, 0x21, 0x04, 0x00, 0x7C, 0x10, 0x42}, 4, "ffffff0808080000ff848484"},
      {"5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0xFF, 0xFF, 0x21, 0x08, 0xE0, 0x07, 0x10, 0x84}, 4,
       "ffffff08040800ff00848284"},
      {"4-4-4", 16, BI_BITFIELDS, {0xF00, 0xF0, 0xF}, {0xFF, 0x0F, 0x11, 0x01, 0x00, 0x0F, 0x88, 0x08}, 4,
       "ffffff1111110000ff888888"},
      {"32-bit", 32, BI_RGB, {}, {0x33, 0x22, 0x11, 0xAA, 0xFF, 0xFF, 0xFF, 0x00}, 2, "332211ffffff0000"},
      {"32-bit red low", 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, {0x33, 0x22, 0x11, 0xAA, 0xFF, 0xFF, 0xFF, 0x00}, 2,
       "112233ffffff0000"},
      {"24-bit, padding", 24, BI_RGB, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x5A, 0x5A, 0x5A}, 3, "010203040506070809000000"},
  };
  for (const Case& c : cases) {
    void* bits = nullptr;
    Info i = Request(c.width, 1, c.bitCount, c.compression);
    if (!c.after.empty()) memcpy(i.table, c.after.data(), 4 * c.after.size());
    if (c.bitCount <= 8) i.h.biClrUsed = (DWORD)c.after.size();
    HBITMAP s = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(s, nullptr) << c.name;
    // May cover less than the padded row; the rest stays 0 from the section's creation.
    memcpy(bits, c.pixels.data(), c.pixels.size());
    Info o = Request(c.width, 1, 24);
    BYTE out[32];
    memset(out, 0xCC, sizeof out);
    EXPECT_EQ(GetDIBits(screen, s, 0, 1, out, reinterpret_cast<BITMAPINFO*>(&o), DIB_RGB_COLORS), 1) << c.name;
    // Two digits a byte, so half the string length is the number of bytes compared.
    EXPECT_EQ(Hex(out, strlen(c.expected) / 2), c.expected) << c.name;
    DeleteObject(s);
  }
}

TEST_F(Gdi, SameDepthKeepsTableAndValues) {
  // A 1-bit section with a red/blue table comes back at 1 bit with that table and its
  // indices; a 32-bit one keeps its fourth byte; an 8-bit one its indices and table.
  const DWORD redBlue[2] = {0xFF0000, 0x0000FF};
  void* bits = nullptr;
  HBITMAP s1 = Section(4, 1, 1, BI_RGB, redBlue, 2, &bits);
  static_cast<BYTE*>(bits)[0] = 0x50;
  Info o = Request(4, 1, 1);
  BYTE out[8];
  memset(out, 0xCC, sizeof out);
  ASSERT_EQ(GetDIBits(screen, s1, 0, 1, out, reinterpret_cast<BITMAPINFO*>(&o), DIB_RGB_COLORS), 1);
  // At equal depth the section's own colours come back, not the black and white pair used when
  // converting down to 1 bit.
  EXPECT_EQ(Quad(o.table[0]), 0xFF0000u);
  EXPECT_EQ(Quad(o.table[1]), 0x0000FFu);
  EXPECT_EQ(Hex(out, 4), "50000000");
  DeleteObject(s1);

  HBITMAP s32 = Section(2, 1, 32, BI_RGB, nullptr, 0, &bits);
  const BYTE px[8] = {0x33, 0x22, 0x11, 0xAA, 0xFF, 0xFF, 0xFF, 0x00};
  memcpy(bits, px, 8);
  Info o32 = Request(2, 1, 32);
  memset(out, 0xCC, sizeof out);
  ASSERT_EQ(GetDIBits(screen, s32, 0, 1, out, reinterpret_cast<BITMAPINFO*>(&o32), DIB_RGB_COLORS), 1);
  // The AA survives here, whereas a conversion to 24 bits loses it.
  EXPECT_EQ(Hex(out, 8), "332211aaffffff00");
  DeleteObject(s32);

  const DWORD four[4] = {0xFF0000, 0x0000FF, 0xC8C8C8, 0x0A0A0A};
  HBITMAP s8 = Section(4, 1, 8, BI_RGB, four, 4, &bits);
  const BYTE idx[4] = {0, 1, 2, 3};
  memcpy(bits, idx, 4);
  Info o8 = Request(4, 1, 8);
  memset(out, 0xCC, sizeof out);
  ASSERT_EQ(GetDIBits(screen, s8, 0, 1, out, reinterpret_cast<BITMAPINFO*>(&o8), DIB_RGB_COLORS), 1);
  EXPECT_EQ(Hex(out, 4), "00010203");
  EXPECT_EQ(Quad(o8.table[2]), 0xC8C8C8u);
  // Four colours were supplied, and the fifth entry reads 0 rather than filler, so the answer
  // covers entries beyond those supplied.
  EXPECT_EQ(Quad(o8.table[4]), 0u) << "the section's table has 256 entries";
  // 8 bits to 1 bit: the nearer of black and white.
  Info o1 = Request(4, 1, 1);
  memset(out, 0xCC, sizeof out);
  ASSERT_EQ(GetDIBits(screen, s8, 0, 1, out, reinterpret_cast<BITMAPINFO*>(&o1), DIB_RGB_COLORS), 1);
  // Only the third pixel, C8C8C8 with a channel sum of 600, is nearer white; red, blue and 0A0A0A
  // fall to black. The bits 0010 make 0x20.
  EXPECT_EQ(Hex(out, 4), "20000000");
  EXPECT_EQ(Quad(o1.table[1]), 0xFFFFFFu);
  DeleteObject(s8);
}

TEST_F(Gdi, RowOrderFollowsTheRequest) {
  // Top-down section, bottom-up request: the rows come back reversed.
  const DWORD table[2] = {0x030201, 0x060504};
  void* bits = nullptr;
  HBITMAP s = Section(2, -2, 8, BI_RGB, table, 2, &bits);
  BYTE* p = static_cast<BYTE*>(bits);
  // Two 8-bit pixels are padded to a 4-byte row, so the second row starts at p[4].
  p[0] = p[1] = 0;  // top row: index 0
  p[4] = p[5] = 1;  // bottom row: index 1
  Info o = Request(2, 2, 24);
  BYTE out[16];
  ASSERT_EQ(GetDIBits(screen, s, 0, 2, out, reinterpret_cast<BITMAPINFO*>(&o), DIB_RGB_COLORS), 2);
  // Bottom row first: index 1 is 0x060504, stored as 04 05 06. Each 6-byte row carries 2 bytes of
  // padding.
  EXPECT_EQ(Hex(out, 16), "04050604050600000102030102030000");
  DeleteObject(s);
}

TEST_F(Gdi, BadHandlesAndRequestsFail) {
  void* bits = nullptr;
  HBITMAP s = Section(3, 2, 24, BI_RGB, nullptr, 0, &bits);
  Info i = Request(3, 2, 24);
  BYTE out[32];
  HBITMAP bogus = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(GetDIBits(screen, bogus, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(screen, nullptr, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(reinterpret_cast<HDC>(static_cast<uintptr_t>(0x1234)), s, 0, 2, nullptr,
                      reinterpret_cast<BITMAPINFO*>(&i), DIB_RGB_COLORS),
            0);
  // The section itself is valid here, so the failures come from the format requested: run-length
  // output from a 24-bit source, a depth of 7, and bit fields at 24 bits, which fail even when no
  // pixels are asked for.
  Info rle = Request(3, 2, 8, BI_RLE8);
  EXPECT_EQ(GetDIBits(screen, s, 0, 2, out, reinterpret_cast<BITMAPINFO*>(&rle), DIB_RGB_COLORS), 0);
  Info odd = Request(3, 2, 7);
  EXPECT_EQ(GetDIBits(screen, s, 0, 2, out, reinterpret_cast<BITMAPINFO*>(&odd), DIB_RGB_COLORS), 0);
  Info bf24 = Request(3, 2, 24, BI_BITFIELDS);
  EXPECT_EQ(GetDIBits(screen, s, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&bf24), DIB_RGB_COLORS), 0);
  // The refused calls have left the section alive, so deleting it still succeeds.
  EXPECT_TRUE(DeleteObject(s));
  EXPECT_FALSE(DeleteObject(bogus));
  EXPECT_EQ(GetObject(bogus, sizeof(BITMAP), out), 0);
}

}  // namespace

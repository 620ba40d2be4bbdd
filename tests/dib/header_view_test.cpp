// The bounded byte reader, the bitmap header view over it and the checked size
// arithmetic: reads at and past the end of a window, offsets and lengths that would
// wrap, fields past a header's size, and products beyond 32 bits.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "include/dib/byte_reader.h"
#include "include/dib/checked_size.h"
#include "include/dib/header_view.h"

namespace {

using dibview::ByteReader;
using dibview::HeaderView;

const size_t kHuge = SIZE_MAX;

// A buffer of which the window sees only the first six bytes: a read that passes
// the window's end would find the 0xEE bytes behind it.
const BYTE kBytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE, 0xEE, 0xEE};
const ByteReader kWindow(kBytes, 6);

struct SpanCase {
  size_t offset, count;
  bool holds;
};

TEST(ByteReader, HoldsOnlySpansInsideTheWindow) {
  const SpanCase cases[] = {
      {0, 0, true},  {0, 6, true},   {6, 0, true},           {5, 1, true},
      {5, 2, false}, {6, 1, false},  {7, 0, false},          {0, 7, false},
      // Sums that wrap around size_t would land inside the window.
      {kHuge, 1, false}, {1, kHuge, false}, {2, kHuge - 1, false}, {kHuge, kHuge, false},
  };
  for (const SpanCase& c : cases) {
    EXPECT_EQ(kWindow.Holds(c.offset, c.count), c.holds) << c.offset << " + " << c.count;
    EXPECT_EQ(kWindow.At(c.offset, c.count) != nullptr, c.holds) << c.offset << " + " << c.count;
  }
}

struct ReadCase {
  size_t offset;
  WORD word;
  DWORD dword;
};

TEST(ByteReader, ReadsAreLittleEndianAndZeroPastTheEnd) {
  const ReadCase cases[] = {
      {0, 0x2211, 0x44332211}, {2, 0x4433, 0x66554433},  // last whole dword
      {3, 0x5544, 0},          {4, 0x6655, 0},           // last whole word
      {5, 0, 0},               {6, 0, 0},
      {kHuge - 1, 0, 0},       {kHuge, 0, 0},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(kWindow.Word(c.offset), c.word) << c.offset;
    EXPECT_EQ(kWindow.Dword(c.offset), c.dword) << c.offset;
  }
}

TEST(ByteReader, SubWindowsAndNullStayBounded) {
  EXPECT_EQ(kWindow.From(2).Length(), 4u);
  EXPECT_EQ(kWindow.From(2).Dword(0), 0x66554433u);
  EXPECT_EQ(kWindow.From(3).Dword(0), 0u);
  EXPECT_EQ(kWindow.From(6).Length(), 0u);
  EXPECT_EQ(kWindow.From(7).Length(), 0u);
  EXPECT_EQ(kWindow.From(kHuge).Dword(0), 0u);
  const ByteReader none(nullptr, 100);
  EXPECT_EQ(none.Length(), 0u);
  EXPECT_FALSE(none.Holds(0, 1));
  EXPECT_EQ(none.Dword(0), 0u);
}

void Put16(std::vector<BYTE>& b, size_t at, WORD v) {
  b[at] = BYTE(v);
  b[at + 1] = BYTE(v >> 8);
}
void Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}

// 64 bytes of 0xAB with the size field and an info header's fields filled in.
std::vector<BYTE> InfoHeader(DWORD size) {
  std::vector<BYTE> b(64, 0xAB);
  Put32(b, 0, size);
  Put32(b, 4, 0xFFFFFFFE);  // width -2
  Put32(b, 8, 7);
  Put16(b, 12, 1);
  Put16(b, 14, 16);
  Put32(b, 16, 3);
  Put32(b, 20, 99);
  Put32(b, 32, 5);
  Put32(b, 36, 4);
  for (int i = 0; i < 4; ++i) Put32(b, 40 + 4 * i, 0x100u << i);
  return b;
}

TEST(HeaderView, InfoFieldsReadWhereTheyLie) {
  const std::vector<BYTE> b = InfoHeader(40);
  const HeaderView h(ByteReader(b.data(), b.size()));
  EXPECT_TRUE(h.Whole());
  EXPECT_FALSE(h.IsCore());
  EXPECT_EQ(h.Width(), -2);
  EXPECT_EQ(h.Height(), 7);
  EXPECT_EQ(h.Planes(), 1);
  EXPECT_EQ(h.BitCount(), 16);
  EXPECT_EQ(h.Compression(), 3u);
  EXPECT_EQ(h.ImageSizeField(), 99u);
  EXPECT_EQ(h.ColoursUsed(), 5u);
  EXPECT_EQ(h.ColoursImportant(), 4u);
  // The masks follow a 40-byte header: read within the window, past the header.
  EXPECT_EQ(h.Mask(0), 0x100u);
  EXPECT_EQ(h.Mask(3), 0x800u);
  DWORD stride = 1;
  EXPECT_FALSE(h.StrideFits(&stride)) << "negative width";
}

TEST(HeaderView, FieldsPastTheHeaderSizeReadZero) {
  // A 16-byte header (OS/2): width to bit count inside, compression onwards outside
  // the header although the bytes are there.
  const std::vector<BYTE> b = InfoHeader(16);
  const HeaderView h(ByteReader(b.data(), b.size()));
  EXPECT_EQ(h.BitCount(), 16);
  EXPECT_EQ(h.Compression(), 0u);
  EXPECT_EQ(h.ImageSizeField(), 0u);
  EXPECT_EQ(h.ColoursUsed(), 0u);
}

TEST(HeaderView, CutHeaderReadsOnlyInsideTheWindow) {
  const std::vector<BYTE> b = InfoHeader(40);
  const HeaderView h(ByteReader(b.data(), 20));
  EXPECT_FALSE(h.Whole());
  EXPECT_EQ(h.Compression(), 3u) << "bytes 16 to 19: the last whole field";
  EXPECT_EQ(h.ImageSizeField(), 0u);
  EXPECT_EQ(h.ColoursImportant(), 0u);
  EXPECT_EQ(h.Mask(0), 0u);
  EXPECT_EQ(HeaderView(ByteReader(b.data(), 3)).Size(), 0u) << "no whole size field";
}

TEST(HeaderView, CoreFieldsAreSixteenBitAndHaveNoCompression) {
  std::vector<BYTE> b = InfoHeader(12);  // the bytes past 12 must not be read as fields
  Put16(b, 4, 0xFFFF);
  Put16(b, 6, 0x8000);
  Put16(b, 8, 1);
  Put16(b, 10, 24);
  const HeaderView h(ByteReader(b.data(), b.size()));
  EXPECT_TRUE(h.IsCore());
  EXPECT_EQ(h.Width(), 65535) << "zero-extended";
  EXPECT_EQ(h.Height(), 32768);
  EXPECT_EQ(h.Planes(), 1);
  EXPECT_EQ(h.BitCount(), 24);
  EXPECT_EQ(h.Compression(), 0u);
  EXPECT_EQ(h.ImageSizeField(), 0u);
  EXPECT_EQ(h.ColoursUsed(), 0u);
  DWORD stride = 0;
  ASSERT_TRUE(h.StrideFits(&stride));
  EXPECT_EQ(stride, 196608u);
}

TEST(HeaderView, InMemoryReadsOnlyItsOwnKind) {
  const std::vector<BYTE> info = InfoHeader(40);
  EXPECT_EQ(HeaderView::InMemory(info.data()).Bytes().Length(), 40u);
  EXPECT_EQ(HeaderView::InMemory(info.data()).ColoursImportant(), 4u);
  const std::vector<BYTE> other = InfoHeader(64);
  const HeaderView h = HeaderView::InMemory(other.data());
  EXPECT_EQ(h.Size(), 64u);
  EXPECT_EQ(h.Bytes().Length(), 4u);
  EXPECT_EQ(h.BitCount(), 0);
}

struct FitCase {
  long long a, b, c;
  bool fits;
  DWORD value;
};

TEST(CheckedSize, MulAddFitsInALongWithoutOverflow) {
  const long long big = 1ll << 40;
  const FitCase cases[] = {
      {0x7FFFFFFF, 1, 0, true, 0x7FFFFFFF},
      {0x7FFFFFFF, 1, 1, false, 0},
      {65536, 32768, 0, false, 0},            // exactly 2^31
      {65535, 32768, 32767, true, 0x7FFFFFFF},
      {big, 0, 0, true, 0},                   // a row too wide for a LONG, no rows
      {0, big, 5, true, 5},
      {big, big, 0, false, 0},                // 2^80: must not overflow on the way
      {-1, 0, 0, false, 0},
      {0, -1, 0, false, 0},
      {0, 0, -1, false, 0},
      {0, 0, 0x80000000ll, false, 0},
  };
  for (const FitCase& c : cases) {
    DWORD out = 0xCCCCCCCC;
    EXPECT_EQ(MulAddFits(c.a, c.b, c.c, &out), c.fits) << c.a << " * " << c.b << " + " << c.c;
    EXPECT_EQ(out, c.fits ? c.value : 0xCCCCCCCCu) << c.a << " * " << c.b << " + " << c.c;
  }
}

}  // namespace

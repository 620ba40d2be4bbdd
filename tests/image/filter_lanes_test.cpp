// The byte lanes of the filters against the base class's walkers, which call the virtual
// kernel value by value. The emboss directions (a half difference of two neighbours): 8-bit
// rows long enough that their random bytes meet every pair of neighbour values many times
// over, and shorter rows of 3- and 4-byte pixels for the other neighbour distances. The
// smoothing filters (16-bit sums; the nine-tap ones share column sums between blocks):
// every width up to a few steps of the widest lanes, so that each length of the tail left
// to the narrower lanes, to the overlapping last block and to the plain loop is met,
// and long rows of random and of extreme bytes for the range of the sums; the same for
// every filter on 16-bit pixels.
// Each comparison runs at every SIMD level the processor offers (tests/image/simd_levels.h).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/filter.h"
#include "image/k33filters.h"
#include "tests/image/simd_levels.h"

namespace {

// FilterRow8/24/32 of f through its inlined walkers, or through the base class's.
void FilterRow(const KNeighbourhoodFilter& f, bool inlined, int bytes, BYTE* dst, const BYTE* row, LONG width,
               LONG stride) {
  switch (bytes * 2 + inlined) {
    case 2: f.KNeighbourhoodFilter::FilterRow8(dst, row, width, stride); break;
    case 3: f.FilterRow8(dst, row, width, stride); break;
    case 6: f.KNeighbourhoodFilter::FilterRow24(dst, row, width, stride); break;
    case 7: f.FilterRow24(dst, row, width, stride); break;
    case 8: f.KNeighbourhoodFilter::FilterRow32(dst, row, width, stride); break;
    case 9: f.FilterRow32(dst, row, width, stride); break;
  }
}

TEST(SmoothingLanes, EveryWidthAndLongRowsMatchTheKernel) {
  std::mt19937 random(5);
  const BYTE extremes[] = {0, 1, 254, 255};
  for (int which = 0; which < 4; ++which) {
    const KNeighbourhoodFilter& f = *SmoothingFilters[which];
    for (int bytes : {1, 3, 4}) {
      std::vector<LONG> widths;
      for (LONG w = 1; w <= 130 / bytes + 3; ++w) widths.push_back(w);
      widths.push_back(LONG((1 << 16) / bytes));
      for (LONG width : widths) {
        for (bool extreme : {false, true}) {
          const LONG stride = LONG((width * bytes + 3) & ~3);
          std::vector<BYTE> rows(3 * size_t(stride));
          for (BYTE& v : rows) v = extreme ? extremes[random() % 4] : BYTE(random());
          const BYTE* row = rows.data() + stride;
          std::vector<BYTE> slow(size_t(stride), 0xCC);
          FilterRow(f, false, bytes, slow.data(), row, width, stride);
          imagetest::AtEverySimdLevel([&] {
            std::vector<BYTE> fast(size_t(stride), 0xCC);
            FilterRow(f, true, bytes, fast.data(), row, width, stride);
            ASSERT_EQ(fast, slow) << "filter " << which << ", " << bytes << " bytes per pixel, width " << width
                                  << (extreme ? ", extreme bytes" : "");
          });
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// 16-bit pixels, every filter: every width up to a few steps of the widest lanes, and long
// rows, of random words and of words whose channels sit at the ends of their range (the
// unused top bit of 5-5-5 set or not).
TEST(SixteenBitLanes, EveryWidthAndLongRowsMatchTheKernel) {
  std::mt19937 random(16);
  const WORD extremes[] = {0x0000, 0xFFFF, 0x7FFF, 0x8000, 0x0421, 0xF81F, 0x07E0, 0x7C1F};
  for (int which = 0; which < 12; ++which) {
    const KNeighbourhoodFilter& f = which < 4 ? *SmoothingFilters[which] : *EmbossDirections[which - 4];
    for (LONG layout : {555, 565}) {
      std::vector<LONG> widths;
      for (LONG w = 1; w <= 5 * 16 + 3; ++w) widths.push_back(w);
      widths.push_back(1 << 15);
      for (LONG width : widths) {
        for (bool extreme : {false, true}) {
          const LONG stride = LONG((width * 2 + 3) & ~3);
          std::vector<BYTE> rows(3 * size_t(stride));
          for (size_t i = 0; i < rows.size(); i += 2) {
            const WORD v = extreme ? extremes[random() % 8] : WORD(random());
            rows[i] = BYTE(v);
            rows[i + 1] = BYTE(v >> 8);
          }
          const BYTE* row = rows.data() + stride;
          std::vector<BYTE> slow(size_t(stride), 0xCC);
          f.KNeighbourhoodFilter::FilterRow16(slow.data(), row, width, stride, layout);
          imagetest::AtEverySimdLevel([&] {
            std::vector<BYTE> fast(size_t(stride), 0xCC);
            f.FilterRow16(fast.data(), row, width, stride, layout);
            ASSERT_EQ(fast, slow) << "filter " << which << ", " << layout << ", width " << width
                                  << (extreme ? ", extreme words" : "");
          });
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(HalfDifferenceLanes, EveryPairOfNeighbourValuesMatchesTheKernel) {
  std::mt19937 random(3);
  for (int direction = 0; direction < 8; ++direction) {
    const KNeighbourhoodFilter& f = *EmbossDirections[direction];
    for (int bytes : {1, 3, 4}) {
      const LONG width = LONG((bytes == 1 ? 1 << 20 : 1 << 18) / bytes);
      const LONG stride = LONG((width * bytes + 3) & ~3);
      std::vector<BYTE> rows(3 * size_t(stride));
      for (BYTE& v : rows) v = BYTE(random());
      std::vector<BYTE> slow(size_t(stride), 0xCC);
      const BYTE* row = rows.data() + stride;
      switch (bytes) {
        case 1: f.KNeighbourhoodFilter::FilterRow8(slow.data(), row, width, stride); break;
        case 3: f.KNeighbourhoodFilter::FilterRow24(slow.data(), row, width, stride); break;
        case 4: f.KNeighbourhoodFilter::FilterRow32(slow.data(), row, width, stride); break;
      }
      // The reference calls a virtual kernel per value: once, and the lanes at every level.
      imagetest::AtEverySimdLevel([&] {
        std::vector<BYTE> fast(size_t(stride), 0xCC);
        switch (bytes) {
          case 1: f.FilterRow8(fast.data(), row, width, stride); break;
          case 3: f.FilterRow24(fast.data(), row, width, stride); break;
          case 4: f.FilterRow32(fast.data(), row, width, stride); break;
        }
        ASSERT_EQ(fast, slow) << "direction " << direction << ", " << bytes << " bytes per pixel";
      });
      if (HasFatalFailure()) return;
    }
  }
}

// Neighbour values at the ends of the range, where the clamp would act if the quotient
// could leave 1..255, and negative odd differences, where rounding differs.
TEST(HalfDifferenceLanes, ExtremeDifferences) {
  imagetest::AtEverySimdLevel([&] {
    const BYTE values[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    for (int direction = 0; direction < 8; ++direction) {
      const KNeighbourhoodFilter& f = *EmbossDirections[direction];
      // Three rows of 81 pixels; every pixel's neighbourhood is filled with one pair.
      const LONG width = 3 * 81 + 2, stride = (width + 3) & ~3;
      std::vector<BYTE> rows(3 * size_t(stride));
      std::mt19937 random(direction);
      for (BYTE& v : rows) v = values[random() % 9];
      std::vector<BYTE> fast(size_t(stride), 0xCC), slow(size_t(stride), 0xCC);
      f.FilterRow8(fast.data(), rows.data() + stride, width, stride);
      f.KNeighbourhoodFilter::FilterRow8(slow.data(), rows.data() + stride, width, stride);
      EXPECT_EQ(fast, slow) << "direction " << direction;
    }
  });
}

}  // namespace

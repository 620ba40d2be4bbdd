// The span fills shared by the module and win32shim, against one pixel at a time on
// random rows: every pixel width, spans inside one byte, across byte borders and long
// ones, and every byte outside the span (guard bytes around the row included) unchanged.
#include "platform/spans.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

const int kWidths[] = {1, 2, 4, 8, 16, 24, 32};
constexpr size_t kGuard = 4;  // bytes before and after the row

// Pixel x of a row set to the low bits of value: sub-byte pixels from the high bits of a
// byte down, wider ones little-endian.
void SetPixel(uint8_t* row, ptrdiff_t x, uint32_t value, int bits) {
  if (bits < 8) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * int(x % perByte + 1);
    const uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
    uint8_t& b = row[x / perByte];
    b = uint8_t((b & ~mask) | ((value << shift) & mask));
    return;
  }
  for (int i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = uint8_t(value >> (8 * i));
}

struct Case {
  int bits;
  ptrdiff_t x0, x1;
  uint32_t value;
  std::vector<uint8_t> before;
};

Case RandomCase(std::mt19937& rng) {
  Case c;
  c.bits = kWidths[rng() % (sizeof kWidths / sizeof kWidths[0])];
  const ptrdiff_t width = 1 + ptrdiff_t(rng() % 45);
  c.x0 = ptrdiff_t(rng() % uint32_t(width));
  c.x1 = c.x0 + 1 + ptrdiff_t(rng() % uint32_t(width - c.x0));
  c.value = rng();
  c.before.resize(kGuard + size_t((width * c.bits + 7) / 8) + kGuard);
  for (uint8_t& b : c.before) b = uint8_t(rng());
  return c;
}

TEST(Spans, FillSpanSetsThePixelsOfTheSpanAndNothingElse) {
  std::mt19937 rng(20261224);
  for (int trial = 0; trial < 20000; ++trial) {
    const Case c = RandomCase(rng);
    std::vector<uint8_t> fast = c.before, slow = c.before;
    spans::FillSpan(fast.data() + kGuard, c.x0, c.x1, c.value, c.bits);
    for (ptrdiff_t x = c.x0; x < c.x1; ++x) SetPixel(slow.data() + kGuard, x, c.value, c.bits);
    ASSERT_EQ(fast, slow) << "trial " << trial << ": " << c.bits << " bits, [" << c.x0 << ", " << c.x1 << ")";
  }
}

// The walk the other mixes of win32shim take: inverting through it must invert the
// span's bits exactly once and leave every other bit alone.
TEST(Spans, PackedBytesAreVisitedOnceWithTheSpansBits) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20000; ++trial) {
    const Case c = RandomCase(rng);
    if (c.bits >= 8) continue;
    std::vector<uint8_t> walked = c.before, inverted = c.before;
    spans::ForEachPackedByte(
        walked.data() + kGuard, c.x0, c.x1, c.bits, [](uint8_t& b, uint8_t mask) { b = uint8_t(b ^ mask); },
        [](uint8_t* bytes, size_t count) {
          for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(~bytes[i]);
        });
    std::vector<uint8_t> span(c.before.size(), 0);
    for (ptrdiff_t x = c.x0; x < c.x1; ++x) SetPixel(span.data() + kGuard, x, 0xFFFFFFFFu, c.bits);
    for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = uint8_t(inverted[i] ^ span[i]);
    ASSERT_EQ(walked, inverted) << "trial " << trial << ": " << c.bits << " bits, [" << c.x0 << ", " << c.x1 << ")";
  }
}

}  // namespace

// Reading a fuzz input as a stream of choices: bytes, numbers and texts taken from the
// front, zero once it is used up, so that every input, however short, is a valid run.
#pragma once
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p(data), left(size) {}

  bool Empty() const { return left == 0; }
  size_t Left() const { return left; }

  uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  bool Bool() { return Byte() & 1; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  uint64_t U64() { return uint64_t(U32()) | uint64_t(U32()) << 32; }
  // A value in [0, n); 0 when n is 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : U32() % n; }

  // Small values most of the time, with the boundaries of 32-bit numbers mixed in.
  int32_t Int() {
    switch (Byte() % 8) {
      case 0: return 0;
      case 1: return int32_t(Byte()) - 128;
      case 2: return std::numeric_limits<int32_t>::max();
      case 3: return std::numeric_limits<int32_t>::min();
      case 4: return -1;
      case 5: return int32_t(U32() & 0xFFFF);
      default: return int32_t(U32());
    }
  }

  // An ordinary number or one of the values that break careless arithmetic.
  double Double() {
    switch (Byte() % 12) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return std::numeric_limits<double>::max();
      case 4: return -std::numeric_limits<double>::max();
      case 5: return std::numeric_limits<double>::denorm_min();
      case 6: return 4294967296.0 * (Byte() + 1);
      case 7: return -0.0;
      case 8: {
        uint64_t bits = U64();
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
      }
      default: return (int32_t(U32()) % 100000) / 16.0;
    }
  }

  // A text of at most max bytes: a length byte, then that many bytes.
  std::string Text(size_t max) {
    size_t n = Byte();
    if (n > max) n = max;
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }

  // Everything not read yet.
  std::vector<uint8_t> Rest() {
    std::vector<uint8_t> v(p, p + left);
    p += left;
    left = 0;
    return v;
  }

 private:
  const uint8_t* p;
  size_t left;
};

}  // namespace fuzz

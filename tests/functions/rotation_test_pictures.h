// Pictures and grids shared by the rotation tests: transforms, pictures attached from a
// builder, pixel numbering and the expected outputs of tiny rotations.
#pragma once
#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/rotation_geometry.h"
#include "image/dib.h"
#include "support/heap.h"
#include "tests/common/picture_builder.h"

namespace rotationtest {

using tbxtest::PictureBuilder;

inline AffineMatrix Turn(float degrees) {
  AffineMatrix m;
  m.SetIdentity();
  m.Rotate(degrees, 0.0f, 0.0f);
  return m;
}

// Attaches a picture made by the builder; the image owns a heap copy of its pixels.
inline bool Attach(KImage& image, const PictureBuilder& b) {
  const std::vector<uint8_t> packed = b.Packed();
  const size_t header = b.HeaderBytes();
  const size_t bytes = packed.size() - header;
  void* pixels = ModuleAlloc(bytes ? bytes : 1);
  if (bytes) memcpy(pixels, packed.data() + header, bytes);
  return image.Attach(packed.data(), pixels, KDIB::HandOverBits);
}

inline void Load(KImage& image, const PictureBuilder& b) { ASSERT_TRUE(Attach(image, b)); }

// The stored value of pixel (x, y) of a 16- or 32-bit picture, whatever its masks.
inline DWORD RawAt(const KDIB& image, LONG x, LONG y) {
  const BYTE* p = image.origin + (ptrdiff_t)y * image.rowStep + (ptrdiff_t)x * (image.bitCount / 8);
  DWORD v = 0;
  memcpy(&v, p, (size_t)image.bitCount / 8);
  return v;
}

// Pixel (x, y) of a source gets 1 + x + width * y: distinct, and never 0.
inline void Number(KDIB& image) {
  for (LONG y = 0; y < image.height; ++y)
    for (LONG x = 0; x < image.width; ++x) ASSERT_TRUE(image.SetPixelAt(x, y, DWORD(1 + x + image.width * y)));
}

inline void FillWith(KDIB& image, DWORD value) {
  for (LONG y = 0; y < image.height; ++y)
    for (LONG x = 0; x < image.width; ++x) image.SetPixelAt(x, y, value);
}

inline bool MapOf(const AffineMatrix& t, LONG w, LONG h, RotationFrame* frame, ParallelogramMap* map) {
  if (!FrameOf(t, w, h, frame)) return false;
  map->Build(frame->p0, frame->p1, frame->p2, w, h);
  return true;
}

// An expected output as rows of cells separated by '/': "xy" is source pixel (x, y)
// (one digit each), "--" is a pixel the sampling leaves alone.
inline std::vector<std::vector<POINT>> Grid(const char* text) {
  std::vector<std::vector<POINT>> rows(1);
  std::istringstream in(text);
  std::string cell;
  while (in >> cell) {
    if (cell == "/") {
      rows.emplace_back();
    } else if (cell == "--") {
      rows.back().push_back(POINT{-1, -1});
    } else {
      rows.back().push_back(POINT{cell[0] - '0', cell[1] - '0'});
    }
  }
  return rows;
}

// Compares output with the grid; untouched pixels must hold background.
inline void ExpectGrid(const KDIB& source, const KDIB& output, const char* text, DWORD background) {
  const std::vector<std::vector<POINT>> rows = Grid(text);
  ASSERT_EQ(output.height, (LONG)rows.size());
  for (LONG y = 0; y < output.height; ++y) {
    ASSERT_EQ(output.width, (LONG)rows[y].size());
    for (LONG x = 0; x < output.width; ++x) {
      const POINT from = rows[y][x];
      const DWORD want = from.x < 0 ? background : source.PixelAt(from.x, from.y);
      EXPECT_EQ(output.PixelAt(x, y), want) << "output (" << x << ", " << y << ")";
    }
  }
}

// Tiny rotations whose outputs were worked out by hand, for the sampling paths and
// whole rotations.
struct GridCase {
  const char* name;
  float degrees;
  LONG w, h;
  const char* perPixel;  // expected output of the per-pixel path
  const char* fixed;     // and of the 16.16 path
};

// Worked out from the single-precision corners, the inverse mapping of each case and
// truncation toward zero. The mapping works on pixel corners: at 180 degrees output
// (x, y) takes source (3 - x, 2 - y), so the output's top row and left column fall on
// positions 3 and 2, outside the source.
inline const GridCase kGrids[] = {
    {"none", 0, 3, 2, "00 10 20 / 01 11 21", "00 10 20 / 01 11 21"},
    {"quarter", 90, 3, 2, "-- 01 / -- 11 / -- 21", "-- 01 / -- 11 / -- 21"},
    {"half", 180, 3, 2, "-- -- -- / -- 21 11", "-- -- -- / -- 21 11"},
    {"three_quarters", 270, 3, 2, "-- -- / 20 21 / 10 11", "-- -- / 20 21 / 10 11"},
    {"back_quarter", -90, 3, 2, "-- -- / 20 21 / 10 11", "-- -- / 20 21 / 10 11"},
    {"eighth", 45, 3, 2, "-- 00 -- / -- 01 10 / -- -- 21", "-- 00 -- / -- 01 10 / -- -- 21"},
    // Output (0, 1) maps to source x = -0.0000001 in single precision and to x = 0 in
    // 16.16 fixed point, whose entries are truncated.
    {"thirty", 30, 3, 2, "-- 00 -- / -- 11 20 / -- -- --", "-- 00 -- / 01 11 20 / -- -- --"},
    {"eighth_square", 45, 4, 4, "-- -- 00 -- / -- 02 11 20 / -- 13 22 31 / -- -- 33 -- / -- -- -- --",
     "-- -- 00 -- / -- 02 11 20 / -- 13 22 31 / -- -- 33 -- / -- -- -- --"},
};

inline void PrintTo(const GridCase& g, std::ostream* out) { *out << g.name; }

}  // namespace rotationtest

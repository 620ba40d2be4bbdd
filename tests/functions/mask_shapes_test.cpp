// Shape names of BMPMask in the code page the test runs in: byte-wise folding of A-Z in
// a single-byte code page (1252), the locale's case-insensitive comparison in a
// double-byte one (932).
#include <gtest/gtest.h>

#include "functions/mask_shapes.h"
#include "support/libinfo.h"

namespace {

TEST(MaskShapeNames, FirstEntryEqualIgnoringCase) {
  EXPECT_EQ(LibInfo.DoubleByte(), TBX_DOUBLE_BYTE != 0);
  struct Case {
    const char* name;
    int entry;  // -1: none
  } cases[] = {
      {"Circle", 0},         {"circle", 0},   {"CIRCLE", 0},       {"oval", 2},         {"ELLIPSE", 1},
      {"roundRECT", 3},      {"polygon", 4},  {"POLYGONWINDING", 5}, {"polygonfit", 6}, {"PolygonWindingFit", 7},
      {"", -1},              {"Circle ", -1}, {" Circle", -1},     {"Polygo", -1},      {"PolygonWindingFitX", -1},
      {"\xC7ircle", -1},     {"\x83\x41", -1},
  };
  for (const Case& c : cases) {
    const MaskShape* found = FindMaskShape(c.name);
    EXPECT_EQ(found, c.entry < 0 ? nullptr : &ShapeTable[c.entry]) << c.name;
  }
}

}  // namespace

// The filter names of BMPSmoothe in a double-byte code page (932), where they are
// compared through the locale's case-insensitive comparison.
#include <gtest/gtest.h>

#include "functions/smoothe.h"
#include "support/libinfo.h"

namespace {

TEST(SmoothingTableDoubleByte, NamesPickFiltersIgnoringCase) {
  ASSERT_TRUE(LibInfo.DoubleByte());
  struct Case {
    const char* name;
    int entry;  // -1: none
  } cases[] = {
      {"", 0},        {"standard", 1}, {"LAPLACE", 2}, {"Gauss", 3},    {"sharpen", 4},
      {"Smooth", -1}, {" gauss", -1},  {"gauss ", -1}, {"\x82\x87\x82\x81\x82\x95\x82\x93\x82\x93", -1},  // full-width
      {"\x83\x41", -1},
  };
  for (const Case& c : cases) {
    const SmoothingFilter* found = FindSmoothingFilter(c.name);
    EXPECT_EQ(found, c.entry < 0 ? nullptr : &SmoothingTable[c.entry]) << c.name;
  }
}

}  // namespace

// The progress line of tbxhost apply: count, file, rate and time left once a file is done.
#include <gtest/gtest.h>

#include "host/messages.h"

namespace {

TEST(Progress, LineShowsCountFileRateAndTimeLeft) {
  struct Case {
    size_t index, total;
    double elapsed;
    const char* line;
  } cases[] = {
      {0, 40, 0.0, "[1/40] f.png"},  // nothing done yet: no rate
      {4, 40, 2.0, "[5/40] f.png  2.0 files/s, about 18 s left"},
      {39, 40, 13.0, "[40/40] f.png  3.0 files/s, about 0 s left"},
      {10, 1000, 1.0, "[11/1000] f.png  10 files/s, about 2 min left"},
      {1, 10000, 3.0, "[2/10000] f.png  0.3 files/s, about 8.3 h left"},
  };
  for (const Case& c : cases) EXPECT_EQ(Progress::Line(c.index, c.total, "f.png", c.elapsed), c.line);
}

}  // namespace

// Lines of a module whose base name begins with "qx32ut" (any case; this program is
// QX32UT_trace) go out without prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trace.h"
#include "support_test_util.h"

namespace {

using Lines = std::vector<std::string>;

class NoPrefixTraceTest : public tbxtest::TraceChannel {};

TEST_F(NoPrefixTraceTest, LinesHaveNoPrefix) {
  ASSERT_STREQ(LibInfo.ModuleBaseName(), "QX32UT_trace");
  Trace("a\nb\r\n\r\nc");
  EXPECT_EQ(Received(), Lines({"a", "b", "", "c"}));
  Trace("\a");
  EXPECT_TRUE(Received().empty()) << "a bell alone leaves nothing to send";
  std::string line(300, 'z');
  Trace("%s", line.c_str());
  EXPECT_EQ(Received(), Lines({line.substr(0, 257), line.substr(257)}));
}

}  // namespace

// The process environment: a value read back whole, through a buffer too small for it,
// a missing and an empty variable, and deletion.
#include <gtest/gtest.h>

#include <string.h>

#include "platform/win32.h"

namespace {

// Sets, reads and deletes one variable of the process environment, checking return values and
// buffer contents. Both tests use this name and delete it at their end, so they can run in either
// order.
const char kName[] = "TBX_PLATFORM_TEST_VARIABLE";

TEST(Environment, SetGetAndDelete) {
  ASSERT_TRUE(SetEnvironmentVariableA(kName, "avx2"));
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 4u) << "the length, terminator left out";
  EXPECT_STREQ(buffer, "avx2");
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, 5), 4u) << "exactly room for the terminator";

  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, 4), 5u) << "too small: the size needed, terminator included";
  EXPECT_EQ(memcmp(buffer, "xxxx", 4), 0) << "nothing written";
  EXPECT_EQ(GetEnvironmentVariableA(kName, nullptr, 0), 5u);

  ASSERT_TRUE(SetEnvironmentVariableA(kName, nullptr));
  // An empty value also reads as 0 characters, so the last error is what identifies a missing
  // variable.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ENVVAR_NOT_FOUND);
}

TEST(Environment, AnEmptyValueReadsAsNoCharacters) {
  ASSERT_TRUE(SetEnvironmentVariableA(kName, ""));
  // Starts with other text, so the empty string below must come from a terminator that the call
  // wrote.
  char buffer[8] = "abc";
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  SetEnvironmentVariableA(kName, nullptr);
}

}  // namespace

// Character stepping and paths in the double-byte code page 932 (the test runs in a Japanese locale).
#include <gtest/gtest.h>

#include "support/libinfo.h"

namespace {

TEST(DoubleByte, CodePage932HasLeadByteRanges) {
  ASSERT_EQ(LibInfo.CodePage(), 932u);
  EXPECT_TRUE(LibInfo.DoubleByte());
  EXPECT_NE(LibInfo.CpInfo().LeadByte[0], 0);
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_TRUE(IsLeadByte(0x9F));
  EXPECT_TRUE(IsLeadByte(0xE0));
  EXPECT_FALSE(IsLeadByte(0xA0));
  EXPECT_FALSE(IsLeadByte('a'));
}

TEST(DoubleByte, NextCharStepsPairs) {
  const char text[] = "\x82\xa0z\x82";
  EXPECT_EQ(NextChar(text), text + 2);
  EXPECT_EQ(NextChar(text + 2), text + 3);
  EXPECT_EQ(NextChar(text + 3), text + 4);  // lead byte before the terminator
  EXPECT_EQ(NextChar(text + 4), text + 4);
}

struct PrevCase {
  const char* text;
  int from;
  int expected;
};

class PrevCharTest : public ::testing::TestWithParam<PrevCase> {};

TEST_P(PrevCharTest, FindsStartOfPreviousCharacter) {
  const PrevCase& c = GetParam();
  EXPECT_EQ(PrevChar(c.text, c.text + c.from) - c.text, c.expected);
}

// 0x82 0xA0 is one character; 0x81 0x81 0x81 0x81 are two; 'a' is single.
INSTANTIATE_TEST_SUITE_P(Cases, PrevCharTest,
                         ::testing::Values(PrevCase{"a\x82\xa0", 3, 1}, PrevCase{"\x82\xa0z", 3, 2},
                                           PrevCase{"\x81\x81\x81\x81z", 4, 2}, PrevCase{"a\x81\x81\x81\x81", 5, 3},
                                           PrevCase{"az", 1, 0}, PrevCase{"\x82\xa0", 2, 0}));

TEST(DoubleByte, SplitPathKeepsDoubleByteCharactersWhole) {
  // 0x95 0x5C is one character whose trail byte is the backslash: not a separator.
  char dir[256], name[256], ext[256];
  SplitPath("c:\\a\\\x95\\x.txt", nullptr, dir, name, ext);
  EXPECT_STREQ(dir, "\\a\\");
  EXPECT_STREQ(name, "\x95\\x");
  EXPECT_STREQ(ext, ".txt");
}

TEST(DoubleByte, MakePathLooksAtTheLastCharacterNotByte) {
  char out[64];
  MakePath(out, nullptr, "d\x95\\", "f", nullptr);
  EXPECT_STREQ(out, "d\x95\\\\f");
  MakePath(out, nullptr, "d\\", "f", nullptr);
  EXPECT_STREQ(out, "d\\f");
}

}  // namespace

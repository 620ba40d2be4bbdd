// A process in a Japanese locale (LC_ALL=ja_JP.UTF-8): the ANSI code page is 932.
#include <gtest/gtest.h>

#include <string.h>

#include "platform/win32.h"
#include "tests/platform/wide.h"

namespace {

// Checks that the ANSI functions follow the locale of the process when it is Japanese, from the
// code-page query through conversion with CP_ACP to CompareStringA. The tests share no state, but
// each needs the process to have been started in that locale.
TEST(JapaneseLocale, AnsiCodePageIsShiftJis) {
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(memcmp(info.LeadByte, ranges, sizeof ranges), 0);
  // The cases lie on both sides of each range end: 0x80 and 0x81, 0x9F and 0xA0, 0xDF and 0xE0,
  // 0xFC and 0xFD.
  struct {
    BYTE b;
    BOOL lead;
  } cases[] = {{0x41, FALSE}, {0x80, FALSE}, {0x81, TRUE}, {0x9F, TRUE}, {0xA0, FALSE},
               {0xDF, FALSE}, {0xE0, TRUE},  {0xFC, TRUE}, {0xFD, FALSE}};
  for (const auto& c : cases) EXPECT_EQ(IsDBCSLeadByte(c.b), c.lead) << int(c.b);
}

TEST(JapaneseLocale, AnsiTextConvertsThroughShiftJis) {
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "\x82\xA0x", -1, wide, 8), 3);
  EXPECT_EQ(wide[0], 0x3042);
  EXPECT_EQ(wide[1], 'x');
  char text[8];
  BOOL used = TRUE;
  // U+3042 takes two bytes, the half-width U+FF71 one, and the terminator one, 4 in all.
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, Wide(u"\u3042\uFF71").c_str(), -1, text, 8, nullptr, &used), 4);
  EXPECT_STREQ(text, "\x82\xA0\xB1");
  EXPECT_FALSE(used);
}

TEST(JapaneseLocale, CompareStringReadsDoubleByteCharacters) {
  // Both texts start with the same lead byte; the trail bytes decide.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "\x82\xA0", -1, "\x82\xA0", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "\x82\xA0" "A", -1, "\x82\xA0" "a", -1), CSTR_EQUAL);
}

}  // namespace

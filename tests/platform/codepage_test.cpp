// Code-page information and conversion, in the test locale (LC_ALL=en_US.UTF-8: ANSI code
// page 1252) and in explicitly named code pages.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "platform/win32.h"
#include "tests/platform/wide.h"

namespace {

// Checks code-page queries and the conversions between bytes and UTF-16, in the ANSI code page of
// the process and in code pages given by number. ToWide and ToBytes wrap the two-step call, first
// without a buffer to get the size and then with one of that size, and turn a failure into the
// text <failed> so that it shows up in the comparison. The Conversion rows run through both
// helpers, and Hex makes the UTF-16 side readable in failure messages. Tests of sizes and error
// codes call the API directly, since the helpers hide both.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), nullptr, 0);
  if (n <= 0) return u"<failed>";
  WideString out(size_t(n), 0);
  EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), &out[0], n), n);
  return Utf16(out);
}

// Both calls pass the same default character and flag, so the size measured first holds for the
// bytes written second. An empty text has length 0, which the API refuses, so it comes back as
// <failed>.
std::string ToBytes(UINT cp, const std::u16string& text, BOOL* usedDefault, const char* defaultChar = nullptr) {
  WideString wide = Wide(text);
  int n = WideCharToMultiByte(cp, 0, wide.data(), int(wide.size()), nullptr, 0, defaultChar, usedDefault);
  if (n <= 0) return "<failed>";
  std::string out(size_t(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, wide.data(), int(wide.size()), &out[0], n, defaultChar, usedDefault), n);
  return out;
}

// Works on UTF-16 units, not characters: U+1F600 shows as its two surrogates, "D83D DE00 ".
std::string Hex(const std::u16string& s) {
  std::string out;
  char unit[8];
  for (char16_t c : s) {
    snprintf(unit, sizeof unit, "%04X ", unsigned(c));
    out += unit;
  }
  return out;
}

TEST(CodePages, TestLocaleIsWesternEuropean) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409u);
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_EQ(info.DefaultChar[0], '?');
  // Lead-byte ranges are pairs ended by a pair of zeros, so a zero first pair means that no byte
  // starts a double-byte character.
  EXPECT_EQ(info.LeadByte[0], 0);
  EXPECT_EQ(info.LeadByte[1], 0);
  for (int b = 0; b < 256; ++b) ASSERT_FALSE(IsDBCSLeadByte(BYTE(b))) << b;
}

TEST(CodePages, InformationOfEachCodePage) {
  struct Case {
    UINT cp, maxCharSize;
    BYTE lead[6];
  } cases[] = {
      {932, 2, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}}, {936, 2, {0x81, 0xFE, 0, 0}}, {949, 2, {0x81, 0xFE, 0, 0}},
      {950, 2, {0x81, 0xFE, 0, 0}},             {1250, 1, {0, 0}},           {1251, 1, {0, 0}},
      {1252, 1, {0, 0}},                        {1253, 1, {0, 0}},           {1254, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    CPINFO info;
    // With the struct preset to 0xCC, the zeros that end the lead-byte ranges must have been
    // written by the call.
    memset(&info, 0xCC, sizeof info);
    ASSERT_TRUE(GetCPInfo(c.cp, &info)) << c.cp;
    EXPECT_EQ(info.MaxCharSize, c.maxCharSize) << c.cp;
    EXPECT_EQ(info.DefaultChar[0], '?') << c.cp;
    // Six bytes are compared, room for two ranges and the end pair. Shorter initialisers are
    // filled up with zeros, so for 936 the four bytes after 0x81, 0xFE must be 0 too.
    EXPECT_EQ(memcmp(info.LeadByte, c.lead, sizeof c.lead), 0) << c.cp;
    for (int b = 0; b < 256; ++b) {
      bool lead = false;
      // Takes the ranges in pairs, both ends included, until a zero start. For 932, 0x9F lies in
      // 0x81-0x9F and is a lead byte, while 0xA0 lies in neither range.
      for (int i = 0; c.lead[i]; i += 2) lead = lead || (b >= c.lead[i] && b <= c.lead[i + 1]);
      ASSERT_EQ(IsDBCSLeadByteEx(c.cp, BYTE(b)) != FALSE, lead) << c.cp << " byte " << b;
    }
  }
}

// Bytes and the UTF-16 they stand for; the conversions both ways must agree with them.
struct Conversion {
  UINT cp;
  std::string bytes;
  std::u16string wide;
  // False where the wide text holds a replacement character, from which the original bytes cannot
  // be recovered; such rows are checked for decoding alone.
  bool roundTrip;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter, which would otherwise print as raw bytes.
void PrintTo(const Conversion& c, std::ostream* out) { *out << "code page " << c.cp << ": " << Hex(c.wide); }

class ConversionTable : public ::testing::TestWithParam<Conversion> {};

TEST_P(ConversionTable, ConvertsAsWindows) {
  const Conversion& c = GetParam();
  EXPECT_EQ(Hex(ToWide(c.cp, c.bytes)), Hex(c.wide)) << "code page " << c.cp;
  if (c.roundTrip) {
    BOOL used = FALSE;
    // UTF-8 takes no default character and reports none.
    EXPECT_EQ(ToBytes(c.cp, c.wide, c.cp == CP_UTF8 ? nullptr : &used), c.bytes) << "code page " << c.cp;
    // Shows that no character of the row was replaced. For UTF-8 the flag was not passed, so this
    // reads its initial FALSE.
    EXPECT_FALSE(used);
  }
}

// The row with an embedded zero gives both strings an explicit length of 2, as a plain literal
// would stop at the zero. It also shows that a zero trail byte is kept: 0x81 0x00 decodes to
// U+30FB and a zero unit, whereas 0x81 0x20 becomes a single U+30FB.
INSTANTIATE_TEST_SUITE_P(
    CodePages, ConversionTable,
    ::testing::Values(
        // Single-byte code pages, with the bytes their tables leave undefined.
        Conversion{1252, "A\x80\x8A\x9F\xE9\xFF", u"A\u20AC\u0160\u0178\u00E9\u00FF", true},
        Conversion{1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D", true},
        Conversion{1250, "\x8A\xA3\xB9\xFF", u"\u0160\u0141\u0105\u02D9", true},
        Conversion{1251, "\xC0\xFF\x88\xA8", u"\u0410\u044F\u20AC\u0401", true},
        Conversion{1253, "\xC1\xF9\xAA\xD2", u"\u0391\u03C9\uF8F9\uF8FA", true},
        Conversion{1254, "\xD0\xDD\xFD\xFE", u"\u011E\u0130\u0131\u015F", true},
        // Double-byte code pages.
        Conversion{932, "\x82\xA0", u"\u3042", true},
        Conversion{932, "A\x81\x40\xB1\x88\x9F", u"A\u3000\uFF71\u4E9C", true},
        Conversion{932, "\x80\xA0\xFD", u"\u0080\uF8F0\uF8F1", true},
        Conversion{936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D", true},
        Conversion{949, "\xB0\xA1\xC7\xD1", u"\uAC00\uD55C", true},
        Conversion{950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587", true},
        // Invalid double-byte sequences: the default Unicode character of the code page.
        Conversion{932, "\x81\x20", u"\u30FB", false},
        Conversion{932, "\x81", u"\u30FB", false},
        Conversion{932, std::string("\x81\0", 2), std::u16string(u"\u30FB\0", 2), false},
        Conversion{936, "\x81\x20", u"?", false},
        // UTF-8.
        Conversion{CP_UTF8, "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", u"a\u00E9\u3042\U0001F600", true},
        Conversion{CP_UTF8, "\xC3(", u"\uFFFD(", false}));

// A length of -1 takes the text up to and including its terminator: "abc" gives 4 units, and
// U+3042 in 932 gives two bytes plus one. The size reported without a buffer must equal the count
// returned when writing.
TEST(CodePages, TerminatorIsCountedWithLengthMinusOne) {
  EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "abc", -1, nullptr, 0), 4);
  WCHAR wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "abc", -1, wide, 8), 4);
  EXPECT_EQ(wide[3], 0);
  EXPECT_EQ(WideCharToMultiByte(932, 0, Wide(u"\u3042").c_str(), -1, nullptr, 0, nullptr, nullptr), 3);
  char text[8];
  EXPECT_EQ(WideCharToMultiByte(932, 0, Wide(u"\u3042").c_str(), -1, text, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(text, "\x82\xA0");
}

TEST(CodePages, TooSmallBufferFails) {
  WCHAR wide[3];
  SetLastError(0);
  // Needs 7 units with the terminator and is offered 3.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abcdef", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  char text[2];
  SetLastError(0);
  // One character goes in without a terminator, but its two bytes do not fit the stated size of 1.
  EXPECT_EQ(WideCharToMultiByte(932, 0, Wide(u"\u3042").c_str(), 1, text, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

// Before each call the flag holds the opposite of the expected value, so the call must write it in
// both directions, TRUE for a replacement and FALSE for none.
TEST(CodePages, MissingCharactersBecomeTheDefaultCharacter) {
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(1252, u"a\u3042b", &used), "a?b");
  EXPECT_TRUE(used);
  used = FALSE;
  EXPECT_EQ(ToBytes(1252, u"a\u3042", &used, "*"), "a*");
  EXPECT_TRUE(used);
  used = FALSE;
  EXPECT_EQ(ToBytes(932, u"\u0141", &used), "?");
  EXPECT_TRUE(used);
  used = TRUE;
  EXPECT_EQ(ToBytes(1251, u"\u0416", &used), "\xC6");
  EXPECT_FALSE(used);
}

// The last error is cleared before each failing conversion, so that a code left by an earlier call
// cannot satisfy the check.
TEST(CodePages, ErrorsOfTheArguments) {
  WCHAR wide[8];
  SetLastError(0);
  // The same bytes decode to U+30FB in the table above; this flag turns the replacement into a
  // failure.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x81\x20", 2, wide, 8), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0x80, "a", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
  SetLastError(0);
  // A length of 0 is an error, not an empty text.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 0, wide, 8), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 3, wide, 8), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  CPINFO info;
  EXPECT_FALSE(GetCPInfo(12345, &info));
}

}  // namespace

// Text functions, String and Format in the double-byte code page 932 (the test runs
// with a Japanese locale). Texts are written as bytes:
//   A = "\x82\xA0" (U+3042)   I = "\x82\xA2" (U+3044)   U = "\x82\xA4" (U+3046)
//   SO = "\x83\x5C" (U+30BD, trail byte '\')   KA = "\x83\x41" (U+30A2, trail byte 'A')
//   FA = "\x82\x81" (fullwidth a, U+FF41)      FUA = "\x82\x60" (fullwidth A, U+FF21)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/libinfo.h"
#include "support/string.h"
#include "support/text.h"
#include "support/trace.h"
#include "support_test_util.h"

namespace {

// These macros are string literals, so neighbours join at compile time: A "a" is the three bytes
// 82 A0 61. Escapes are resolved before the joining, so a hex escape never swallows a letter from
// the next literal.
#define A "\x82\xA0"
#define I "\x82\xA2"
#define U "\x82\xA4"
#define SO "\x83\x5C"
#define KA "\x83\x41"
#define FA "\x82\x81"
#define FUA "\x82\x60"

int Sign(int v) { return (v > 0) - (v < 0); }

// A copy of text in a heap block of exactly its size, so that a read past the
// terminator is caught by the address sanitizer.
std::vector<char> Exact(const char* text) { return std::vector<char>(text, text + strlen(text) + 1); }

// Fixture of the cases that build String objects; the plain text functions are tested without it.
class DbcsTest : public tbxtest::HeapBalancedTest {};

TEST(DbcsCodePage, IsJapanese) {
  // Every byte-level expectation below presumes code page 932. A failure here ends only this test,
  // so under another locale the others still run and their failures mean little.
  ASSERT_EQ(GetACP(), 932u);
  EXPECT_TRUE(LibInfo.DoubleByte());
  EXPECT_TRUE(IsLeadByte(0x82));
  EXPECT_FALSE(IsLeadByte('a'));
}

TEST(DbcsText, CountsAndStepsWholeCharacters) {
  EXPECT_EQ(CountChars(A "a"), 2);
  EXPECT_EQ(CountChars(A I U), 3);
  const char text[] = "x" A "y";
  // The range is the bytes 78 82 A0 79, four bytes but three characters; swapping the two pointers
  // must give the same count.
  EXPECT_EQ(CountCharsBetween(text, text + 4), 3);
  EXPECT_EQ(CountCharsBetween(text + 4, text), 3);
  std::vector<char> cut = Exact("a\x82");  // ends in a lone lead byte
  // The lone lead byte counts as one character and must not take the terminator as its trail byte.
  EXPECT_EQ(CountChars(cut.data()), 2);
}

TEST(DbcsText, CopyTextKeepsCharactersWhole) {
  struct Case {
    const char* src;
    unsigned room;
    const char* expected;
  };
  // The room is in bytes and includes the terminator. "a" A needs 1 + 2 + 1 = 4, so with room 3
  // the half that would fit is dropped and "a" remains. A lone lead byte already in the source is
  // copied as it is.
  const Case cases[] = {
      {"a" A, 3, "a"}, {"a" A, 4, "a" A}, {A, 2, ""}, {A "b", 3, A}, {"a\x82", 10, "a\x82"},
  };
  for (const Case& c : cases) {
    std::vector<char> src = Exact(c.src);
    char dest[16];
    // The filler is not zero, so the terminator has to come from CopyText.
    memset(dest, 'Z', sizeof dest);
    CopyText(dest, src.data(), c.room);
    EXPECT_STREQ(dest, c.expected) << "room " << c.room;
  }
}

TEST(DbcsText, FindSkipsTrailBytes) {
  // The bytes are 83 5C 5C 78: index 1 is a trail byte, index 2 the real backslash. The last
  // argument of FindText picks the unit of the answer, false for bytes (2) and true for characters
  // (1).
  const char text[] = SO "\\x";
  EXPECT_EQ(FindChar(text, '\\'), text + 2) << "the trail byte of SO is not a backslash";
  EXPECT_EQ(FindChar(SO, '\\'), nullptr);
  EXPECT_EQ(FindText(text, "\\x", false), 2);
  EXPECT_EQ(FindText(text, "\\x", true), 1);
  EXPECT_EQ(FindText(A I U, U, false), 4);
  EXPECT_EQ(FindText(A I U, U, true), 2);
  EXPECT_EQ(FindText(KA, "A", false), -1) << "the trail byte of KA is not an A";
  // A2 is the trail byte of I, at byte 3, where a plain byte search would find it.
  EXPECT_EQ(FindText(A I, "\xA2", false), -1);
}

TEST(DbcsText, ComparesWholeCharacters) {
  struct Case {
    const char* a;
    const char* b;
    unsigned n;
    int sign;
  };
  const Case equal[] = {
      {A I, A I, 4, 0}, {A I, A U, 2, 0}, {"a" A, "a" A, 10, 0}, {A, A, 2, 0},
  };
  for (const Case& c : equal) EXPECT_EQ(CompareTextN(c.a, c.b, c.n), 0) << "n " << c.n;
  EXPECT_NE(CompareTextN(A I, A U, 4), 0);
  EXPECT_NE(CompareTextN(A, I, 2), 0);
  EXPECT_LT(CompareTextN("ab", "abc", 10), 0);
  std::vector<char> a = Exact("a\x82");
  std::vector<char> b = Exact("a\x82");
  EXPECT_EQ(CompareTextN(a.data(), b.data(), 10), 0) << "a text ending in a lone lead byte";
  EXPECT_EQ(CompareTextNoCaseN(a.data(), b.data(), 10), 0);
  EXPECT_EQ(CompareTextNoCaseN(FA "b", FUA "B", 3), 0) << "fullwidth letters compare upper-cased";
  // Six bytes cover just the ASCII part, so the A that follows on one side does not matter.
  EXPECT_EQ(CompareTextNoCaseN("QX32UT" A, "qx32ut", 6), 0);
  EXPECT_NE(CompareTextNoCaseN(A, I, 2), 0);
  EXPECT_EQ(CompareChars(A, A), 0);
  EXPECT_EQ(Sign(CompareTextNoCase("Circle" A, "CIRCLE" A)), 0);
}

TEST_F(DbcsTest, StringCountsAndCutsCharacters) {
  String s(A "a");
  EXPECT_EQ(s.GetLength(), 3u);
  EXPECT_EQ(s.GetLength(true), 2u);
  EXPECT_STREQ(s.Left(1, true).GetText(), A);
  // Counting in bytes may split a character; here only its lead byte is left.
  EXPECT_STREQ(s.Left(1, false).GetText(), "\x82");
  EXPECT_STREQ(String(A I U).Mid(1, String::kToEnd, true).GetText(), I U);
  EXPECT_STREQ(String(A I U).Mid(1, 1, true).GetText(), I);
  // A start at the end of the text gives an empty string, and a count past the end is cut to what
  // is there.
  EXPECT_STREQ(String(A I U).Mid(3, 1, true).GetText(), "");
  EXPECT_STREQ(String(A "b" I, 1, 2, true).GetText(), "b" I);
  EXPECT_STREQ(String(A I, 2, 9, true).GetText(), "");
}

TEST_F(DbcsTest, StringEditsCharacters) {
  String removed(A I U);
  removed.Remove(1, 1, true);
  EXPECT_STREQ(removed.GetText(), A U);
  EXPECT_EQ(removed.GetLength(), 4u);
  String replaced(A I U);
  replaced.ReplaceRange(1, 1, "x", true);
  EXPECT_STREQ(replaced.GetText(), A "x" U);
  String inserted(A I);
  // Start 2 is the length in characters and the count is 0, so this appends.
  inserted.ReplaceRange(2, 0, "z", true);
  EXPECT_STREQ(inserted.GetText(), A I "z");
  String find(A I U);
  EXPECT_EQ(find.Find(U, true), 2);
  EXPECT_EQ(find.Find(U, false), 4);
  String twice(A "x" A "x");
  EXPECT_EQ(twice.Find("x", true), 1);
  // FindNext goes on behind the match of the Find before it, so it needs that call on the same
  // object.
  EXPECT_EQ(twice.FindNext("x", true), 3);
  String path(SO "\\b" SO "\\c");
  EXPECT_EQ(path.Replace("\\", "/", String::kToEnd), 2) << "trail bytes are no backslashes";
  EXPECT_STREQ(path.GetText(), SO "/b" SO "/c");
  String token(SO "\\b");
  EXPECT_STREQ(token.Token(0, "\\", false).GetText(), SO);
  EXPECT_STREQ(token.Token(1, "\\", false).GetText(), "b");
  String grow(A I U);
  EXPECT_EQ(grow.Replace(I, "ii", String::kToEnd), 1);
  EXPECT_STREQ(grow.GetText(), A "ii" U);
}

TEST_F(DbcsTest, ToLowerLeavesDoubleByteCharactersAlone) {
  // KA ends in the byte 41, an ASCII 'A'; lowering byte by byte would make it 83 61, another
  // character. The fullwidth A stays upper-case too, although CompareTextNoCaseN treats it as
  // equal to its small form.
  EXPECT_STREQ(String(FUA "B" KA "C").ToLower().GetText(), FUA "b" KA "c");
}

TEST_F(DbcsTest, Utf16Conversion) {
  String s(A "a");
  const WCHAR* wide = s.GetWide();
  EXPECT_EQ(wide[0], 0x3042);
  EXPECT_EQ(wide[1], u'a');
  EXPECT_EQ(wide[2], 0);
  const WCHAR text[] = {0x30BD, u'\\', 0x3046, 0};
  String back(text);
  EXPECT_STREQ(back.GetText(), SO "\\" U);
  EXPECT_EQ(back.GetLength(), 5u);
  // For UTF-16 input, start and count are in UTF-16 units: units 1 and 2 become three bytes.
  EXPECT_STREQ(String(text, 1, 2).GetText(), "\\" U);
}

TEST_F(DbcsTest, FormatCopiesDoubleByteLiterals) {
  String s;
  EXPECT_EQ(s.Format(SO "%d" A "%%", 5), 6);
  EXPECT_STREQ(s.GetText(), SO "5" A "%");
  // Format returns bytes, and the width pads in bytes as well: 2 + 1 + (2 + 2 blanks) + 1 = 8.
  EXPECT_EQ(s.Format("%s|%-4s|", A, A), 8);
  EXPECT_STREQ(s.GetText(), A "|" A "  |");
  static const WCHAR wide[] = {0x3042, 0x3044, 0};
  // The precision of %.1ls counts wide characters, so it admits both bytes of A: 4 + 1 + 2 + 1 + 2
  // = 10.
  EXPECT_EQ(s.Format("%ls|%.1ls|%lc", wide, wide, 0x3046), 10) << "UTF-16 texts are allowed the bytes they need";
  EXPECT_STREQ(s.GetText(), A I "|" A "|" U);
}

}  // namespace

// Host texts quoted in trace lines: control characters escaped, double-byte characters
// kept whole (a trail byte '\' included), a lead byte before a control character no
// character, and a long text cut at a whole character within the 1024 bytes of a line.
TEST(DbcsTraceQuoted, EscapesControlCharactersAndKeepsCharactersWhole) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {SO "\a" A, SO "\\x07" A},
      {"a\r\nb\x7F", "a\\x0D\\x0Ab\\x7F"},
      {"\x82\a", "\x82\\x07"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(TraceQuoted(c.text).Text(), c.quoted) << c.quoted;
  std::string longText = "x";
  for (int i = 0; i < 600; ++i) longText += A;
  const std::string cut = TraceQuoted(longText.c_str()).Text();
  // The text has 1 + 600 * 2 = 1201 bytes. A 512th double-byte character would end at byte 1025,
  // so the cut falls at 1 + 511 * 2 = 1023 and one byte stays unused.
  EXPECT_EQ(cut, longText.substr(0, 1023)) << "1 + 511 whole characters";
  const std::string bells(400, '\a');
  // Each bell becomes four bytes, so 400 of them would need 1600; 1024 / 4 = 256 fit exactly.
  EXPECT_EQ(std::string(TraceQuoted(bells.c_str()).Text()).size(), 1024u) << "256 whole escapes";
}

// Text functions in a single-byte code page (the tests run with an English locale:
// ANSI code page 1252).
#include <gtest/gtest.h>

#include <string>

#include "support/libinfo.h"
#include "support/text.h"

namespace {

// The expected values in the tests below depend on this code page: bytes such as \xE9 count as one
// character, so byte and character positions coincide.
TEST(TextCodePage, IsSingleByte) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_FALSE(LibInfo.DoubleByte());
}

struct CopyCase {
  const char* src;
  unsigned room;
  const char* expected;
};

TEST(CopyText, CopiesAtMostRoomMinusOneBytes) {
  // The room includes the terminating zero: "abc" with room 3 leaves space for "ab" and the zero,
  // and room 1 gives an empty string. Room 100 is larger than dest, so that case also requires
  // CopyText to stop at the end of the source and not pad up to the room.
  const CopyCase cases[] = {
      {"abc", 3, "ab"}, {"abc", 1, ""}, {"abc", 4, "abc"}, {"abc", 100, "abc"}, {"", 5, ""}, {"\xE9t\xE9", 3, "\xE9t"},
  };
  for (const CopyCase& c : cases) {
    char dest[16];
    // The fill makes a stray write visible. After "ab" and its zero, dest[3] must still be 'Z'.
    memset(dest, 'Z', sizeof dest);
    CopyText(dest, c.src, c.room);
    EXPECT_STREQ(dest, c.expected) << c.src << " room " << c.room;
    EXPECT_EQ(dest[strlen(c.expected) + 1], 'Z') << "wrote past the terminator";
  }
}

TEST(CopyText, RoomZeroWritesNothing) {
  // Starting from a non-empty text shows that not even a terminator is written; one at dest[0]
  // would turn "xyz" into "".
  char dest[4] = {'x', 'y', 'z', '\0'};
  CopyText(dest, "abc", 0);
  EXPECT_STREQ(dest, "xyz");
}

struct FindCase {
  const char* text;
  const char* what;
  int expected;
};

TEST(FindText, ByteOffsetOfFirstOccurrence) {
  // An empty search text is not found (-1), where strstr would report a match at the start. "lox"
  // matches two bytes and then meets the end of "hello", which must count as a miss.
  const FindCase cases[] = {
      {"hello", "lo", 3}, {"hello", "", -1},     {"hello", "x", -1}, {"hello", "hello", 0},
      {"hel", "hello", -1}, {"aab", "ab", 1},   {"abab", "ab", 0},  {"", "a", -1},
      {"hello", "o", 4},  {"hello", "lox", -1},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindText(c.text, c.what, false), c.expected) << c.text << " / " << c.what;
    EXPECT_EQ(FindText(c.text, c.what, true), c.expected) << c.text << " / " << c.what << " in chars";
  }
}

TEST(FindChar, FirstPositionOrTerminatorOrNull) {
  const char text[] = "hello";
  EXPECT_EQ(FindChar(text, 'l'), text + 2);
  EXPECT_EQ(FindChar(text, 'h'), text);
  EXPECT_EQ(FindChar(text, 'z'), nullptr);
  // The terminator can be searched for like any other character, so this returns its position and
  // not null.
  EXPECT_EQ(FindChar(text, '\0'), text + 5);
}

TEST(CountChars, CountsBytesInSingleByteCodePage) {
  // The array is longer than its text so that text + 10 below is still a valid pointer. The count
  // from text to there stops at index 4, the first zero.
  const char text[12] = "ab\xE9\xFF";
  EXPECT_EQ(CountChars(text), 4);
  EXPECT_EQ(CountChars(""), 0);
  EXPECT_EQ(CountCharsBetween(text + 1, text + 3), 2);
  EXPECT_EQ(CountCharsBetween(text + 3, text + 1), 2) << "order of the positions does not matter";
  EXPECT_EQ(CountCharsBetween(text, text + 10), 4) << "stops at the terminator";
}

struct CompareCase {
  const char* a;
  const char* b;
  int sign;  // expected sign of the result
};

// Reduces a result to -1, 0 or 1, so the tables check its sign and do not depend on its size.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareTextNoCase, LocaleOrderIgnoringCase) {
  const CompareCase cases[] = {
      {"Circle", "CIRCLE", 0}, {"a", "B", -1}, {"B", "a", 1}, {"abc", "abd", -1},
      {"", "", 0},             {"", "a", -1},  {"ab", "a", 1},
      {"\xC0", "\xE0", -1},  // equal to the locale; the tie-break folds A-Z only
  };
  for (const CompareCase& c : cases) EXPECT_EQ(Sign(CompareTextNoCase(c.a, c.b)), c.sign) << c.a << " / " << c.b;
}

TEST(CompareChars, LocaleOrderWithByteTieBreak) {
  EXPECT_EQ(CompareChars("a", "a"), 0);
  EXPECT_LT(CompareChars("a", "b"), 0);
  EXPECT_GT(CompareChars("b", "a"), 0);
}

struct CompareNCase {
  const char* a;
  const char* b;
  unsigned n;
  int sign;
};

TEST(CompareTextN, ComparesAtMostNBytes) {
  // A terminator ends the comparison before n does: "ab" equals "ab" with n 10. With n 0 nothing
  // is compared and the result is 0. Case counts here, and \xE9 must sort after "e"; compared as
  // signed chars it would be -23 against 101 and come out first.
  const CompareNCase cases[] = {
      {"abcX", "abcY", 3, 0}, {"abcX", "abcY", 4, -1}, {"ab", "ab", 10, 0}, {"ab", "abc", 10, -1},
      {"b", "a", 1, 1},       {"x", "y", 0, 0},         {"A", "a", 1, -1},   {"\xE9", "e", 1, 1},
  };
  for (const CompareNCase& c : cases)
    EXPECT_EQ(Sign(CompareTextN(c.a, c.b, c.n)), c.sign) << c.a << " / " << c.b << " n " << c.n;
}

TEST(CompareTextNoCaseN, FoldsAsciiLetters) {
  // "[" against "a" fixes the direction of folding: '[' is 91, below 'a' (97) but above 'A' (65),
  // so folding to upper case would turn the sign round. "qx32" ends before n is reached and so
  // sorts before "qx32ut".
  const CompareNCase cases[] = {
      {"QX32UTxyz", "qx32ut", 6, 0}, {"abc", "ABD", 3, -1}, {"abc", "ABD", 2, 0}, {"[", "a", 1, -1},
      {"qx3uut", "QX3UUT", 6, 0},    {"qx32", "qx32ut", 6, -1},
  };
  for (const CompareNCase& c : cases)
    EXPECT_EQ(Sign(CompareTextNoCaseN(c.a, c.b, c.n)), c.sign) << c.a << " / " << c.b << " n " << c.n;
}

}  // namespace

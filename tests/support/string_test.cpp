// String: blocks and sharing, substrings, search, editing, case, UTF-16 and comparison
// in a single-byte code page (1252). Every test checks that the module heap balances.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/string.h"
#include "support_test_util.h"

namespace {


// Heap counts in these tests are differences from blocksAtStart or from a reading taken inside the
// test, so what the module already holds does not matter.
class StringTest : public tbxtest::HeapBalancedTest {};

// Reduces a comparison result to -1, 0 or 1, because the Compare test fixes the direction and not
// the magnitude: 7 gives 1 - 0 = 1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST_F(StringTest, NullAndEmptyReadAsEmptyText) {
  String none;
  String empty("");
  String null(static_cast<const char*>(nullptr));
  // Five zero characters still make an empty text: the count does not matter when the first byte
  // already ends the string.
  String zeroChar('\0', 5);
  for (String* s : {&none, &empty, &null, &zeroChar}) {
    EXPECT_STREQ(s->GetText(), "");
    EXPECT_EQ(s->GetLength(), 0u);
    EXPECT_EQ(s->GetLength(true), 0u);
    // The wide text is indexed directly, so GetWide has to give a readable terminator even for a
    // string without text.
    EXPECT_EQ(s->GetWide()[0], 0);
    EXPECT_EQ(s->GetAt(0), '\0');
  }
  // Checked while the four strings still exist and after every getter has run, so a block kept by
  // GetText or GetWide would be counted too.
  EXPECT_EQ(LiveBlocks(), blocksAtStart) << "an empty text needs no block";
}

// Capacity rule: text of n bytes needs the smallest multiple of 16 above n; up to 32
// bytes live in the block's inline store, larger texts in one separate block.
TEST_F(StringTest, InlineStoreUpTo31BytesThenExactSeparateBlock) {
  struct Case {
    size_t length;
    DWORD blocks;
    SIZE_T separateBytes;
  };
  // 31 bytes need 32 and still fit inline; 32 bytes need 48 and so a second block; 48 bytes need
  // 64, because a multiple equal to the length leaves no room for the terminator.
  const Case cases[] = {{1, 1, 0}, {15, 1, 0}, {16, 1, 0}, {31, 1, 0}, {32, 2, 48}, {47, 2, 48}, {48, 2, 64}, {100, 2, 112}};
  for (const Case& c : cases) {
    const SIZE_T bytesBefore = LiveBytes();
    const std::string text(c.length, 'q');
    String s(text.c_str());
    EXPECT_EQ(s.GetLength(), c.length);
    EXPECT_EQ(LiveBlocks() - blocksAtStart, c.blocks) << c.length;
    // The inline store is part of StringBuffer and is paid for even when unused: a text of 32
    // bytes costs sizeof(StringBuffer) + 48.
    EXPECT_EQ(LiveBytes() - bytesBefore, sizeof(StringBuffer) + c.separateBytes) << c.length;
  }
}

TEST_F(StringTest, GrowthGoesToTheExactNeedWithoutShrinking) {
  String s("0123456789");
  // Read once s exists, so its StringBuffer is already in the baseline and only the separate
  // storage shows in the differences below.
  const SIZE_T bytesBefore = LiveBytes();
  s += std::string(30, 'x').c_str();  // 40 bytes: 48 needed
  EXPECT_EQ(LiveBytes() - bytesBefore, 48u);
  s += "1234567";  // 47 bytes still fit
  EXPECT_EQ(LiveBytes() - bytesBefore, 48u);
  s += "8";  // 48 bytes: 64 needed
  EXPECT_EQ(LiveBytes() - bytesBefore, 64u);
  // Drops the first 40 of 48 bytes. The 8 that remain would fit the inline store again, yet the
  // text stays in its 64 bytes.
  s.Remove(0, 40, false);
  EXPECT_STREQ(s.GetText(), "12345678");
  EXPECT_EQ(LiveBytes() - bytesBefore, 64u) << "blocks never shrink";
}

TEST_F(StringTest, CopiesShareUntilOneChanges) {
  String a("hello");
  const DWORD blocks = LiveBlocks();
  String b(a);
  String c;
  c = a;
  EXPECT_EQ(LiveBlocks(), blocks) << "copies share the block";
  // Both sides are char pointers, so this compares addresses: equal means one shared block, not
  // merely equal text.
  EXPECT_EQ(b.GetText(), a.GetText());
  // Writing through the index must first give b a block of its own. a and c go on sharing the old
  // one, hence exactly one more block below.
  b[0] = 'j';
  EXPECT_STREQ(a.GetText(), "hello");
  EXPECT_STREQ(b.GetText(), "jello");
  EXPECT_STREQ(c.GetText(), "hello");
  EXPECT_NE(b.GetText(), a.GetText());
  EXPECT_EQ(LiveBlocks(), blocks + 1);
  c += "!";
  EXPECT_STREQ(a.GetText(), "hello");
  EXPECT_STREQ(c.GetText(), "hello!");
  // By now b and c have each moved to their own block, so clearing a must not reach them.
  a.Clear();
  EXPECT_STREQ(a.GetText(), "");
  EXPECT_STREQ(b.GetText(), "jello");
  EXPECT_STREQ(c.GetText(), "hello!");
}

TEST_F(StringTest, EmptyAppendNeitherCopiesNorChanges) {
  String a("abc");
  String b(a);
  b += "";
  b += String();
  // An address comparison again: an append that separated b before noticing there was nothing to
  // add would pass a text comparison but fail here.
  EXPECT_EQ(a.GetText(), b.GetText()) << "still shared";
}

TEST_F(StringTest, AssignmentAndConcatenation) {
  String s("abc");
  // Self-assignment: an implementation that let go of the old text before taking the new one would
  // lose it here.
  s = s;
  EXPECT_STREQ(s.GetText(), "abc");
  s = "xyz";
  EXPECT_STREQ(s.GetText(), "xyz");
  s = static_cast<const char*>(nullptr);
  EXPECT_STREQ(s.GetText(), "");
  EXPECT_EQ(s.GetLength(), 0u);
  String a("ab");
  String b("cd");
  EXPECT_STREQ((a + b).GetText(), "abcd");
  EXPECT_STREQ((a + "ef").GetText(), "abef");
  EXPECT_STREQ(a.GetText(), "ab");
  EXPECT_STREQ(String('x', 3).GetText(), "xxx");
}

// With qxUT10's failure injection each allocation of an operation fails in turn (the
// 1st, the 2nd, ... until one completes): the string keeps its text, and a string it
// shares its block with is not touched either.
TEST_F(StringTest, AllocationFailureLeavesTheTextUnchanged) {
  const std::string original = "original text";    // the inline store
  const std::string longText(40, 'L');              // separate storage
  // expected is the text after the pass in which no allocation failed; shared says whether a
  // second string holds the same block while the change runs.
  struct Case {
    const char* name;
    bool shared;
    std::function<void(String&)> change;
    std::string expected;
  };
  // The lambdas that use longText capture it by reference, so it has to outlive this table. In
  // "format own text" the argument points into the very text being replaced.
  const Case cases[] = {
      {"assign short to shared", true, [](String& s) { s = "xyz"; }, "xyz"},
      {"assign long to shared", true, [&](String& s) { s = longText.c_str(); }, longText},
      {"assign long to own", false, [&](String& s) { s = longText.c_str(); }, longText},
      {"format to shared", true, [](String& s) { s.Format("%s-%d", "abc", 5); }, "abc-5"},
      {"format to own", false, [](String& s) { s.Format("%s-%d", "abc", 5); }, "abc-5"},
      {"format own text", false, [](String& s) { s.Format("[%s]", s.GetText()); }, "[" + original + "]"},
      {"format error text", true, [](String& s) { s.Format("%s", static_cast<const char*>(nullptr)); },
       "<printf format error>"},
      {"append to shared", true, [&](String& s) { s += longText.c_str(); }, original + longText},
  };
  for (const Case& c : cases) {
    LONG nth = 1;
    // For an operation with two allocations, passes 1 and 2 each end in a failure and pass 3
    // completes, leaving nth at 3. Each pass starts from fresh strings, built before the failure
    // is armed so that their own allocations are not counted.
    for (;; ++nth) {
      String s(original.c_str());
      String sharer;
      if (c.shared) sharer = s;
      UtilHeapStats before = {}, after = {};
      ASSERT_TRUE(UtilTestHeapStatsA(LibInfo.ModuleFileName(), "MainHeap", &before));
      ASSERT_TRUE(UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", nth));
      c.change(s);
      // Disarmed before anything is checked; when the change needed fewer than nth allocations,
      // the pending failure would otherwise hit a later, unrelated one.
      UtilTestFailAllocationA(LibInfo.ModuleFileName(), "MainHeap", 0);
      ASSERT_TRUE(UtilTestHeapStatsA(LibInfo.ModuleFileName(), "MainHeap", &after));
      if (after.failures == before.failures) {  // completed before the armed allocation
        // The right side is a std::string, so this compares contents, unlike the address checks
        // between two GetText results.
        EXPECT_EQ(s.GetText(), c.expected) << c.name;
        break;
      }
      EXPECT_EQ(s.GetText(), original) << c.name << ", allocation " << nth << " failed";
      EXPECT_EQ(s.GetLength(), original.size()) << c.name << ", allocation " << nth << " failed";
      if (c.shared) {
        EXPECT_EQ(sharer.GetText(), original) << c.name;
      }
      // Ends the test if failures keep being counted, since the loop has no other limit.
      ASSERT_LT(nth, 10) << c.name;
    }
    // nth above 1 proves that at least one allocation really failed; a case that completes on the
    // first pass would have tested nothing.
    EXPECT_GT(nth, 1) << c.name << " allocates nothing";
  }
}

// Texts taken from the string itself, where the storage moves or is overwritten.
TEST_F(StringTest, OwnTextAsArgument) {
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 bytes in separate storage
  String s(base.c_str());
  s += s;  // 80 bytes: the storage moves and the old one is freed
  EXPECT_EQ(std::string(s.GetText()), base + base);
  // Offset 75 of 80 bytes points at the last five, 9ABCD, inside the text being extended.
  s += s.GetText() + 75;  // 85 bytes: moves again
  EXPECT_EQ(std::string(s.GetText()), base + base + "9ABCD");
  // The source is the tail of the destination, so it must be read before the start of the same
  // storage is overwritten or released.
  s = s.GetText() + 80;
  EXPECT_STREQ(s.GetText(), "9ABCD");
  EXPECT_EQ(s.GetLength(), 5u);
  // Replaces the A of 9ABCD with the whole string: 9 + 9ABCD + BCD. The inserted text must be the
  // one from before the edit.
  s.ReplaceRange(1, 1, s, false);
  EXPECT_STREQ(s.GetText(), "99ABCDBCD");
  EXPECT_EQ(s.Replace(s, "x", String::kToEnd), 1);
  EXPECT_STREQ(s.GetText(), "x");
}

TEST_F(StringTest, GetAtAndIndexBounds) {
  String s("abc");
  EXPECT_EQ(s.GetAt(0), 'a');
  EXPECT_EQ(s.GetAt(2), 'c');
  // Index 3 is the terminator and 4 lies beyond it; both read as zero.
  EXPECT_EQ(s.GetAt(3), '\0');
  EXPECT_EQ(s.GetAt(4), '\0');
  s[1] = 'B';
  EXPECT_STREQ(s.GetText(), "aBc");
  String none;
  // A write to a string without text must have no effect: it neither creates a character nor shows
  // up in a later GetAt.
  none[0] = 'x';
  EXPECT_STREQ(none.GetText(), "");
  EXPECT_EQ(none.GetAt(0), '\0');
}

struct SubstringCase {
  const char* text;
  int start;
  int count;
  bool inChars;
  const char* expected;
};

TEST_F(StringTest, MidAndLeft) {
  // A start at or past the end gives an empty text, and so does a negative one: Mid(-1, 2) is not
  // clamped to the start, which would give "a" or "ab". A count past the end is cut.
  const SubstringCase mids[] = {
      {"<0x1:0x2>", 1, String::kToEnd, true, "0x1:0x2>"},
      {"<0x1:0x2>", 1, String::kToEnd, false, "0x1:0x2>"},
      {"abc", 1, 1, false, "b"},
      {"abc", 3, 5, false, ""},
      {"abc", 10, 5, false, ""},
      {"abc", 10, 5, true, ""},
      {"abc", 0, 0, false, ""},
      {"abc", -1, 2, false, ""},
      {"abc", 2, String::kToEnd, true, "c"},
  };
  for (const SubstringCase& c : mids)
    EXPECT_STREQ(String(c.text).Mid(c.start, c.count, c.inChars).GetText(), c.expected)
        << c.text << " Mid(" << c.start << ", " << c.count << ")";
  EXPECT_STREQ(String("abc").Left(2, false).GetText(), "ab");
  EXPECT_STREQ(String("abc").Left(5, true).GetText(), "abc");
  EXPECT_STREQ(String("abc").Left(0, false).GetText(), "");
  EXPECT_STREQ(String().Left(3, false).GetText(), "");
  EXPECT_STREQ(String("abcdef", 2, 3, false).GetText(), "cde");
  // The substring constructor cuts the count like Mid: from 4, only two of the nine characters
  // asked for exist.
  EXPECT_STREQ(String("abcdef", 4, 9, true).GetText(), "ef");
}

TEST_F(StringTest, FindAndFindNext) {
  String s("hello");
  EXPECT_EQ(s.Find("lo", false), 3);
  EXPECT_EQ(s.FindNext("lo", false), -1);
  // Repeated on purpose: after a miss the search must not wrap round and find the match at 3
  // again.
  EXPECT_EQ(s.FindNext("lo", false), -1);
  String t("abab");
  EXPECT_EQ(t.Find("ab", true), 0);
  EXPECT_EQ(t.FindNext("ab", true), 2);
  EXPECT_EQ(t.FindNext("ab", true), -1);
  // An empty search text counts as not found, whereas strstr would report a match at the start.
  EXPECT_EQ(t.Find("", false), -1);
  EXPECT_EQ(String().Find("a", false), -1);
  String u("a.b.c");
  EXPECT_EQ(u.Find(".", false), 1);
  u = "x";  // shorter text: the remembered position lies beyond it
  EXPECT_EQ(u.FindNext(".", false), -1);
}

// expected is the token returned; afterRemove is the text left when the last argument of Token is
// true.
struct TokenCase {
  const char* text;
  int n;
  const char* expected;
  const char* afterRemove;
};

TEST_F(StringTest, Token) {
  // A removed token takes the delimiter after it along: token 0 of a:b leaves b. The last token
  // has none, so the one before it stays: a:. An empty token between two delimiters counts, and an
  // n out of range returns nothing and removes nothing.
  const TokenCase cases[] = {
      {"a:b", 0, "a", "b"},       {"a:b", 1, "b", "a:"},     {"a:b", 2, "", "a:b"},
      {"a::c", 1, "", "a:c"},     {"a::c", 2, "c", "a::"},   {"a:b:c", 1, "b", "a:c"},
      {"abc", 0, "abc", ""},      {"abc", -1, "", "abc"},    {":a", 0, "", "a"},
  };
  for (const TokenCase& c : cases) {
    String s(c.text);
    EXPECT_STREQ(s.Token(c.n, ":", false).GetText(), c.expected) << c.text << " token " << c.n;
    // The reading call must leave the text alone, as the removing call below works on the same
    // string.
    EXPECT_STREQ(s.GetText(), c.text);
    EXPECT_STREQ(s.Token(c.n, ":", true).GetText(), c.expected) << c.text << " token " << c.n;
    EXPECT_STREQ(s.GetText(), c.afterRemove) << c.text << " token " << c.n << " removed";
  }
}

struct ReplaceCase {
  const char* text;
  const char* find;
  const char* with;
  int maxCount;
  int replaced;
  const char* expected;
};

TEST_F(StringTest, Replace) {
  // The search goes on behind the inserted text, so replacing a by aa in aaa stops after 3.
  // Matches do not overlap: abab holds aba once. An empty search text or a maximum of 0 replaces
  // nothing.
  const ReplaceCase cases[] = {
      {"a|b|c", "|", "\t", String::kToEnd, 2, "a\tb\tc"},
      {"aaa", "a", "aa", String::kToEnd, 3, "aaaaaa"},
      {"abcabc", "bc", "", String::kToEnd, 2, "aa"},
      {"a|b|c", "|", "\t", 1, 1, "a\tb|c"},
      {"a|b|c", "|", "\t", 0, 0, "a|b|c"},
      {"xyz", "q", "w", String::kToEnd, 0, "xyz"},
      {"xyz", "", "w", String::kToEnd, 0, "xyz"},
      {"aXbX", "X", "--", String::kToEnd, 2, "a--b--"},
      {"abab", "aba", "_", String::kToEnd, 1, "_b"},
      {"ab", "abc", "_", String::kToEnd, 0, "ab"},
  };
  for (const ReplaceCase& c : cases) {
    String s(c.text);
    EXPECT_EQ(s.Replace(c.find, c.with, c.maxCount), c.replaced) << c.text << " " << c.find;
    EXPECT_STREQ(s.GetText(), c.expected) << c.text << " " << c.find;
    EXPECT_EQ(s.GetLength(), strlen(c.expected));
  }
}

struct RangeCase {
  const char* text;
  unsigned start;
  unsigned count;
  const char* with;
  const char* expected;
};

TEST_F(StringTest, RemoveAndReplaceRange) {
  const RangeCase removes[] = {
      {"abcdef", 1, 2, "", "adef"}, {"abcdef", 4, 100, "", "abcd"}, {"abcdef", 6, 1, "", "abcdef"},
      {"abcdef", 2, 0, "", "abcdef"}, {"abcdef", 0, 6, "", ""},
  };
  for (const RangeCase& c : removes) {
    // In a single-byte code page characters and bytes coincide, so both modes must give the same
    // result.
    for (bool inChars : {false, true}) {
      String s(c.text);
      s.Remove(c.start, c.count, inChars);
      EXPECT_STREQ(s.GetText(), c.expected) << c.text << " Remove(" << c.start << ", " << c.count << ")";
      EXPECT_EQ(s.GetLength(), strlen(c.expected));
    }
  }
  // Start 6 equals the length and appends, while start 7 lies beyond it and changes nothing. With
  // 4 and 0x7FFFFFFF, start + count no longer fits a signed int; the range must still end at the
  // end of the text.
  const RangeCase ranges[] = {
      {"abcdef", 1, 2, "X", "aXdef"},       {"abcdef", 1, 2, "XY", "aXYdef"},
      {"abcdef", 1, 1, "XYZ", "aXYZcdef"},  {"abcdef", 6, 0, "gh", "abcdefgh"},
      {"abcdef", 7, 0, "x", "abcdef"},      {"abcdef", 4, 0x7FFFFFFF, "XYZ", "abcdXYZ"},
      {"abcdef", 0, 6, "", ""},             {"abcdef", 2, 2, "", "abef"},
  };
  for (const RangeCase& c : ranges) {
    for (bool inChars : {false, true}) {
      String s(c.text);
      s.ReplaceRange(c.start, c.count, c.with, inChars);
      EXPECT_STREQ(s.GetText(), c.expected)
          << c.text << " ReplaceRange(" << c.start << ", " << c.count << ", " << c.with << ") chars " << inChars;
      EXPECT_EQ(s.GetLength(), strlen(c.expected));
    }
  }
  // Bytes: a range that starts at the end is overwritten in place, which changes nothing;
  // characters: the text is inserted there.
  String bytes("abc");
  // Unlike the table row that starts at the end with count 0, this count is not zero, and here the
  // two modes part.
  bytes.ReplaceRange(3, 5, "x", false);
  EXPECT_STREQ(bytes.GetText(), "abc");
  String chars("abc");
  chars.ReplaceRange(3, 5, "x", true);
  EXPECT_STREQ(chars.GetText(), "abcx");
}

TEST_F(StringTest, ToLowerInAnsiCodePage) {
  String s("ABC def \xC0\xC9Z");  // A grave, E acute
  String lower = s.ToLower();
  // Both accented letters move by 0x20, C0 to E0 and C9 to E9, which lowering ASCII letters alone
  // would miss.
  EXPECT_STREQ(lower.GetText(), "abc def \xE0\xE9z");
  EXPECT_STREQ(s.GetText(), "ABC def \xC0\xC9Z");
  EXPECT_STREQ(String().ToLower().GetText(), "");
}

TEST_F(StringTest, Utf16Conversion) {
  String s("h\xE9!");  // e acute in 1252
  const WCHAR* wide = s.GetWide();
  EXPECT_EQ(wide[0], u'h');
  EXPECT_EQ(wide[1], 0x00E9);
  EXPECT_EQ(wide[2], u'!');
  EXPECT_EQ(wide[3], 0);
  // Changes the text after a conversion has been made, so a wide copy kept from the first GetWide
  // would be out of date.
  s += "x";
  EXPECT_EQ(s.GetWide()[3], u'x') << "a later GetWide converts the current text";
  const WCHAR text[] = {u'h', 0x00E9, u'l', 0x20AC, 0};  // euro sign: 0x80 in 1252
  // The euro sign needs the code page's table: keeping just the low byte of 0x20AC would give AC,
  // not 80.
  EXPECT_STREQ(String(text).GetText(), "h\xE9l\x80");
  EXPECT_STREQ(String(text, 1, 2).GetText(), "\xE9l");
  const WCHAR cjk[] = {u'a', 0x4E00, 0};
  EXPECT_STREQ(String(cjk).GetText(), "a?") << "a character the code page lacks becomes its default character";
  const WCHAR empty[] = {0};
  EXPECT_STREQ(String(empty).GetText(), "");
  EXPECT_STREQ(String(static_cast<const WCHAR*>(nullptr)).GetText(), "");
}

TEST_F(StringTest, Compare) {
  struct Case {
    const char* s;  // null: a string without block
    const char* text;
    int compare;
    int compareNoCase;
  };
  // A null on either side ranks as an empty text. ABC sorts after abc, so the order is not that of
  // the bytes: A is 0x41 and a is 0x61, and strcmp would give the opposite sign.
  const Case cases[] = {
      {"a", "b", -1, -1},   {"b", "a", 1, 1},      {"abc", "abc", 0, 0}, {"ABC", "abc", 1, 0},
      {"abc", nullptr, 1, 1}, {nullptr, "x", -1, -1}, {nullptr, "", 0, 0}, {nullptr, nullptr, 0, 0},
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    String s(c.s);
    EXPECT_EQ(Sign(s.Compare(c.text)), c.compare) << (c.s ? c.s : "null") << " / " << (c.text ? c.text : "null");
    EXPECT_EQ(Sign(s.CompareNoCase(c.text)), c.compareNoCase)
        << (c.s ? c.s : "null") << " / " << (c.text ? c.text : "null");
  }
}

}  // namespace

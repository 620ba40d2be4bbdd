// String::Format: output, the error text for unreadable text arguments, the estimate
// (seen in the size of the block it reserves and in output cut at it), and argument
// consumption shared by both passes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/string.h"
#include "support_test_util.h"

namespace {


class FormatTest : public tbxtest::HeapBalancedTest {};

// The call is kept as a function because variadic arguments of different types cannot be stored in
// one table. It gets the String to write and returns what Format returned.
struct FormatCase {
  const char* name;
  std::function<int(String&)> format;
  const char* expected;
};

TEST_F(FormatTest, Output) {
  // Static arrays can be named inside the lambdas without a capture; plain locals could not be.
  static const WCHAR wide[] = {u'w', u'i', u'd', u'e', 0};
  static const WCHAR accented[] = {u'h', 0x00E9, 0};
  // The "next" arguments check consumption: if a 64-bit value were read at the wrong size, the
  // following %s would pick up a wrong pointer. The h cases keep the low 16 bits: 0x18000 becomes
  // 0x8000, which is -32768 when signed, and 70000 becomes 70000 - 65536 = 4464. In %#08hx the
  // width of 8 includes the 0x prefix, so 0x1FFFF gives 0x00ffff.
  const FormatCase cases[] = {
      {"handle text", [](String& s) { return s.Format("<0x%08x:0x%08x>", 0x1234u, 0xABCDEF01u); },
       "<0x00001234:0xabcdef01>"},
      {"width and precision", [](String& s) { return s.Format("%10.3s", "abcdef"); }, "       abc"},
      {"star width and precision", [](String& s) { return s.Format("%*.*s|", 10, 3, "abcdef"); }, "       abc|"},
      {"negative star width left-justifies", [](String& s) { return s.Format("%*s|", -6, "ab"); }, "ab    |"},
      {"negative star precision is none", [](String& s) { return s.Format("%.*s|", -1, "abc"); }, "abc|"},
      {"star width before a number", [](String& s) { return s.Format("%*d%s", 5, 42, "z"); }, "   42z"},
      {"percent pair", [](String& s) { return s.Format("100%%"); }, "100%"},
      {"format ends after a percent sign", [](String& s) { return s.Format("abc%"); }, "abc"},
      {"unknown conversion writes nothing", [](String& s) { return s.Format("a%yb"); }, "ab"},
      {"integers", [](String& s) { return s.Format("%d|%i|%u|%x|%X|%o", -5, 7, 5u, 255u, 255u, 8u); },
       "-5|7|5|ff|FF|10"},
      {"flags", [](String& s) { return s.Format("%#x|%+d|%05d|% d|%-4d|", 255u, 3, 42, 7, 1); },
       "0xff|+3|00042| 7|1   |"},
      {"ll is 64-bit", [](String& s) { return s.Format("%llx|%s", 0x123456789ABCDEFull, "next"); },
       "123456789abcdef|next"},
      {"I64 is 64-bit", [](String& s) { return s.Format("%I64d|%s", -1234567890123ll, "next"); },
       "-1234567890123|next"},
      {"L is 64-bit for integers", [](String& s) { return s.Format("%Lu|%d", 10000000000ull, 3); }, "10000000000|3"},
      {"l is 32-bit for integers", [](String& s) { return s.Format("%ld|%lx", static_cast<LONG>(-2), 0xFFu); }, "-2|ff"},
      {"h is 16-bit for integers", [](String& s) { return s.Format("%hx|%hX|%ho|%s", 0x12345, 0xABCDEF, 0x10008, "next"); },
       "2345|CDEF|10|next"},
      {"h is signed for d and i", [](String& s) { return s.Format("%hd|%hi|%+hd|%hu", 0x18000, 70000, 0xFFFF, -1); },
       "-32768|4464|-1|65535"},
      {"h with flags and width", [](String& s) { return s.Format("%#08hx|%-7hd|", 0x1FFFF, 0x2FFFE); },
       "0x00ffff|-2     |"},
      {"characters", [](String& s) { return s.Format("%c%c%3c", 'a', 'b', 'c'); }, "ab  c"},
      {"floating point", [](String& s) { return s.Format("%5.1f|%e|%g", 3.14159, 1.5, 0.25); },
       "  3.1|1.500000e+00|0.25"},
      {"narrow text with h", [](String& s) { return s.Format("%hs", "narrow"); }, "narrow"},
      {"UTF-16 text with l", [](String& s) { return s.Format("%ls", wide); }, "wide"},
      {"UTF-16 text with w", [](String& s) { return s.Format("%ws|%S", wide, "n"); }, "wide|n"},
      {"UTF-16 text with precision", [](String& s) { return s.Format("%.2ls|%6ls", wide, wide); }, "wi|  wide"},
      {"UTF-16 text in the code page", [](String& s) { return s.Format("%ls", accented); }, "h\xE9"},
      {"UTF-16 character", [](String& s) { return s.Format("%lc", 0x00E9); }, "\xE9"},
      {"empty format", [](String& s) { return s.Format(""); }, ""},
      {"literal text only", [](String& s) { return s.Format("plain"); }, "plain"},
  };
  for (const FormatCase& c : cases) {
    // Starting with text shows that Format replaces the content instead of appending, and that an
    // empty format clears it.
    String s("previous text");
    int result = c.format(s);
    EXPECT_STREQ(s.GetText(), c.expected) << c.name;
    // The return value and the stored length must both match the text, so neither may count the
    // terminator.
    EXPECT_EQ(result, static_cast<int>(strlen(c.expected))) << c.name;
    EXPECT_EQ(s.GetLength(), strlen(c.expected)) << c.name;
  }
}

TEST_F(FormatTest, UnreadableTextArgumentGivesErrorText) {
  int count = 0;
  // The expected fields are left empty and not read here, because every case must end in the same
  // error text. The addresses 16 and 8 are not null, so a null check alone would not catch them.
  // In "unreadable after good ones" the output already made for "ok" and 1 must be discarded.
  const FormatCase cases[] = {
      {"null text", [](String& s) { return s.Format("%s", static_cast<const char*>(nullptr)); }, ""},
      {"null UTF-16 text", [](String& s) { return s.Format("%ls", static_cast<const WCHAR*>(nullptr)); }, ""},
      {"unreadable text", [](String& s) { return s.Format("a%sb", reinterpret_cast<const char*>(16)); }, ""},
      {"unreadable after good ones", [](String& s) { return s.Format("%s%d%s", "ok", 1, reinterpret_cast<const char*>(8)); }, ""},
      {"null count target", [](String& s) { return s.Format("ab%n", static_cast<int*>(nullptr)); }, ""},
  };
  for (const FormatCase& c : cases) {
    String s("previous text");
    // On failure the result is 0 although the string then holds the error text, so a caller cannot
    // take the result for the length in that case.
    EXPECT_EQ(c.format(s), 0) << c.name;
    EXPECT_STREQ(s.GetText(), "<printf format error>") << c.name;
  }
  String s;
  // %n takes a pointer and writes no character itself: 3 is stored after "abc", and the bar brings
  // the result to 4.
  EXPECT_EQ(s.Format("abc%n|", &count), 4);
  EXPECT_EQ(count, 3) << "%n stores the characters written so far";
}

// The estimate is the size reserved: "<0x%08x:0x%08x>" allows 1 + 2 + 32 + 3 + 32 + 1
// = 71 characters, so 72 bytes are reserved and the block holds 80.
TEST_F(FormatTest, EstimateSizesTheBlockOnce) {
  String s;
  // The reading is taken after the String is constructed, so the difference covers just what
  // Format allocates and keeps.
  const SIZE_T before = LiveBytes();
  s.Format("<0x%08x:0x%08x>", 1u, 2u);
  // The text written is only 23 characters long, so a block of 80 shows that the estimate, not the
  // output, sets the size.
  EXPECT_EQ(LiveBytes() - before, sizeof(StringBuffer) + 80);
  String wide;
  // The first string is still alive, so its block is in this reading as well and cancels out of
  // the second difference.
  const SIZE_T before2 = LiveBytes();
  wide.Format("%-40s", "x");  // width raises a text's allowance: 41 bytes, 48 reserved
  EXPECT_STREQ(wide.GetText(), (std::string("x") + std::string(39, ' ')).c_str());
  EXPECT_EQ(LiveBytes() - before2, sizeof(StringBuffer) + 48);
}

TEST_F(FormatTest, OutputLongerThanEstimateIsCut) {
  String s;
  char full[400];
  // 1e300 prints as 301 digits, a point and 6 decimals; with the bar that is 309 characters, which
  // fits the 400 bytes.
  snprintf(full, sizeof full, "%f|", 1e300);
  // The estimate is 32 + 1 = 33 characters. The digits alone use it up, so the bar is lost, and
  // the result counts the characters kept, not the full length.
  EXPECT_EQ(s.Format("%f|", 1e300), 33) << "a number is allowed 32 characters, the bar one more";
  EXPECT_EQ(std::string(s.GetText()), std::string(full, 33));
}

TEST_F(FormatTest, ArgumentsFromTheStringItself) {
  String s("abc");
  // Both arguments point into the block that Format is about to replace, so the old text must stay
  // readable until the output is complete.
  EXPECT_EQ(s.Format("%s-%s", s.GetText(), s.GetText()), 7);
  EXPECT_STREQ(s.GetText(), "abc-abc");
  // The same with a longer text: 40 characters grow to 42, so the result does not fit in the space
  // of the old text.
  String big(std::string(40, 'x').c_str());
  big.Format("[%s]", big.GetText());
  EXPECT_EQ(std::string(big.GetText()), "[" + std::string(40, 'x') + "]");
}

TEST_F(FormatTest, SharedStringGetsItsOwnBlock) {
  String a("shared");
  String b(a);
  // Writing to the copy must leave the text of the string it was copied from untouched.
  b.Format("%d", 12);
  EXPECT_STREQ(a.GetText(), "shared");
  EXPECT_STREQ(b.GetText(), "12");
}

TEST_F(FormatTest, PointersAreWrittenWhole) {
  String s;
  int object = 0;
  EXPECT_GT(s.Format("%p", static_cast<void*>(&object)), 0);
  char expected[64];
  // The run time's own output is the expected value because the spelling of %p differs between
  // platforms.
  snprintf(expected, sizeof expected, "%p", static_cast<void*>(&object));
  EXPECT_STREQ(s.GetText(), expected);
  // Widened to 64 bits because %llx consumes a 64-bit argument even where pointers have 32 bits.
  // The 08 is a minimum width, so longer addresses are not cut.
  unsigned long long address = reinterpret_cast<UINT_PTR>(&object);
  s.Format("0x%08llx", address);
  snprintf(expected, sizeof expected, "0x%08llx", address);
  EXPECT_STREQ(s.GetText(), expected);
}

}  // namespace

// CompareStringA: equality and order of plain texts, with and without case.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

// Checks CompareStringA against a table of text pairs with the expected result in three modes: no
// flags, case ignored, and string sort. One test runs each row through the modes and then once
// more with the texts swapped; the other two cover explicit lengths and refused arguments. The
// results CSTR_LESS_THAN, CSTR_EQUAL and CSTR_GREATER_THAN are 1, 2 and 3, which leaves 0 for
// failure.
struct Comparison {
  const char* a;
  const char* b;
  int plain, ignoreCase, stringSort;  // results without flags, NORM_IGNORECASE, SORT_STRINGSORT
};

// The pair "ab" and "a-c" shows the two sorts: word sort passes over the hyphen and finds b before
// c, so it is less, while string sort compares b with the hyphen, which comes before letters, so
// it is greater.
const Comparison kComparisons[] = {
    {"Circle", "CIRCLE", CSTR_LESS_THAN, CSTR_EQUAL, CSTR_LESS_THAN},
    {"circle", "circle", CSTR_EQUAL, CSTR_EQUAL, CSTR_EQUAL},
    {"RoundRect", "roundrect", CSTR_GREATER_THAN, CSTR_EQUAL, CSTR_GREATER_THAN},
    {"a", "A", CSTR_LESS_THAN, CSTR_EQUAL, CSTR_LESS_THAN},
    {"a", "B", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    {"A", "b", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    {"abc", "ab", CSTR_GREATER_THAN, CSTR_GREATER_THAN, CSTR_GREATER_THAN},
    {"", "a", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    {"", "", CSTR_EQUAL, CSTR_EQUAL, CSTR_EQUAL},
    {"1", "a", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    {"{", "0", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    {"z", "{", CSTR_GREATER_THAN, CSTR_GREATER_THAN, CSTR_GREATER_THAN},
    {"_", "a", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    // Word sort leaves hyphens and apostrophes to the last level; string sort does not.
    {"co-op", "coop", CSTR_GREATER_THAN, CSTR_GREATER_THAN, CSTR_LESS_THAN},
    {"ab", "a-c", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_GREATER_THAN},
    {"a'b", "ab", CSTR_GREATER_THAN, CSTR_GREATER_THAN, CSTR_LESS_THAN},
    // Accented letters sort with their base letter (1252).
    {"\xE9", "f", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
    {"e", "\xE9", CSTR_LESS_THAN, CSTR_LESS_THAN, CSTR_LESS_THAN},
};

TEST(CompareString, OrdersAsWindows) {
  for (const Comparison& c : kComparisons) {
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, c.a, -1, c.b, -1), c.plain) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a, -1, c.b, -1), c.ignoreCase)
        << c.a << " vs " << c.b << " ignoring case";
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, c.a, -1, c.b, -1), c.stringSort)
        << c.a << " vs " << c.b << " string sort";
    // Swapping the texts must mirror the result: 4 - 1 is 3, 4 - 3 is 1, and equality stays 2.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, c.b, -1, c.a, -1), 4 - c.plain) << c.b << " vs " << c.a;
  }
}

TEST(CompareString, CountsLimitTheTexts) {
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "abX", 2, "abY", 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "abX", 3, "abY", 3), CSTR_LESS_THAN);
  // A count on one side may be combined with -1 on the other: "MA" is cut from "MASK", and "ma"
  // ends at its terminator.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "MASK", 2, "ma", -1), CSTR_EQUAL);
}

TEST(CompareString, BadArgumentsFail) {
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, nullptr, -1, "a", -1), 0);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "a", -1, nullptr, -1), 0);
  SetLastError(0);
  // The texts are valid and equal, so the flag alone can be the reason for the failure.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0x80000000, "a", -1, "a", -1), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
}

}  // namespace

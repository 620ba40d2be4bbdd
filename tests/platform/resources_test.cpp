// String-table resources of the test program (resources_test.rc) on both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/wide.h"

namespace {

// The 16 entries of a block; empty when the platform finds no block.
std::vector<WideString> Block(WORD block, WORD language, DWORD* error = nullptr, DWORD* size = nullptr) {
  // Clearing the error first, and reading it right after the search, ties the reported code to
  // FindResourceExA.
  SetLastError(0);
  HRSRC resource = FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(block), language);
  if (error) *error = GetLastError();
  std::vector<WideString> entries;
  // On this path size is left untouched.
  if (!resource) return entries;
  DWORD bytes = SizeofResource(nullptr, resource);
  if (size) *size = bytes;
  // The pointer leads into the loaded module's own data, so nothing is freed.
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
  const BYTE* end = p + bytes;
  while (entries.size() < 16 && p + 2 <= end) {
    // Each entry starts with its length in UTF-16 units, low byte first, and has no terminator.
    // The bytes 04 00 mean four units, so the next entry lies 2 + 2 * 4 = 10 bytes on; an empty
    // entry takes just 2.
    size_t units = p[0] | (p[1] << 8);
    entries.push_back(WideString(reinterpret_cast<const WCHAR*>(p + 2), units));
    p += 2 + 2 * units;
  }
  return entries;
}

TEST(Resources, FindsBlocksByNumberAndLanguage) {
  DWORD size = 0;
  std::vector<WideString> german = Block(1, 0x0007, nullptr, &size);
  ASSERT_EQ(german.size(), 16u);
  EXPECT_EQ(german[0], WideString());
  EXPECT_EQ(german[1], Wide(u"Eins"));
  EXPECT_EQ(size, 16u * 2 + 4u * 2) << "15 empty entries and one of four units";
  // A block holds 16 consecutive string numbers, the first being (block - 1) * 16. Entry 1 of
  // block 2 is therefore string 17.
  std::vector<WideString> german2 = Block(2, 0x0007);
  ASSERT_EQ(german2.size(), 16u);
  EXPECT_EQ(german2[1], Wide(u"Siebzehn"));

  std::vector<WideString> english = Block(1, 0x0009);
  ASSERT_EQ(english.size(), 16u);
  EXPECT_EQ(english[1], Wide(u"One"));
  EXPECT_EQ(english[2], Wide(u"Two \"quoted\" \"twice\""));
  EXPECT_EQ(english[15], Wide(u"Tab\there"));

  std::vector<WideString> japanese = Block(1, 0x0011);
  ASSERT_EQ(japanese.size(), 16u);
  EXPECT_EQ(japanese[1], Wide(u"一"));
  EXPECT_EQ(japanese[3], Wide(u"𝄞")) << "a character outside the basic plane is a surrogate pair";
  EXPECT_EQ(japanese[3].size(), 2u);
}

TEST(Resources, ASublanguageFindsItsNeutralPrimaryLanguage) {
  // 0x0407 is primary language 0x07 with sublanguage 1 in the bits above the lowest ten. The
  // search falls back to the entry stored under 0x0007.
  std::vector<WideString> german = Block(1, 0x0407);
  ASSERT_EQ(german.size(), 16u);
  EXPECT_EQ(german[1], Wide(u"Eins"));
}

TEST(Resources, NumberStringsNameBlocksToo) {
  HRSRC byText = FindResourceExA(nullptr, RT_STRING, "#1", 0x0009);
  EXPECT_NE(byText, nullptr);
  EXPECT_EQ(byText, FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(1), 0x0009));
}

TEST(Resources, MissingLanguageBlockOrTypeFailWithTheirErrors) {
  DWORD error = 0;
  // The code names the level that failed: block 1 exists but not in this language, block 5 does
  // not exist, and the last search asks for a type that is absent.
  EXPECT_TRUE(Block(1, 0x0012, &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
  EXPECT_TRUE(Block(5, 0x0009, &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(FindResourceExA(nullptr, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(1), 0x0009), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // A failed search can be passed straight on, as a null resource loads as null.
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

}  // namespace

// win32shim only: how a request for a language that is not stored exactly is answered
// (the same primary language in any sublanguage, else nothing), and module handles
// without resources.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

TEST(ShimResources, AnySublanguageOfThePrimaryLanguageAnswers) {
  // Stored only as 0x0816.
  for (WORD language : {0x0016, 0x0416, 0x0816}) {
    HRSRC resource = FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(1), language);
    ASSERT_NE(resource, nullptr) << std::hex << language;
    EXPECT_EQ(resource, FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(1), 0x0816));
  }
}

TEST(ShimResources, TheNeutralLanguageFindsOnlyNeutralBlocks) {
  SetLastError(0);
  EXPECT_EQ(FindResourceExA(nullptr, RT_STRING, MAKEINTRESOURCEA(1), 0x0000), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST(ShimResources, ModulesWithoutATableHaveNoResources) {
  HMODULE library = LoadLibraryA(PROBE_LIBRARY);
  ASSERT_NE(library, nullptr);
  SetLastError(0);
  EXPECT_EQ(FindResourceExA(library, RT_STRING, MAKEINTRESOURCEA(1), 0x0009), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
  FreeLibrary(library);

  static int notAnImage;
  EXPECT_EQ(FindResourceExA(reinterpret_cast<HMODULE>(&notAnImage), RT_STRING, MAKEINTRESOURCEA(1), 0x0009), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace

// The relocation hint's decision over the PE header fields, the bounded reading of those
// fields, and the real module file as it is linked and loaded.
#include <gtest/gtest.h>

#include <vector>

#include "module/relocation.h"
#include "tests/common/pe_headers.h"
#include "tests/module/module_host.h"

namespace {

const WORD kNxCompat = 0x0100;

TEST(RelocationHint, DueOnlyForAPeImageNotMarkedForRelocationAwayFromItsBase) {
  const struct {
    bool peImage;
    WORD characteristics;
    UINT_PTR base;
    bool due;
  } cases[] = {
      {true, kNxCompat, 0x29A00000, false},                    // at its base
      {true, kNxCompat, 0x10000000, true},                     // away from it
      {true, 0, 0x29A10000, true},                             // the high 16 bits decide
      {true, 0, 0x29A0F000, false},
      {true, kDynamicBase | kNxCompat, 0x10000000, false},     // ASLR: any base is as good
      {true, kDynamicBase, 0x29A00000, false},
      {false, 0, 0x10000000, false},                           // no PE headers (ELF)
      {false, 0, 0x29A00000, false},
      {true, WORD(~kDynamicBase), 0x00400000, true},          // every other flag
  };
  for (const auto& c : cases) {
    const RelocationFacts facts = {c.peImage, c.characteristics};
    EXPECT_EQ(RelocationHintDue(facts, c.base, 0x29A0), c.due)
        << c.peImage << " 0x" << std::hex << c.characteristics << " at 0x" << c.base;
  }
}

TEST(RelocationHint, ReadsDllCharacteristicsFromPeHeadersOnly) {
  for (WORD characteristics : {WORD(0), kNxCompat, WORD(kDynamicBase | kNxCompat), WORD(0xFFFF)}) {
    const std::vector<BYTE> image = tbxtest::PeHeaders(characteristics);
    const RelocationFacts facts = ReadRelocationFacts(image.data());
    EXPECT_TRUE(facts.peImage) << characteristics;
    EXPECT_EQ(facts.dllCharacteristics, characteristics);
  }
  // Each signature spoilt in turn, a 64-bit optional header, a negative offset.
  const std::vector<std::pair<size_t, BYTE>> spoilt = {{0, 'm'}, {1, 'z'}, {0x80, 'Q'}, {0x82, 1}, {0x80 + 24, 0x0C},
                                                       {0x80 + 25, 0x02}, {0x3F, 0x80}};
  for (const auto& change : spoilt) {
    std::vector<BYTE> image = tbxtest::PeHeaders(0);
    image[change.first] = change.second;
    const RelocationFacts facts = ReadRelocationFacts(image.data());
    EXPECT_FALSE(facts.peImage) << "byte 0x" << std::hex << change.first;
    EXPECT_EQ(facts.dllCharacteristics, 0);
  }
  EXPECT_FALSE(ReadRelocationFacts(nullptr).peImage);

  // Headers that run into memory nobody may read give no facts, and no fault.
  const SIZE_T page = 0x10000;
  BYTE* pages = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
  const std::vector<BYTE> image = tbxtest::PeHeaders(0);
  for (size_t start : {page - 0x80, page - 0x80 - 24, page - 0x80 - 24 - 71, page - 0x3D, page - 1}) {
    BYTE* at = pages + start;
    memcpy(at, image.data(), page - start < image.size() ? page - start : image.size());
    EXPECT_FALSE(ReadRelocationFacts(at).peImage) << "headers at 0x" << std::hex << start << " of the page";
  }
  VirtualFree(pages, 0, MEM_RELEASE);
}

// The module is linked for ASLR and NX on Windows, so the hint never fires for it there;
// the Linux build's module is an ELF object without PE headers, which never gives it.
TEST(RelocationHint, TheRealModuleIsMarkedForRelocation) {
  HMODULE module = LoadLibraryA(tbxtest::ModulePath().c_str());
  ASSERT_NE(module, nullptr) << tbxtest::ModulePath();
  const RelocationFacts facts = ReadRelocationFacts(module);
  const BYTE* image = reinterpret_cast<const BYTE*>(module);
  if (facts.peImage) {
    EXPECT_EQ(facts.dllCharacteristics & kDynamicBase, kDynamicBase);
    EXPECT_EQ(facts.dllCharacteristics & kNxCompat, kNxCompat);
  } else {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), 4), "\x7f" "ELF");
  }
  EXPECT_FALSE(RelocationHintDue(facts, reinterpret_cast<UINT_PTR>(module), 0x29A0));
  FreeLibrary(module);
}

}  // namespace

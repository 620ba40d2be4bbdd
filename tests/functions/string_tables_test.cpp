// The string tables the module carries are those the platform's resource compiler (windres)
// makes of resources/qxTB10BM.rc, byte for byte. On Linux this compares tools/rcstrings
// with windres; on Windows, where windres compiled the module's resources, it checks the
// reading of its .res output. Skips when the build has no windres.
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/module/module_host.h"

namespace {

using namespace tbxtest;

typedef std::map<std::pair<WORD, WORD>, std::string> Blocks;  // (block, language) -> bytes

DWORD Read32(const std::string& d, size_t at) {
  return DWORD(BYTE(d[at])) | DWORD(BYTE(d[at + 1])) << 8 | DWORD(BYTE(d[at + 2])) << 16 | DWORD(BYTE(d[at + 3])) << 24;
}
WORD Read16(const std::string& d, size_t at) { return WORD(BYTE(d[at]) | BYTE(d[at + 1]) << 8); }

// The string-table entries of a .res file: a sequence of resource headers (data size,
// header size, type and name as 0xFFFF + id or as a text, DWORD alignment, data version,
// memory flags, language, version, characteristics), each followed by its data.
bool ReadRes(const char* path, Blocks* blocks) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  std::string d;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) d.append(buffer, n);
  fclose(f);
  size_t at = 0;
  while (at + 8 <= d.size()) {
    DWORD dataSize = Read32(d, at), headerSize = Read32(d, at + 4);
    if (headerSize < 16 || at + headerSize + dataSize > d.size()) return false;
    size_t p = at + 8;
    WORD ids[2] = {0, 0};
    for (WORD& id : ids) {
      if (Read16(d, p) == 0xFFFF) {
        id = Read16(d, p + 2);
        p += 4;
      } else {
        while (Read16(d, p) != 0) p += 2;  // a named resource: not a string table
        p += 2;
        id = 0;
      }
    }
    p = (p + 3) & ~size_t(3);
    WORD language = Read16(d, p + 6);
    if (ids[0] == 6) (*blocks)[{ids[1], language}] = d.substr(at + headerSize, dataSize);
    at = (at + headerSize + dataSize + 3) & ~size_t(3);
  }
  return true;
}

class StringTables : public ModuleTest {};

TEST_F(StringTables, AreThoseOfThePlatformResourceCompiler) {
  Blocks expected;
  if (!ReadRes(TBX_RC_RES, &expected)) GTEST_SKIP() << "no windres output at " << TBX_RC_RES;

  std::set<WORD> languages, blockNumbers;
  for (const auto& b : expected) {
    blockNumbers.insert(b.first.first);
    languages.insert(b.first.second);
  }
  EXPECT_EQ(languages.size(), 20u);
  EXPECT_EQ(blockNumbers, (std::set<WORD>{7, 8, 9, 10}));
  EXPECT_EQ(expected.size(), 80u);

  for (const auto& b : expected) {
    SCOPED_TRACE(testing::Message() << "block " << b.first.first << " language 0x" << std::hex << b.first.second);
    HRSRC resource = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(b.first.first), b.first.second);
    ASSERT_NE(resource, nullptr);
    DWORD size = SizeofResource(module, resource);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), b.second);
  }
  // Blocks outside 7 to 10 are in no language.
  for (WORD block : {1, 6, 11, 4096}) EXPECT_EQ(FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(block), 0x0009), nullptr);
}

// Every text is written in letters that the ANSI code page of its language has, so that
// a user of that language sees each one (without best-fit guesses and back again
// unchanged). Romanian, for one, has no comma-below letters in code page 1250.
TEST_F(StringTables, EveryTextFitsTheCodePageOfItsLanguage) {
  const struct {
    WORD language;
    UINT codePage;
  } languages[] = {
      {0x0003, 1252}, {0x0005, 1250}, {0x0006, 1252}, {0x0007, 1252}, {0x0008, 1253},
      {0x0009, 1252}, {0x000A, 1252}, {0x000B, 1252}, {0x000C, 1252}, {0x000E, 1250},
      {0x0010, 1252}, {0x0011, 932},  {0x0013, 1252}, {0x0014, 1252}, {0x0015, 1250},
      {0x0018, 1250}, {0x0019, 1251}, {0x001D, 1252}, {0x001F, 1254}, {0x0816, 1252},
  };
  for (const auto& l : languages) {
    int texts = 0;
    for (WORD block = 7; block <= 10; ++block) {
      HRSRC resource = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(block), l.language);
      ASSERT_NE(resource, nullptr) << "block " << block << " language 0x" << std::hex << l.language;
      const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
      const DWORD size = SizeofResource(module, resource);
      ASSERT_NE(data, nullptr);
      for (DWORD at = 0, index = 0; index < 16 && at + 2 <= size; ++index) {
        const WORD units = WORD(data[at] | data[at + 1] << 8);
        at += 2;
        ASSERT_LE(at + 2u * units, size);
        std::u16string text(units, u'\0');
        for (WORD i = 0; i < units; ++i) text[i] = char16_t(data[at + 2 * i] | data[at + 2 * i + 1] << 8);
        at += 2u * units;
        if (units == 0) continue;
        ++texts;
        const int id = (block - 1) * 16 + int(index);
        const LPCWSTR wide = reinterpret_cast<LPCWSTR>(text.data());
        BOOL usedDefault = TRUE;
        char ansi[1024];
        const int bytes = WideCharToMultiByte(l.codePage, WC_NO_BEST_FIT_CHARS, wide, units, ansi, sizeof ansi, nullptr,
                                              &usedDefault);
        ASSERT_GT(bytes, 0) << "text " << id;
        EXPECT_FALSE(usedDefault) << "text " << id << " of language 0x" << std::hex << l.language << " in code page "
                                  << std::dec << l.codePage << ": " << std::string(ansi, size_t(bytes));
        WCHAR back[1024];
        const int backUnits = MultiByteToWideChar(l.codePage, 0, ansi, bytes, back, 1024);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back), size_t(backUnits > 0 ? backUnits : 0)), text)
            << "text " << id << " of language 0x" << std::hex << l.language;
      }
    }
    EXPECT_EQ(texts, 14) << "language 0x" << std::hex << l.language;
  }
}

}  // namespace

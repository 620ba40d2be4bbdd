// Library information and the path functions, in the single-byte code page of the test locale.
#include <gtest/gtest.h>

#include <string>

#include "support/libinfo.h"

namespace {

// One path and the four parts expected from it. A part the path lacks is expected as an empty
// string, because SplitPath still writes its buffer.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsIntoParts) {
  const SplitCase& c = GetParam();
  // 256 bytes hold the longest part SplitPath writes, 255 bytes and the terminator.
  char drive[8], dir[256], name[256], ext[256];
  SplitPath(c.path, drive, dir, name, ext);
  EXPECT_STREQ(drive, c.drive);
  EXPECT_STREQ(dir, c.dir);
  EXPECT_STREQ(name, c.name);
  EXPECT_STREQ(ext, c.ext);
}

// The directory runs through the last slash or backslash and keeps it. The extension starts at the
// last dot after that, so "a.b.c" gives "a.b" and ".c", the dot in "dir.x" does not count, and
// ".hidden" is all extension with an empty name.
INSTANTIATE_TEST_SUITE_P(Paths, SplitPathTest,
                         ::testing::Values(SplitCase{"D:\\dir\\sub\\file.ext", "D:", "\\dir\\sub\\", "file", ".ext"},
                                           SplitCase{"D:\\dir.x\\file", "D:", "\\dir.x\\", "file", ""},
                                           SplitCase{"/usr/lib/qxTB10BM.TBX", "", "/usr/lib/", "qxTB10BM", ".TBX"},
                                           SplitCase{"a.b.c", "", "", "a.b", ".c"},
                                           SplitCase{".hidden", "", "", "", ".hidden"},
                                           SplitCase{"dir/", "", "dir/", "", ""},
                                           SplitCase{"C:", "C:", "", "", ""},
                                           SplitCase{"", "", "", "", ""}));

TEST(SplitPath, NullOutputsAreNotWritten) {
  char name[256];
  SplitPath("x:\\a\\b.c", nullptr, nullptr, name, nullptr);
  EXPECT_STREQ(name, "b");
}

// Cutting the name affects only what is copied out: the extension is still found behind all 300
// characters.
TEST(SplitPath, LongPartsAreCutAt255Bytes) {
  std::string longName(300, 'n');
  char name[256];
  char ext[256];
  SplitPath((longName + ".e").c_str(), nullptr, nullptr, name, ext);
  EXPECT_EQ(std::string(name), std::string(255, 'n'));
  EXPECT_STREQ(ext, ".e");
}

// A null pointer and an empty string both stand for a part left out.
struct MakeCase {
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
  const char* expected;
};

class MakePathTest : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakePathTest, JoinsParts) {
  const MakeCase& c = GetParam();
  char out[512];
  MakePath(out, c.drive, c.dir, c.name, c.ext);
  EXPECT_STREQ(out, c.expected);
}

// Missing punctuation is added and existing punctuation is not doubled: "D", "x" and "txt" gain a
// colon, a backslash and a dot. A directory ending in a forward slash gets no backslash, and
// nothing is put between drive and directory, so "D:x\f.txt" stays relative.
INSTANTIATE_TEST_SUITE_P(Parts, MakePathTest,
                         ::testing::Values(MakeCase{"D", "x", "f", "txt", "D:x\\f.txt"},
                                           MakeCase{"D:", "\\dir\\", "f", ".ext", "D:\\dir\\f.ext"},
                                           MakeCase{nullptr, "a/", "f", nullptr, "a/f"},
                                           MakeCase{"", "", "name", "", "name"},
                                           MakeCase{nullptr, nullptr, "qxTB10BM", ".TBX", "qxTB10BM.TBX"},
                                           MakeCase{nullptr, nullptr, nullptr, nullptr, ""}));

// These bytes would form pairs in code page 932; here each is a character of its own. At the start
// of the text PrevChar stays where it is.
TEST(PrevChar, StepsOneByteInSingleByteCodePage) {
  // With double-byte stepping the loop's expectations would be wrong: from offset 4 the previous
  // character would start at 2, not 3.
  ASSERT_FALSE(LibInfo.DoubleByte());
  const char text[] = "\x82\xa0\x82\xa0z";
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(PrevChar(text, text + i), text + i - 1) << i;
  EXPECT_EQ(PrevChar(text, text + 1), text);
  EXPECT_EQ(PrevChar(text, text), text);
}

TEST(LibInfo, SingleByteCodePageHasNoLeadBytes) {
  EXPECT_EQ(LibInfo.CodePage(), 1252u);
  EXPECT_FALSE(LibInfo.DoubleByte());
  // Lead bytes are listed as range pairs ended by two zeros, so zeros in front mean an empty list.
  EXPECT_EQ(LibInfo.CpInfo().LeadByte[0], 0);
  EXPECT_EQ(LibInfo.CpInfo().LeadByte[1], 0);
  EXPECT_FALSE(IsLeadByte(0x82));
  const char text[] = "\x82z";
  EXPECT_EQ(NextChar(text), text + 1);
}

TEST(LibInfo, NamesComeFromTheModuleAndTheHost) {
  // In a test program the module code is linked into the executable itself.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_STREQ(LibInfo.HostPath(), self);
  EXPECT_EQ(LibInfo.ModuleHandle(), GetModuleHandleA(nullptr));
  std::string base = LibInfo.ModuleBaseName();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test that allows any ending.
  EXPECT_EQ(base.rfind("support_libinfo_test", 0), 0u) << base;
  EXPECT_NE(std::string(LibInfo.ModuleFileName()).find(base), std::string::npos);
}

TEST(LibInfo, SpinCountFunctionIsResolved) { EXPECT_NE(pSetCriticalSectionSpinCount, nullptr); }

}  // namespace

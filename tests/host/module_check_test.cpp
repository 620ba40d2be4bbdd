// The check tbxhost runs before it loads a module, on copies of the built module and its
// libraries beside the test program: the libraries complete, one missing, one
// lacking an entry point that module start calls, one lacking an entry point called only
// when a function evaluates, and a 64-bit PE file in place of the module. The program
// lies in a folder of its own, where none of the maker's libraries is, and loads none of
// them itself, so that the check sees only the copies (beside the program is where
// Windows looks first; on Linux the module finds them beside itself). The cases share
// the folder and run one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/module_check.h"
#include "platform/win32.h"
#include "tests/common/pe_headers.h"

namespace {

namespace fs = std::filesystem;

fs::path OwnFolder() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Renames every zero-ended occurrence of name (same length); how many there were.
int RenameSymbol(std::vector<char>* bytes, const std::string& name, const std::string& other) {
  const std::string from = name + '\0', to = other + '\0';
  int renamed = 0;
  for (auto at = bytes->begin(); (at = std::search(at, bytes->end(), from.begin(), from.end())) != bytes->end();
       ++renamed) {
    at = std::copy(to.begin(), to.end(), at);
  }
  return renamed;
}

// A run path "$ORIGIN:more" becomes "$ORIGIN".
void EndRunPathAtOrigin(std::vector<char>* bytes) {
  const std::string origin = "$ORIGIN:";
  auto at = std::search(bytes->begin(), bytes->end(), origin.begin(), origin.end());
  if (at != bytes->end()) at[origin.size() - 1] = '\0';
}

struct Case {
  const char* name;
  const char* leaveOut;      // a library file not copied
  const char* patchLibrary;  // a library file in which one entry point is renamed ...
  const char* entryPoint;    // ... this one
  bool pe32Plus;             // a 64-bit PE file in place of the module
  const char* expected;      // a fragment of the problem; "" for none
};

const Case kCases[] = {
    {"complete", nullptr, nullptr, nullptr, false, ""},
    {"utility_library_missing", TBX_UT10_FILE, nullptr, nullptr, false, TBX_UT10_FILE " that it"},
    {"entry_point_of_module_start_missing", nullptr, TBX_UT10_FILE, "UtilJobOpenA", false, "UtilJobOpenA"},
    {"entry_point_of_evaluation_missing", nullptr, TBX_DW10_FILE, "DwgSetExtA", false, "DwgSetExtA"},
    {"module_is_pe32_plus", nullptr, nullptr, nullptr, true, "(PE32+"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ModuleCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleCheck, NamesWhatKeepsTheModuleFromLoading) {
  const Case& c = GetParam();
  const fs::path built = OwnFolder() / ".." / "bin";
  const fs::path folder = OwnFolder();
  std::vector<fs::path> written;
  for (const char* file : {"qxTB10BM.TBX", TBX_UT10_FILE, TBX_DW10_FILE, TBX_SHIM_FILE}) {
    if (!*file || (c.leaveOut && std::string(file) == c.leaveOut)) continue;
    std::vector<char> bytes = ReadBytes(built / file);
    ASSERT_FALSE(bytes.empty()) << (built / file).string();
    if (c.patchLibrary && std::string(file) == c.patchLibrary) {
      std::string other(c.entryPoint);
      other.back() = 'X';
      ASSERT_GT(RenameSymbol(&bytes, c.entryPoint, other), 0) << c.entryPoint << " not found in " << file;
    }
    // The module as installed: found its libraries beside it only (the build's run path
    // also names the build folder).
    if (std::string(file) == "qxTB10BM.TBX") EndRunPathAtOrigin(&bytes);
    WriteBytes(folder / file, bytes);
    written.push_back(folder / file);
  }
  if (c.pe32Plus) {
    std::vector<BYTE> image = tbxtest::PeHeaders(0);
    image[0x80 + 4] = 0x64;  // machine x86-64
    image[0x80 + 5] = 0x86;
    image[0x80 + 24] = 0x0B;  // optional header magic 0x20B
    image[0x80 + 25] = 0x02;
    WriteBytes(folder / "qxTB10BM.TBX", std::vector<char>(image.begin(), image.end()));
    written.push_back(folder / "qxTB10BM.TBX");
  }

  const std::string problem = ModuleLoadProblem((folder / "qxTB10BM.TBX").string());
  if (*c.expected == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
  }
  for (const fs::path& file : written) fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

// Replays every kept fuzz input (tests/fuzz/<target>/seeds and regressions) through
// the same entry function its fuzz target runs, so that each fault the fuzzers found
// stays mended on both platforms, in the ordinary build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_entries.h"

namespace fuzz {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Entry; a failing parameter is then shown by name instead of as raw bytes.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path folder = fs::path(TBX_SOURCE_DIR) / "tests" / "fuzz" / target;
  for (const char* kind : {"seeds", "regressions"}) {
    std::error_code error;
    // The error_code overload turns a missing folder into a skip instead of an exception, so a
    // target may have seeds and no regressions.
    if (!fs::is_directory(folder / kind, error)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / kind)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order; sorting makes runs list their failures alike.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Replay : public testing::TestWithParam<fuzz::Entry> {};

TEST_P(Replay, KeptInputsPassEveryCheck) {
  const fuzz::Entry& entry = GetParam();
  const std::vector<fs::path> inputs = InputsOf(entry.name);
  // Without this, a misnamed folder would leave the loop with nothing to do and the test would
  // pass.
  ASSERT_FALSE(inputs.empty()) << "no seeds for " << entry.name;
  for (const fs::path& input : inputs) {
    const std::vector<uint8_t> data = ReadFile(input);
    const std::string failure = entry.run(data.data(), data.size());
    // An empty string means the input passed. EXPECT rather than ASSERT lets the remaining inputs
    // run after a failure.
    EXPECT_EQ(failure, "") << input.string();
  }
}

std::vector<fuzz::Entry> Entries() {
  std::vector<fuzz::Entry> entries;
  // The table ends at the entry whose name is null.
  for (const fuzz::Entry* e = fuzz::kEntries; e->name; ++e) entries.push_back(*e);
  return entries;
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, testing::ValuesIn(Entries()),
                         [](const testing::TestParamInfo<fuzz::Entry>& info) { return std::string(info.param.name); });

}  // namespace

// Where tbxhost looks for the module without --module: beside itself, else one folder up
// (the release ZIP's tryout folder lies below the module).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/module_path.h"

namespace {

namespace fs = std::filesystem;

TEST(DefaultModulePath, BesideTheProgramElseOneFolderUp) {
  const fs::path root = fs::current_path() / "module_path_test";  // in the build tree
  fs::remove_all(root);
  fs::create_directories(root / "tryout");
  const std::string program = (root / "tryout" / "tbxhost.exe").string();
  const std::string beside = (root / "tryout" / "qxTB10BM.TBX").string();
  const std::string above = (root / "qxTB10BM.TBX").string();
  auto same = [](const std::string& a, const std::string& b) { return fs::path(a) == fs::path(b); };

  EXPECT_TRUE(same(DefaultModulePath(program), beside)) << "neither: the first place looked";
  std::ofstream(above) << "module";
  EXPECT_TRUE(same(DefaultModulePath(program), above)) << DefaultModulePath(program);
  std::ofstream(beside) << "module";
  EXPECT_TRUE(same(DefaultModulePath(program), beside)) << "beside wins";
  EXPECT_EQ(DefaultModulePath("tbxhost"), "qxTB10BM.TBX");
  fs::remove_all(root);
}

}  // namespace

// The DLL entry checks: in this process for the unload report and the relocation hint,
// and through small hosts that load the real module for the stack check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/counters.h"
#include "module/exports.h"
#include "platform/host_image.h"
#include "support/simd_level.h"
#include "support_test_util.h"
#include "tests/common/pe_headers.h"

namespace {

using Lines = std::vector<std::string>;

class DllMainTest : public tbxtest::TraceChannel {
 protected:
  void TearDown() override {
    gHandleObjectCount = 0;
    TraceChannel::TearDown();
  }
  // Runs a host program that loads the module; returns the host path it printed.
  std::string RunHost(const std::string& command) {
    std::remove("stack_host_out.txt");
    EXPECT_EQ(std::system((command + " > stack_host_out.txt").c_str()), 0) << command;
    std::ifstream out("stack_host_out.txt");
    std::string path;
    std::getline(out, path);
    EXPECT_FALSE(path.empty()) << command;
    return path;
  }
  // The texts of the module's messages; a line that came in several chunks (each full
  // chunk is 257 bytes) is joined again.
  Lines ModuleMessages() {
    Lines messages;
    const std::string modulePrefix = "qxTB10BM:";
    bool continues = false;
    for (const std::string& chunk : Received()) {
      EXPECT_EQ(chunk.compare(0, modulePrefix.size(), modulePrefix), 0) << chunk;
      const std::string text = chunk.substr(modulePrefix.size());
      if (continues) messages.back() += text;
      else messages.push_back(text);
      continues = chunk.size() == 257;
    }
    return messages;
  }
};

TEST_F(DllMainTest, UnloadReportsHandleObjectsStillAlive) {
  gHandleObjectCount = 2;
  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_PROCESS_DETACH, nullptr));
  EXPECT_EQ(Received(), Lines({prefix + "clsTbAutoReleaseHandle::ObjectCount() = 2"}));
  gHandleObjectCount = 0;
  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_PROCESS_DETACH, nullptr));
  EXPECT_TRUE(Received().empty());
}

TEST_F(DllMainTest, ThreadNotificationsDoNothing) {
  gHandleObjectCount = 1;
  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_THREAD_ATTACH, nullptr));
  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_THREAD_DETACH, nullptr));
  EXPECT_TRUE(Received().empty());
}

// An image that is not marked for relocation, loaded away from the module's preferred
// base, gets the hint on both builds: here a block of PE headers without DYNAMIC_BASE,
// which fails the self-check as well. This program's own image is marked for relocation
// (Windows) or has no PE headers (Linux): no hint, and nothing else is reported.
TEST_F(DllMainTest, AttachGivesRelocationHintOnlyForAnImageNotMarkedForRelocation) {
  std::vector<BYTE> headers = tbxtest::PeHeaders(0x0100);  // NX only
  HINSTANCE unmarked = reinterpret_cast<HINSTANCE>(headers.data());
  ASSERT_NE(HIWORD(unmarked), 0x29A0);
  EXPECT_TRUE(DllMain(unmarked, DLL_PROCESS_ATTACH, nullptr));
  char first[400];  // room for a file name of MAX_PATH bytes
  snprintf(first, sizeof first, "performance hint: DLL %s has been relocated (is: 0x%04x, should be 0x29a0).",
           LibInfo.ModuleFileName(), static_cast<unsigned>(HIWORD(unmarked)));
  const Lines received = Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0], prefix + first);
  EXPECT_EQ(received[1], prefix + " Maybe rebasing the application could improve performance.");
  EXPECT_EQ(received[2].rfind(prefix + "WRN: integrity check of module '", 0), 0u) << received[2];

  headers[0x80 + 24 + 70] = 0x40;  // DYNAMIC_BASE
  EXPECT_TRUE(DllMain(unmarked, DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(Received().size(), 1u) << "the self-check's finding alone";

  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(Received(), Lines());
}

// Module start takes a TBX_SIMD text that names no level for no cap; the entry routine
// says so once.
TEST_F(DllMainTest, AttachReportsAnIgnoredInstructionSetCap) {
  char saved[64] = "";
  const bool wasSet = GetEnvironmentVariableA("TBX_SIMD", saved, sizeof saved) > 0;
  ASSERT_TRUE(SetEnvironmentVariableA("TBX_SIMD", "avx512"));
  ChooseSimdLevel();
  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(Received(), Lines({prefix + "WRN: TBX_SIMD=avx512 names no instruction-set level (sse2, ssse3, sse41, "
                                        "avx2) and is ignored"}));
  SetEnvironmentVariableA("TBX_SIMD", wasSet ? saved : nullptr);
  ChooseSimdLevel();
  EXPECT_TRUE(DllMain(LibInfo.ModuleHandle(), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(Received(), Lines());
}

TEST_F(DllMainTest, OwnImageChecks) {
  EXPECT_EQ(CheckOwnImage(LibInfo.ModuleHandle(), reinterpret_cast<const void*>(&DllMain)), nullptr);
  static const char notCode[64] = "";
  EXPECT_NE(CheckOwnImage(LibInfo.ModuleHandle(), notCode), nullptr) << "an entry routine in data";
  static const char notAnImage[4096] = "";
  EXPECT_NE(CheckOwnImage(reinterpret_cast<HMODULE>(const_cast<char*>(notAnImage)), nullptr), nullptr);
}

TEST_F(DllMainTest, HostWithSmallStackGetsTheWarning) {
  const std::string host = RunHost(TBX_STACK_HOST_SMALL);
  EXPECT_EQ(ModuleMessages(), Lines({"WRN: reserved stack size of app '" + host +
                                     "' is ffff bytes, which is possibly too low! If you observe strange crashes, "
                                     "try to increase this value."}));
}

TEST_F(DllMainTest, HostWith64KiBStackAtThePreferredBaseGetsNothing) {
  RunHost(TBX_STACK_HOST_64K);
  EXPECT_EQ(ModuleMessages(), Lines());
}

// A host that ends holding a result and never unloads the module still gets the report:
// the module is detached at process exit.
TEST_F(DllMainTest, HostEndingWithoutUnloadGetsTheUnloadReport) {
  ASSERT_EQ(std::system(TBX_EXIT_HOST), 0) << TBX_EXIT_HOST;
  EXPECT_EQ(ModuleMessages(), Lines({"clsTbAutoReleaseHandle::ObjectCount() = 1"}));
}

// The module is linked for relocation (ASLR), so a load away from its preferred base is
// no news: no hint.
TEST_F(DllMainTest, ModuleLoadedAwayFromItsPreferredBaseGetsNoHint) {
  RunHost(std::string(TBX_STACK_HOST_64K_PREFIX) + "--occupy-base " + TBX_STACK_HOST_64K_ARGS);
  EXPECT_EQ(ModuleMessages(), Lines());
}

}  // namespace

// The DLL entry checks: in this process for the unload report and the relocation hint,
// and through small hosts that load the real module for the stack check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "module/counters.h"
#include "module/exports.h"
#include "platform/host_image.h"
#include "support_test_util.h"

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

// This program is not the module: its image lies elsewhere than the module's preferred
// base, which gives the relocation hint where images have preferred addresses. Its own
// image passes the self-check and its stack is large, so nothing else is reported.
TEST_F(DllMainTest, AttachGivesRelocationHintAwayFromThePreferredBase) {
  HINSTANCE self = LibInfo.ModuleHandle();
  EXPECT_TRUE(DllMain(self, DLL_PROCESS_ATTACH, nullptr));
  Lines expected;
  if (ImagesHavePreferredBase()) {
    char first[400];  // room for a file name of MAX_PATH bytes
    snprintf(first, sizeof first, "performance hint: DLL %s has been relocated (is: 0x%04x, should be 0x29a0).",
             LibInfo.ModuleFileName(), static_cast<unsigned>(HIWORD(self)));
    expected = {prefix + first, prefix + " Maybe rebasing the application could improve performance."};
  }
  EXPECT_EQ(Received(), expected);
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

// The hint arrives as two lines, the second beginning with a blank.
TEST_F(DllMainTest, ModuleLoadedAwayFromItsPreferredBaseGetsTheHint) {
  RunHost(std::string(TBX_STACK_HOST_64K_PREFIX) + "--occupy-base " + TBX_STACK_HOST_64K_ARGS);
  const Lines messages = ModuleMessages();
  if (!ImagesHavePreferredBase()) {
    EXPECT_EQ(messages, Lines());
    return;
  }
  ASSERT_EQ(messages.size(), 2u);
  // "... (is: 0xHHHH, should be 0x29a0)." with the four hexadecimal digits of the actual base.
  const std::string start = "performance hint: DLL qxTB10BM.TBX has been relocated (is: 0x";
  const std::string end = ", should be 0x29a0).";
  ASSERT_EQ(messages[0].size(), start.size() + 4 + end.size()) << messages[0];
  EXPECT_EQ(messages[0].substr(0, start.size()), start);
  EXPECT_EQ(messages[0].substr(start.size() + 4), end);
  const std::string high = messages[0].substr(start.size(), 4);
  EXPECT_EQ(high.find_first_not_of("0123456789abcdef"), std::string::npos) << high;
  EXPECT_NE(high, "29a0");
  EXPECT_EQ(messages[1], " Maybe rebasing the application could improve performance.");
}

}  // namespace

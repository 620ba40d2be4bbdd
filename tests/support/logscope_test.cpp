// logscope, the trace viewer, run as a child program while the test writes to its
// mailslot the way the module's trace does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support_test_util.h"

namespace {

// TBX_LOGSCOPE: how the shell of this platform starts the viewer from the test's folder.
const std::string kViewer = TBX_LOGSCOPE;

bool WaitForFile(const char* path, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (std::ifstream(path).good()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ReadText(const char* path) {
  std::ifstream in(path);  // text mode: line ends as the platform writes them
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Send(HANDLE slot, const std::string& message) {
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(slot, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
  EXPECT_EQ(written, message.size());
}

TEST(Logscope, PrintsEachMessageAsOneLine) {
  std::remove("logscope_ready.txt");
  std::remove("logscope_out.txt");
  int status = -1;
  std::thread viewer([&status] {
    status = std::system((kViewer + " -n 4 -t 60 --ready logscope_ready.txt > logscope_out.txt").c_str());
  });
  ASSERT_TRUE(WaitForFile("logscope_ready.txt", 30)) << "the viewer did not start";
  HANDLE slot = CreateFileA(tbxtest::kViewerMailslot, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  Send(slot, "qxTB10BM:first\r");
  Send(slot, "qxTB10BM:\r");
  Send(slot, "no end byte");
  Send(slot, std::string(257, 'x') + "\r");
  CloseHandle(slot);
  viewer.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText("logscope_out.txt"), "qxTB10BM:first\nqxTB10BM:\nno end byte\n" + std::string(257, 'x') + "\n");
}

TEST(Logscope, StopsWhenTheTimeIsUp) {
  std::remove("logscope_quiet.txt");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::system((kViewer + " -t 1 > logscope_quiet.txt").c_str()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(ReadText("logscope_quiet.txt"), "");
}

TEST(Logscope, FailsWhileAnotherViewerHoldsTheMailslot) {
  tbxtest::Mailslot other;
  ASSERT_TRUE(other.Valid());
  EXPECT_NE(std::system((kViewer + " -t 1 > logscope_refused.txt").c_str()), 0);
}

TEST(Logscope, RejectsUnknownOptions) {
  EXPECT_NE(std::system((kViewer + " --bogus > logscope_usage.txt").c_str()), 0);
}

}  // namespace

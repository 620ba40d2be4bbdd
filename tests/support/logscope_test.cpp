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

// With its output blocked (a pipe that the test does not read until the flood is over)
// and a sender flooding the mailslot, the viewer keeps reading but holds no more than
// --hold allows: the messages beyond are dropped, and once the output moves again one
// line counts them. Every message is either printed, in order, or counted.
TEST(Logscope, BoundsWhatItHoldsWhileTheOutputIsBlocked) {
  std::remove("logscope_flood_ready.txt");
  std::remove("logscope_flood_err.txt");
  const int kMessages = 3000;
  FILE* output = popen((kViewer + " -n " + std::to_string(kMessages) +
                        " -t 120 --hold 64K --ready logscope_flood_ready.txt 2> logscope_flood_err.txt")
                           .c_str(),
                       "r");
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(WaitForFile("logscope_flood_ready.txt", 30)) << "the viewer did not start";
  HANDLE slot = CreateFileA(tbxtest::kViewerMailslot, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  for (int i = 0; i < kMessages; ++i) {
    std::string message = "m" + std::to_string(i) + " ";
    message.resize(1000, 'x');
    Send(slot, message + "\r");
  }
  CloseHandle(slot);
  // The output moves only once the viewer has taken every message from the mailslot.
  for (int i = 0; i < 1200 && ReadText("logscope_flood_err.txt").find("stopped listening") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(ReadText("logscope_flood_err.txt").find("stopped listening after 3000 messages"), std::string::npos);
  std::string text;
  char buffer[65536];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, got);
  EXPECT_EQ(pclose(output), 0);

  std::istringstream lines(text);
  long printed = 0, dropped = 0, last = -1, reports = 0;
  for (std::string line; std::getline(lines, line);) {
    unsigned long long count = 0;
    if (std::sscanf(line.c_str(), "logscope: %llu messages dropped", &count) == 1) {
      dropped += long(count);
      ++reports;
      continue;
    }
    ASSERT_EQ(line.size(), 1000u) << line.substr(0, 40);
    const long index = std::atol(line.c_str() + 1);
    EXPECT_GT(index, last) << "out of order";
    last = index;
    ++printed;
  }
  EXPECT_EQ(printed + dropped, kMessages);
  EXPECT_GE(reports, 1);
  // What the pipe and the 64 KiB queue hold is a small part of the 3 MB sent.
  EXPECT_LT(printed, kMessages / 2);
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

TEST(Logscope, NamesTheOptionItRefusesAndExplainsItself) {
  EXPECT_NE(std::system((kViewer + " --bogus 2> logscope_usage.txt").c_str()), 0);
  EXPECT_NE(ReadText("logscope_usage.txt").find("unknown option '--bogus'"), std::string::npos);
  EXPECT_NE(std::system((kViewer + " --hold lots 2> logscope_usage.txt").c_str()), 0);
  EXPECT_NE(ReadText("logscope_usage.txt").find("--hold wants a size"), std::string::npos);
  EXPECT_EQ(std::system((kViewer + " --help > logscope_help.txt").c_str()), 0);
  const std::string help = ReadText("logscope_help.txt");
  for (const char* word : {"-n COUNT", "-t SECONDS", "--ready FILE", "--hold SIZE", "dropped", "start logscope first"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace

// win32shim only: where mailslot sockets live, stale sockets, and messages between processes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"

namespace {

// Points WIN32SHIM_RUNTIME_DIR at a fresh folder for one test.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/win32shim-test-XXXXXX";
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* old = getenv("WIN32SHIM_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    // The text is copied because the setenv below may invalidate the pointer from getenv. hadOld_
    // keeps an unset variable apart from an empty one, so TearDown can restore either state.
    if (old) old_ = old;
    setenv("WIN32SHIM_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) setenv("WIN32SHIM_RUNTIME_DIR", old_.c_str(), 1);
    else unsetenv("WIN32SHIM_RUNTIME_DIR");
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  bool Exists(const std::string& relative) {
    struct stat st;
    // lstat succeeds for a file of any type and does not follow a symbolic link, so a socket
    // counts as present even when nobody reads it.
    return lstat((dir_ + "/" + relative).c_str(), &st) == 0;
  }
  std::string dir_, old_;
  bool hadOld_ = false;
};

TEST_F(RuntimeFolder, SocketLivesInTheRuntimeFolderWhileTheReaderHoldsIt) {
  // The first 0 sets no limit on the message size, the second makes a read return at once when the
  // queue is empty.
  HANDLE reader = CreateMailslotA("\\\\.\\mailslot\\LogScope", 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Exists("mailslot/logscope")) << "names are kept in lower case";
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/mailslot").c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions: only the owner may enter the
  // folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  CloseHandle(reader);
  EXPECT_FALSE(Exists("mailslot/logscope")) << "the reader removes its socket";
}

TEST_F(RuntimeFolder, StaleSocketOfADeadReaderIsReplaced) {
  // No mailslot has been created in this fresh runtime folder yet, so the test makes the subfolder
  // itself before binding in it.
  ASSERT_EQ(mkdir((dir_ + "/mailslot").c_str(), 0700), 0);
  std::string path = dir_ + "/mailslot/stale";
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the file stays behind, as after a crash
  ASSERT_TRUE(Exists("mailslot/stale"));

  // The file exists but no socket is bound to it any more, so opening for writing has to fail
  // instead of trusting the name.
  HANDLE writer = CreateFileA("\\\\.\\mailslot\\stale", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "nobody reads a stale socket";
  // bind refuses a path that already exists, so creating the mailslot works only if the leftover
  // file gets out of the way first.
  HANDLE reader = CreateMailslotA("\\\\.\\mailslot\\stale", 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  writer = CreateFileA("\\\\.\\mailslot\\stale", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
  CloseHandle(reader);
}

// Documented Windows behaviour that Wine does not reproduce (it counts one message and
// truncates into a small buffer), so it is checked here only.
TEST_F(RuntimeFolder, CountsMessagesAndKeepsOneThatDoesNotFit) {
  HANDLE reader = CreateMailslotA("\\\\.\\mailslot\\count", 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  HANDLE writer = CreateFileA("\\\\.\\mailslot\\count", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "first", 5, &written, nullptr));
  ASSERT_TRUE(WriteFile(writer, "", 0, &written, nullptr));
  ASSERT_TRUE(WriteFile(writer, "third", 5, &written, nullptr));
  DWORD next = 0, count = 0;
  ASSERT_TRUE(GetMailslotInfo(reader, nullptr, &next, &count, nullptr));
  // next is the size of the oldest message, "first", while count includes the empty one.
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(count, 3u);

  char buffer[8];
  DWORD read = 0;
  // Clearing the error first proves that the code checked below comes from this ReadFile.
  SetLastError(0);
  EXPECT_FALSE(ReadFile(reader, buffer, 2, &read, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr)) << "the message stayed";
  EXPECT_EQ(std::string(buffer, read), "first");
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u) << "an empty message is a message";
  ASSERT_TRUE(GetMailslotInfo(reader, nullptr, &next, &count, nullptr));
  // The failed read consumed nothing and the two good ones took "first" and the empty message,
  // which leaves "third".
  EXPECT_EQ(count, 1u);
  CloseHandle(writer);
  CloseHandle(reader);
}

// A reader that reads nothing holds a bounded queue; every message beyond is counted.
TEST_F(RuntimeFolder, BoundsTheQueueOfASlowReaderAndCountsWhatItDrops) {
  HANDLE reader = CreateMailslotA("\\\\.\\mailslot\\flood", 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  HANDLE writer = CreateFileA("\\\\.\\mailslot\\flood", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::string message(4000, 'm');
  const DWORD kMessages = 2000;  // 8 MB
  DWORD written = 0;
  // Each write must succeed even once the queue is full: the loss shows only in the reader's drop
  // counter.
  for (DWORD i = 0; i < kMessages; ++i) ASSERT_TRUE(WriteFile(writer, message.data(), DWORD(message.size()), &written, nullptr));
  DWORD count = 0;
  ASSERT_TRUE(GetMailslotInfo(reader, nullptr, nullptr, &count, nullptr));
  const ULONGLONG dropped = MailslotMessagesDropped(reader);
  EXPECT_EQ(count + dropped, kMessages);
  EXPECT_GT(dropped, 0u);
  // The bound is 4 MiB, 4194304 bytes, so at most 1048 messages of 4000 bytes stay queued and at
  // least 952 of the 2000 are dropped.
  EXPECT_LE(count * message.size(), size_t(4) << 20) << "more than the queue's bound";
  // Reading frees room again.
  char buffer[4096];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  ASSERT_TRUE(WriteFile(writer, message.data(), DWORD(message.size()), &written, nullptr));
  ASSERT_TRUE(GetMailslotInfo(reader, nullptr, nullptr, &count, nullptr));
  // One message was taken out and one of the same size put in, so the new one fits and the drop
  // counter stands still.
  EXPECT_EQ(MailslotMessagesDropped(reader), dropped);
  EXPECT_EQ(MailslotMessagesDropped(writer), 0u) << "a writer has no queue";
  CloseHandle(writer);
  CloseHandle(reader);
}

TEST_F(RuntimeFolder, MessagesTravelBetweenProcesses) {
  // The reader exists before the fork so that the child finds the mailslot when it opens it. Reads
  // wait up to 5000 ms.
  HANDLE reader = CreateMailslotA("\\\\.\\mailslot\\between", 0, 5000, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE writer = CreateFileA("\\\\.\\mailslot\\between", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The child leaves through _exit, which skips the fixture's TearDown and the exit handlers;
    // otherwise it would delete the runtime folder under the parent. Codes 1 and 2 tell a failed
    // open from a failed write.
    if (writer == INVALID_HANDLE_VALUE) _exit(1);
    DWORD written = 0;
    for (int i = 0; i < 50; ++i) {
      char message[16];
      int n = snprintf(message, sizeof message, "line %d", i);
      if (!WriteFile(writer, message, DWORD(n), &written, nullptr)) _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  // The parent reads only after the child has ended, so all 50 messages, 340 bytes together, must
  // wait in the queue and outlive their writer.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
  for (int i = 0; i < 50; ++i) {
    char buffer[32];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr)) << i;
    // Comparing with the loop index checks the order and the message boundaries as well as the
    // text.
    EXPECT_EQ(std::string(buffer, read), "line " + std::to_string(i));
  }
  CloseHandle(reader);
}

}  // namespace

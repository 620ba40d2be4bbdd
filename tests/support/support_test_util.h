// Shared pieces of the support tests: the module-heap balance fixture, and a trace
// viewer's mailslot with the module's trace channel opened onto it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/libinfo.h"
#include "tests/common/heap_balance.h"

namespace tbxtest {

const char kViewerMailslot[] = "\\\\.\\mailslot\\logscope";

// The viewer's side of the trace mailslot.
class Mailslot {
 public:
  Mailslot() { handle = CreateMailslotA(kViewerMailslot, 0, 0, nullptr); }
  ~Mailslot() { Close(); }
  void Close() {
    if (Valid()) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  Mailslot(const Mailslot&) = delete;
  Mailslot& operator=(const Mailslot&) = delete;
  bool Valid() const { return handle != INVALID_HANDLE_VALUE; }

  // Every message that is waiting, in order of arrival.
  std::vector<std::string> Drain() {
    std::vector<std::string> messages;
    for (;;) {
      DWORD next = MAILSLOT_NO_MESSAGE;
      DWORD count = 0;
      if (!GetMailslotInfo(handle, nullptr, &next, &count, nullptr) || next == MAILSLOT_NO_MESSAGE) break;
      std::string message(next, '\0');
      DWORD read = 0;
      if (!ReadFile(handle, next ? &message[0] : nullptr, next, &read, nullptr)) break;
      message.resize(read);
      messages.push_back(message);
    }
    return messages;
  }

 private:
  HANDLE handle;
};

// Re-opens the module's trace channel (normally chosen once at module start) while
// the test holds the viewer's mailslot, and closes it again afterwards.
class TraceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slot.Valid()) << "another viewer holds the trace mailslot";
    module = LibInfo.ModuleHandle();
    LibInfo.Shutdown();
    LibInfo.Init(module);
    ASSERT_TRUE(LibInfo.TraceActive());
    prefix = std::string(LibInfo.ModuleBaseName()) + ":";
    slot.Drain();
  }
  void TearDown() override {
    LibInfo.Shutdown();
    slot.Close();
    LibInfo.Init(module);  // no viewer now: tracing inactive, as at the start
  }
  // The lines sent, each with its trailing byte 13 checked and removed.
  std::vector<std::string> Received() {
    std::vector<std::string> lines;
    for (std::string& m : slot.Drain()) {
      EXPECT_FALSE(m.empty());
      if (!m.empty()) {
        EXPECT_EQ(m.back(), '\r') << m;
        m.pop_back();
      }
      lines.push_back(m);
    }
    return lines;
  }
  Mailslot slot;
  HMODULE module = nullptr;
  std::string prefix;
};

}  // namespace tbxtest

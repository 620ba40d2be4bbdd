// Mailslots: messages keep their boundaries and bytes; opening needs a live reader.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>

#include "platform/win32.h"

namespace {

// A name no other test process uses at the same time.
std::string SlotName(const char* test) {
  // The process id separates concurrent runs and the test's own word separates slots within one
  // run. Unescaped, the name starts with \\.\mailslot\, the prefix that marks a local mailslot.
  char name[96];
  snprintf(name, sizeof name, "\\\\.\\mailslot\\tbxtest_%lu_%s", (unsigned long)GetCurrentProcessId(), test);
  return name;
}

// Opens the writing end of a slot. OPEN_EXISTING fits because only CreateMailslotA makes a slot;
// failure gives INVALID_HANDLE_VALUE, not null, with the last error left for the caller to check.
HANDLE OpenWriter(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One WriteFile call makes one message, so the text must go out in a single call to keep its
// boundary. A partial write counts as failure.
bool Send(HANDLE writer, const std::string& message) {
  DWORD written = 0;
  BOOL ok = WriteFile(writer, message.data(), DWORD(message.size()), &written, nullptr);
  return ok && written == message.size();
}

TEST(Mailslot, CarriesMessagesWithExactBytes) {
  std::string name = SlotName("exact");
  HANDLE reader = CreateMailslotA(name.c_str(), 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  HANDLE writer = OpenWriter(name);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();

  const std::string first = "P:a\r";
  // The explicit length 6 is needed because a plain C string would end at the zero after x.
  const std::string second("x\0y\r\n\x7f", 6);  // bytes, not text
  ASSERT_TRUE(Send(writer, first));
  ASSERT_TRUE(Send(writer, second));

  // maxSize and timeout start at 1 so that a timeout of 0 afterwards must have been written by the
  // call.
  DWORD maxSize = 1, next = 0, count = 0, timeout = 1;
  ASSERT_TRUE(GetMailslotInfo(reader, &maxSize, &next, &count, &timeout));
  // This is the size of the next unread message, 4 bytes, not the 10 bytes queued in both.
  EXPECT_EQ(next, first.size());
  EXPECT_GE(count, 1u);  // the exact count is checked on win32shim only, see shim_mailslot_test
  EXPECT_EQ(timeout, 0u);

  char buffer[64];
  DWORD read = 99;
  // The buffer could hold both messages, yet each read must return just one, in the order sent.
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), first);
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), second);

  // Null is passed for the two results that are not wanted.
  ASSERT_TRUE(GetMailslotInfo(reader, nullptr, &next, &count, nullptr));
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
  EXPECT_EQ(count, 0u);
  SetLastError(0);
  EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr)) << "timeout 0 on an empty slot";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SEM_TIMEOUT);

  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_FALSE(CloseHandle(reader)) << "closed twice";
}

TEST(Mailslot, OpeningNeedsALiveReader) {
  std::string name = SlotName("reader");
  SetLastError(0);
  EXPECT_EQ(OpenWriter(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  HANDLE reader = CreateMailslotA(name.c_str(), 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(CreateMailslotA(name.c_str(), 0, 0, nullptr), INVALID_HANDLE_VALUE) << "the name is taken";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);

  std::string upper = name;
  // Upper-cases ASCII letters only, and that includes the word mailslot in the prefix.
  for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  HANDLE writer = OpenWriter(upper);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "mailslot names match without case";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  EXPECT_TRUE(CloseHandle(reader));
  SetLastError(0);
  EXPECT_EQ(OpenWriter(name), INVALID_HANDLE_VALUE) << "the reader is gone";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(Mailslot, ReadWaitsForTheTimeoutOrAMessage) {
  std::string name = SlotName("wait");
  HANDLE reader = CreateMailslotA(name.c_str(), 0, 50, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  char buffer[16];
  DWORD read = 0;
  DWORD start = GetTickCount();
  SetLastError(0);
  EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SEM_TIMEOUT);
  // The bound is 30 rather than the full 50 because the tick count advances in coarse steps. The
  // unsigned subtraction stays right even if the counter wraps between the two readings.
  EXPECT_GE(GetTickCount() - start, 30u) << "returned long before the timeout";

  // With the 50 ms timeout still set, the read would race the sender's 50 ms sleep.
  ASSERT_TRUE(SetMailslotInfo(reader, MAILSLOT_WAIT_FOREVER));
  std::thread sender([&] {
    // The delay gives the main thread time to be waiting in ReadFile before the message exists.
    Sleep(50);
    HANDLE writer = OpenWriter(name);
    EXPECT_TRUE(Send(writer, "late"));
    CloseHandle(writer);
  });
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "late");
  // The thread uses name by reference, and destroying a std::thread that was not joined ends the
  // process, so the join comes before the return.
  sender.join();
  CloseHandle(reader);
}

TEST(Mailslot, InfoRefusesHandlesThatAreNoMailslot) {
  std::string name = SlotName("info");
  HANDLE reader = CreateMailslotA(name.c_str(), 0, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  HANDLE writer = OpenWriter(name);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  // The writer is a valid open handle, but only the reading end can be asked for mailslot
  // information.
  EXPECT_FALSE(GetMailslotInfo(writer, nullptr, nullptr, &count, nullptr));
  CloseHandle(writer);
  CloseHandle(reader);
  // The same call now gets the reader's handle value after its close.
  EXPECT_FALSE(GetMailslotInfo(reader, nullptr, nullptr, &count, nullptr));
  SetLastError(0);
  EXPECT_EQ(CreateMailslotA("not a mailslot name", 0, 0, nullptr), INVALID_HANDLE_VALUE);
}

}  // namespace

// Ordinary files through CreateFileA/ReadFile/WriteFile, handles that name nothing, time and
// thread identity, and the root COM identifiers.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>

#include "platform/win32.h"

namespace {

// Covers files written and read back through handles, failures on missing files and bad handles,
// the tick count and thread identity, and two COM identifiers. TempName puts the process id into a
// relative name, so test processes running at once do not meet on one file, and Open hands it to
// CreateFileA without sharing. WriteThenReadBack is one sequence on a single file: each step needs
// what the one before left, and the last removes it.
std::string TempName(const char* tag) {
  char name[64];
  snprintf(name, sizeof name, "platform_test_%lu_%s.tmp", (unsigned long)GetCurrentProcessId(), tag);
  return name;
}

HANDLE Open(const std::string& name, DWORD access, DWORD creation) {
  return CreateFileA(name.c_str(), access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Files, WriteThenReadBack) {
  std::string name = TempName("rw");
  HANDLE file = Open(name, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  // The zero inside the data shows that the count decides how much is written; 7 leaves out the
  // literal's own terminator.
  ASSERT_TRUE(WriteFile(file, "abc\0def", 7, &written, nullptr));
  EXPECT_EQ(written, 7u);
  EXPECT_TRUE(CloseHandle(file));

  SetLastError(0);
  EXPECT_EQ(Open(name, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

  file = Open(name, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[16];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), std::string("abc\0def", 7));
  // The first read took all 7 bytes, so this one starts at the end and still succeeds.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u) << "the end of the file reads as 0 bytes";
  CloseHandle(file);

  file = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << "CREATE_ALWAYS tells that the file was there";
  CloseHandle(file);
  EXPECT_EQ(remove(name.c_str()), 0);
}

TEST(Files, MissingFileAndBadHandles) {
  SetLastError(0);
  EXPECT_EQ(Open(TempName("missing"), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  char buffer[4];
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, sizeof buffer, &count, nullptr));
  EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, buffer, sizeof buffer, &count, nullptr));
  SetLastError(0);
  // Neither null nor INVALID_HANDLE_VALUE, so refusing it takes more than a check for those two.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7654)));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(TimeAndThreads, SleepAdvancesTheTickCountAndThreadsDiffer) {
  DWORD start = GetTickCount();
  Sleep(60);
  // The unsigned difference stays right even if the tick count wraps to 0 in between. The bound is
  // below the 60 ms slept, which allows for a coarse tick.
  EXPECT_GE(GetTickCount() - start, 40u);
  DWORD main = GetCurrentThreadId(), other = 0, process = 0;
  std::thread([&] {
    other = GetCurrentThreadId();
    process = GetCurrentProcessId();
  }).join();
  EXPECT_NE(other, main);
  EXPECT_EQ(GetCurrentThreadId(), main);
  EXPECT_EQ(process, GetCurrentProcessId());
}

TEST(Identifiers, RootInterfaces) {
  // The last eight bytes shared by both identifiers, which differ in Data1 alone.
  const BYTE tail[8] = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(IID_IUnknown.Data1, 0u);
  EXPECT_EQ(IID_IClassFactory.Data1, 1u);
  for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
    EXPECT_EQ(iid->Data2, 0);
    EXPECT_EQ(iid->Data3, 0);
    EXPECT_EQ(memcmp(iid->Data4, tail, 8), 0);
  }
}

}  // namespace

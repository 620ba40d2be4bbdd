// VirtualQuery and the read probes, on memory with known protection made by VirtualAlloc.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "platform/win32.h"

namespace {

// Asks VirtualQuery and the IsBad... probes about memory whose state is known in advance: the
// program's own code, a heap block, the lowest addresses, a loaded library and pages from
// VirtualAlloc. The GuardedPages fixture supplies a readable page directly followed by an
// inaccessible one, so a test can place data against the border and see whether a probe steps over
// it. The other tests make what they need themselves. Sizes and offsets are counted in pages of
// 4096 bytes.
const SIZE_T kPage = 4096;

// Only its address is used, as a sample of code inside the program's image.
int FunctionOfThisProgram() { return 42; }

// Two committed read-write pages, the second one then made inaccessible.
class GuardedPages : public ::testing::Test {
 protected:
  // Both pages are committed in one allocation before the second is locked, so they share an
  // allocation base and differ only in their current protection.
  void SetUp() override {
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base_, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(base_ + kPage, kPage, PAGE_NOACCESS, &old));
    EXPECT_EQ(old, (DWORD)PAGE_READWRITE);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then there may be nothing to free.
    // MEM_RELEASE requires a size of 0 and gives back the whole allocation, the locked page
    // included.
    if (base_) {
      EXPECT_TRUE(VirtualFree(base_, 0, MEM_RELEASE));
    }
  }
  char* End() { return base_ + kPage; }  // the first inaccessible byte
  char* base_ = nullptr;
};

TEST(VirtualQuery, FunctionOfTheProgramLiesInTheExecutableImage) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&FunctionOfThisProgram), &info, sizeof info), sizeof info);
  EXPECT_NE(info.AllocationBase, nullptr);
  // On Windows a module handle is the address at which the image is loaded, so the two must agree.
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(GetModuleHandleA(nullptr)));
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.Type, (DWORD)MEM_IMAGE);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_EXECUTE_READ);
  uintptr_t start = reinterpret_cast<uintptr_t>(info.BaseAddress);
  uintptr_t function = reinterpret_cast<uintptr_t>(&FunctionOfThisProgram);
  EXPECT_EQ(start % kPage, 0u);
  EXPECT_LE(start, function);
  // The region is half open: the function has to lie at or after its start and before start plus
  // size.
  EXPECT_LT(function, start + info.RegionSize);
}

// The block may lie anywhere inside a larger heap region, so neither the base address nor the
// region size is checked.
TEST(VirtualQuery, HeapMemoryIsCommittedReadWrite) {
  std::unique_ptr<char[]> block(new char[1000]);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(block.get(), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_READWRITE);
  EXPECT_EQ(info.Type, (DWORD)MEM_PRIVATE);
  EXPECT_NE(info.AllocationBase, nullptr);
}

TEST(VirtualQuery, RefusesAShortRecordAndAddressesBeyondUserSpace) {
  MEMORY_BASIC_INFORMATION info;
  SetLastError(0);
  // One byte less than the full record is refused with a return of 0, not filled in partly.
  EXPECT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&FunctionOfThisProgram), &info, sizeof info - 1), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BAD_LENGTH);
  SetLastError(0);
  // This is the start of the last 64 KB of the address space, far above what a program can map.
  EXPECT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(~uintptr_t(0) - 0xFFFF), &info, sizeof info), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST(VirtualQuery, LowestPagesAreFree) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(0x1234), &info, sizeof info), sizeof info);
  // The address is rounded down to its page: 0x1234 lies in the page that starts at 0x1000.
  EXPECT_EQ(info.BaseAddress, reinterpret_cast<void*>(0x1000));
  EXPECT_EQ(info.State, (DWORD)MEM_FREE);
  EXPECT_EQ(info.AllocationBase, nullptr);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_NOACCESS);
}

// A region ends where the protection changes, so one allocation of two pages is reported as two
// regions of one page each. AllocationBase names the start of the whole allocation for both, and
// AllocationProtect keeps the protection given when it was made.
TEST_F(GuardedPages, QueryDescribesEachPage) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(base_ + 100, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.BaseAddress, static_cast<void*>(base_));
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(base_));
  EXPECT_EQ(info.AllocationProtect, (DWORD)PAGE_READWRITE);
  EXPECT_EQ(info.RegionSize, kPage);
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_READWRITE);
  EXPECT_EQ(info.Type, (DWORD)MEM_PRIVATE);

  ASSERT_EQ(VirtualQuery(End() + 5, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.BaseAddress, static_cast<void*>(End()));
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(base_));
  EXPECT_EQ(info.RegionSize, kPage);
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_NOACCESS);
}

TEST_F(GuardedPages, ReadProbeStopsAtTheInaccessiblePage) {
  // A range is bad as soon as one of its bytes is: 8 bytes from kPage - 4 have four readable bytes
  // and four behind the border. An empty range is never bad, not even inside the locked page or at
  // a null pointer.
  struct Case {
    SIZE_T offset, bytes;
    BOOL bad;
  } cases[] = {
      {0, kPage, FALSE},        {0, kPage + 1, TRUE},      {kPage - 1, 1, FALSE},
      {kPage - 4, 8, TRUE},     {kPage, 1, TRUE},          {kPage + 100, 0, FALSE},
      {0, 0, FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBadReadPtr(base_ + c.offset, c.bytes), c.bad) << "offset " << c.offset << ", " << c.bytes << " bytes";
  EXPECT_TRUE(IsBadReadPtr(nullptr, 1));
  EXPECT_FALSE(IsBadReadPtr(nullptr, 0));
}

TEST_F(GuardedPages, StringProbeReadsToTheTerminatorOrTheLimit) {
  // Four bytes are copied, so the terminator is the last readable byte. The limit of 100 reaches
  // far into the locked page, and the probe passes only if it stops at that terminator.
  memcpy(End() - 4, "abc", 4);  // terminated right before the guard
  EXPECT_FALSE(IsBadStringPtrA(End() - 4, 100));
  memcpy(End() - 4, "abcd", 4);  // runs into the guard
  EXPECT_TRUE(IsBadStringPtrA(End() - 4, 100));
  EXPECT_FALSE(IsBadStringPtrA(End() - 4, 4)) << "the limit stops the probe before the guard";
  // The same four letters with a limit one higher: the fifth byte is the first inaccessible one.
  EXPECT_TRUE(IsBadStringPtrA(End() - 4, 5));
  EXPECT_FALSE(IsBadStringPtrA(base_, 0x7FFFFFFF)) << "zero bytes of a fresh page terminate at once";
  EXPECT_TRUE(IsBadStringPtrA(nullptr, 10));
  EXPECT_TRUE(IsBadStringPtrA(End(), 1));
}

TEST_F(GuardedPages, WideStringProbeCountsUnits) {
  // Three units of two bytes take the last 6 bytes before the border, the terminator among them.
  const WCHAR terminated[] = {'a', 'b', 0};
  memcpy(End() - sizeof terminated, terminated, sizeof terminated);
  EXPECT_FALSE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(End() - sizeof terminated), 100));
  const WCHAR open[] = {'a', 'b'};
  memcpy(End() - sizeof open, open, sizeof open);
  EXPECT_TRUE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(End() - sizeof open), 100));
  // Two units are exactly the 4 bytes left before the border, so this limit ends the probe in time
  // although there is no terminator.
  EXPECT_FALSE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(End() - sizeof open), 2));
  EXPECT_TRUE(IsBadStringPtrW(nullptr, 1));
}

// What the module's check of a host's code pointer relies on: code of a library loaded
// after an earlier query is an image, and once freed it is not.
TEST(VirtualQuery, CodeOfAFreedLibraryIsNoImageAnyMore) {
  MEMORY_BASIC_INFORMATION info;
  // The result is not looked at. The query is made so that an answer remembered from before the
  // library was loaded would show up as a wrong one below.
  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&FunctionOfThisProgram), &info, sizeof info), sizeof info);
  HMODULE library = LoadLibraryA(PROBE_LIBRARY);
  ASSERT_NE(library, nullptr);
  const void* code = reinterpret_cast<const void*>(GetProcAddress(library, "ProbeLoadEvents"));
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(VirtualQuery(code, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Type, (DWORD)MEM_IMAGE);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(library));

  // The address in code is kept as a plain number from here on: it is queried but must not be
  // called or read. The check also needs this to be the last reference, since a library that is
  // still held stays mapped.
  ASSERT_TRUE(FreeLibrary(library));
  ASSERT_EQ(VirtualQuery(code, &info, sizeof info), sizeof info);
  EXPECT_NE(info.State, (DWORD)MEM_COMMIT) << "free, or reserved as Wine leaves it";
  EXPECT_NE(info.Type, (DWORD)MEM_IMAGE);
}

TEST(VirtualMemory, ReservedPagesBecomeReadableWhenCommitted) {
  char* base = static_cast<char*>(VirtualAlloc(nullptr, 4 * kPage, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, (DWORD)MEM_RESERVE);
  EXPECT_EQ(info.RegionSize, 4 * kPage);
  // Reserved pages have an address but no storage, so even a single byte counts as unreadable.
  EXPECT_TRUE(IsBadReadPtr(base, 1));

  // Committing the second page splits the reservation into three regions: one reserved page, one
  // committed page and two reserved ones. All still belong to the allocation that starts at base.
  ASSERT_EQ(VirtualAlloc(base + kPage, kPage, MEM_COMMIT, PAGE_READWRITE), static_cast<void*>(base + kPage));
  EXPECT_FALSE(IsBadReadPtr(base + kPage, kPage));
  base[kPage] = 1;
  ASSERT_EQ(VirtualQuery(base + kPage, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(base));
  EXPECT_EQ(info.RegionSize, kPage);
  ASSERT_EQ(VirtualQuery(base + 2 * kPage, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, (DWORD)MEM_RESERVE);
  // Counted from the address asked about, so the reserved page in front of the committed one is
  // not included.
  EXPECT_EQ(info.RegionSize, 2 * kPage);

  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

}  // namespace

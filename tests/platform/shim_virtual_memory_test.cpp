// VirtualQuery on memory that others map and unmap behind the shim's back (mmap, munmap):
// the shim answers from a cached view of the mappings, which has to follow both. And the
// read probes in a forked child, which must read the child, not the parent.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32.h"

namespace {

int FunctionOfThisProgram() { return 7; }

MEMORY_BASIC_INFORMATION Query(const void* address) {
  MEMORY_BASIC_INFORMATION info = {};
  EXPECT_EQ(VirtualQuery(address, &info, sizeof info), sizeof info);
  return info;
}

TEST(ShimVirtualQuery, FollowsMappingsMadeAndRemovedBehindItsBack) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // The view exists before the new mapping does.
  EXPECT_EQ(Query(reinterpret_cast<const void*>(&FunctionOfThisProgram)).Type, (DWORD)MEM_IMAGE);

  // Read-execute anonymous pages: an access no neighbour is likely to share.
  char* base = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  MEMORY_BASIC_INFORMATION info = Query(base + 2 * page + 10);
  EXPECT_EQ(info.BaseAddress, static_cast<void*>(base + 2 * page));
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_EXECUTE_READ);
  EXPECT_EQ(info.Type, (DWORD)MEM_PRIVATE);

  // The middle page unmapped: free, one page long; the first page is still there.
  ASSERT_EQ(munmap(base + page, page), 0);
  info = Query(base + page);
  EXPECT_EQ(info.BaseAddress, static_cast<void*>(base + page));
  EXPECT_EQ(info.State, (DWORD)MEM_FREE);
  EXPECT_EQ(info.RegionSize, page);
  EXPECT_EQ(info.AllocationBase, nullptr);
  info = Query(base);
  EXPECT_EQ(info.State, (DWORD)MEM_COMMIT);
  EXPECT_EQ(info.Protect, (DWORD)PAGE_EXECUTE_READ);
  EXPECT_EQ(info.RegionSize, page);

  // All of it unmapped: free, where the view held two mappings a moment ago.
  ASSERT_EQ(munmap(base, page), 0);
  ASSERT_EQ(munmap(base + 2 * page, page), 0);
  EXPECT_EQ(Query(base).State, (DWORD)MEM_FREE);
  EXPECT_EQ(Query(base + 2 * page).State, (DWORD)MEM_FREE);
}

// In the child, one mapping made after the fork and one removed: the parent has the
// opposite, so a probe that read the parent would get both wrong.
TEST(ShimReadProbe, ReadsTheForkedChildItself) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  char* inBoth = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(inBoth, MAP_FAILED);
  EXPECT_FALSE(IsBadReadPtr(inBoth, 1)) << "the probe has run in the parent";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* childOnly = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    int wrong = childOnly == MAP_FAILED ? 4 : 0;
    munmap(inBoth, page);
    if (childOnly != MAP_FAILED && IsBadReadPtr(childOnly, 1)) wrong |= 1;
    if (!IsBadReadPtr(inBoth, 1)) wrong |= 2;
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child's own mapping bad, 2: its removed mapping readable, 4: no mapping";
  munmap(inBoth, page);
}

}  // namespace

// qxUT10: heap accounting, alignment, failure injection, bad frees and handles,
// and what deleting a heap or closing a job leaves behind.
#include "maker/qxUT10/qxUT10.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Each test opens its own job (named after the test) so that stats lookups by
// name cannot find another test's heap.
class QxUT10 : public ::testing::Test {
 protected:
  void SetUp() override {
    jobName = std::string("qxut10.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    job = UtilJobOpenA(jobName.c_str(), 0);
    ASSERT_NE(job, nullptr);
    heap = UtilHeapCreate(job, "MainHeap", 0);
    ASSERT_NE(heap, nullptr);
  }
  void TearDown() override { UtilJobClose(job); }

  UtilHeapStats Stats(const char* heapName = "MainHeap") {
    UtilHeapStats stats;
    memset(&stats, 0xCC, sizeof stats);
    EXPECT_TRUE(UtilTestHeapStatsA(jobName.c_str(), heapName, &stats)) << heapName;
    return stats;
  }
  bool Found(const char* heapName = "MainHeap") {
    UtilHeapStats stats;
    return UtilTestHeapStatsA(jobName.c_str(), heapName, &stats) != FALSE;
  }

  std::string jobName;
  HANDLE job = nullptr;
  HANDLE heap = nullptr;
};

TEST_F(QxUT10, CountsLiveBlocksAndBytes) {
  UtilHeapStats s = Stats();
  EXPECT_EQ(s.liveBlocks, 0u);
  EXPECT_EQ(s.liveBytes, 0u);
  EXPECT_EQ(s.allocations, 0u);
  EXPECT_EQ(s.failures, 0u);
  EXPECT_EQ(s.badFrees, 0u);

  const SIZE_T sizes[] = {1, 100, 0, 4096};
  std::vector<void*> blocks;
  for (SIZE_T size : sizes) {
    void* block = UtilHeapObjectAlloc(heap, size, 0);
    ASSERT_NE(block, nullptr) << size;
    memset(block, 0xA5, size);  // the whole requested size is usable
    blocks.push_back(block);
  }
  s = Stats();
  EXPECT_EQ(s.liveBlocks, 4u);
  EXPECT_EQ(s.liveBytes, 4197u);
  EXPECT_EQ(s.allocations, 4u);

  UtilHeapObjectFree(heap, blocks[1]);
  s = Stats();
  EXPECT_EQ(s.liveBlocks, 3u);
  EXPECT_EQ(s.liveBytes, 4097u);
  EXPECT_EQ(s.allocations, 4u);  // counts allocations made, not blocks held

  for (void* block : {blocks[0], blocks[2], blocks[3]}) UtilHeapObjectFree(heap, block);
  s = Stats();
  EXPECT_EQ(s.liveBlocks, 0u);
  EXPECT_EQ(s.liveBytes, 0u);
  EXPECT_EQ(s.badFrees, 0u);
}

// Thousands of live blocks, freed in a scattered order: every block is found once with
// its own size (a second free of it is foreign), whatever was freed before it.
TEST_F(QxUT10, ManyBlocksFreedInScatteredOrderKeepTheirSizes) {
  const size_t count = 5000;
  std::vector<void*> blocks;
  SIZE_T bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    void* block = UtilHeapObjectAlloc(heap, SIZE_T(i % 97), 0);
    ASSERT_NE(block, nullptr) << i;
    blocks.push_back(block);
    bytes += SIZE_T(i % 97);
  }
  EXPECT_EQ(Stats().liveBytes, bytes);
  // 7919 is prime to the count: every index once.
  for (size_t n = 0; n < count; ++n) {
    const size_t i = n * 7919 % count;
    UtilHeapObjectFree(heap, blocks[i]);
    bytes -= SIZE_T(i % 97);
    if (n % 499 == 0) {
      UtilHeapObjectFree(heap, blocks[i]);
      ASSERT_EQ(Stats().liveBytes, bytes) << "after freeing block " << i;
    }
  }
  const UtilHeapStats s = Stats();
  EXPECT_EQ(s.liveBlocks, 0u);
  EXPECT_EQ(s.liveBytes, 0u);
  EXPECT_EQ(s.badFrees, (count + 498) / 499);
}

TEST_F(QxUT10, BlocksAreSixteenByteAlignedAndDistinct) {
  std::vector<void*> blocks;
  for (SIZE_T size = 0; size <= 70; ++size) {
    void* block = UtilHeapObjectAlloc(heap, size, 0);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << "size " << size;
    for (void* other : blocks) EXPECT_NE(block, other) << "size " << size;
    blocks.push_back(block);
  }
  for (void* block : blocks) UtilHeapObjectFree(heap, block);
  EXPECT_EQ(Stats().liveBlocks, 0u);
}

// Picture-sized blocks (from 4 MiB on they come from huge pages on Linux) are usable to
// their last byte; sizes whose rounding up would wrap around fail and are counted.
TEST_F(QxUT10, PictureSizedBlocksAndSizesThatCannotBeMet) {
  const SIZE_T kHugePage = SIZE_T(2) << 20;
  std::vector<void*> blocks;
  SIZE_T bytes = 0;
  for (SIZE_T size : {2 * kHugePage - 1, 2 * kHugePage, 2 * kHugePage + 1, SIZE_T(36000000)}) {
    void* block = UtilHeapObjectAlloc(heap, size, 0);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << "size " << size;
    memset(block, 0xA5, size);
    blocks.push_back(block);
    bytes += size;
  }
  const SIZE_T kMax = ~SIZE_T(0);
  for (SIZE_T size : {kMax, kMax - 15, kMax - kHugePage + 1, kMax - kHugePage - 15}) {
    EXPECT_EQ(UtilHeapObjectAlloc(heap, size, 0), nullptr) << "size " << size;
  }
  UtilHeapStats s = Stats();
  EXPECT_EQ(s.liveBlocks, 4u);
  EXPECT_EQ(s.liveBytes, bytes);
  EXPECT_EQ(s.failures, 4u);
  for (void* block : blocks) UtilHeapObjectFree(heap, block);
  EXPECT_EQ(Stats().liveBlocks, 0u);
}

TEST_F(QxUT10, NamesAreFoundWithoutRegardToCase) {
  UtilHeapStats s;
  EXPECT_TRUE(UtilTestHeapStatsA(jobName.c_str(), "MAINHEAP", &s));
  std::string upperJob = jobName;
  for (char& c : upperJob) c = char(toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(UtilTestHeapStatsA(upperJob.c_str(), "mainheap", &s));
  EXPECT_FALSE(UtilTestHeapStatsA(jobName.c_str(), "MainHeap2", &s));
  EXPECT_FALSE(UtilTestHeapStatsA("no such job", "MainHeap", &s));
  EXPECT_FALSE(UtilTestHeapStatsA(nullptr, "MainHeap", &s));
  EXPECT_FALSE(UtilTestHeapStatsA(jobName.c_str(), nullptr, &s));
}

TEST_F(QxUT10, HeapsAreSeparate) {
  HANDLE other = UtilHeapCreate(job, "Other", 0);
  ASSERT_NE(other, nullptr);
  void* a = UtilHeapObjectAlloc(heap, 10, 0);
  void* b = UtilHeapObjectAlloc(other, 20, 0);
  void* c = UtilHeapObjectAlloc(other, 30, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Stats("MainHeap").liveBytes, 10u);
  EXPECT_EQ(Stats("Other").liveBlocks, 2u);
  EXPECT_EQ(Stats("Other").liveBytes, 50u);

  // A block freed through the wrong heap is refused there and stays live in its own.
  UtilHeapObjectFree(heap, b);
  EXPECT_EQ(Stats("MainHeap").badFrees, 1u);
  EXPECT_EQ(Stats("MainHeap").liveBlocks, 1u);
  EXPECT_EQ(Stats("Other").liveBlocks, 2u);
  UtilHeapObjectFree(other, b);
  UtilHeapObjectFree(other, c);
  UtilHeapObjectFree(heap, a);
  EXPECT_EQ(Stats("Other").liveBlocks, 0u);
  EXPECT_EQ(Stats("Other").badFrees, 0u);
  EXPECT_EQ(Stats("MainHeap").liveBlocks, 0u);
}

TEST_F(QxUT10, NthAllocationFailsOnceThenAllocationsWork) {
  struct Case { LONG nth; int failingCall; };  // failingCall 0: none of the calls fails
  const Case cases[] = {{1, 1}, {3, 3}, {5, 5}, {0, 0}, {-2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nth " << c.nth);
    const UtilHeapStats before = Stats();
    ASSERT_TRUE(UtilTestFailAllocationA(jobName.c_str(), "MainHeap", c.nth));
    std::vector<void*> blocks;
    int nulls = 0;
    for (int call = 1; call <= 8; ++call) {
      void* block = UtilHeapObjectAlloc(heap, 8, 0);
      if (call == c.failingCall) {
        EXPECT_EQ(block, nullptr) << "call " << call;
      } else {
        EXPECT_NE(block, nullptr) << "call " << call;
      }
      if (block) blocks.push_back(block); else ++nulls;
    }
    const UtilHeapStats after = Stats();
    EXPECT_EQ(after.failures - before.failures, DWORD(nulls));
    EXPECT_EQ(after.allocations - before.allocations, DWORD(blocks.size()));
    EXPECT_EQ(after.liveBlocks, DWORD(blocks.size()));
    for (void* block : blocks) UtilHeapObjectFree(heap, block);
  }
}

TEST_F(QxUT10, DisarmingAndRearmingFailureInjection) {
  ASSERT_TRUE(UtilTestFailAllocationA(jobName.c_str(), "mainheap", 2));
  void* a = UtilHeapObjectAlloc(heap, 4, 0);
  ASSERT_TRUE(UtilTestFailAllocationA(jobName.c_str(), "MainHeap", 0));  // disarmed before it fired
  void* b = UtilHeapObjectAlloc(heap, 4, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  ASSERT_TRUE(UtilTestFailAllocationA(jobName.c_str(), "MainHeap", 2));
  ASSERT_TRUE(UtilTestFailAllocationA(jobName.c_str(), "MainHeap", 1));  // the later arming wins
  EXPECT_EQ(UtilHeapObjectAlloc(heap, 4, 0), nullptr);
  void* c = UtilHeapObjectAlloc(heap, 4, 0);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(Stats().failures, 1u);
  EXPECT_FALSE(UtilTestFailAllocationA(jobName.c_str(), "NoHeap", 1));
  EXPECT_FALSE(UtilTestFailAllocationA("no such job", "MainHeap", 1));
  for (void* block : {a, b, c}) UtilHeapObjectFree(heap, block);
}

TEST_F(QxUT10, ForeignBlocksAndDoubleFreesAreCountedAndIgnored) {
  void* kept = UtilHeapObjectAlloc(heap, 32, 0);
  void* freed = UtilHeapObjectAlloc(heap, 16, 0);
  ASSERT_TRUE(kept && freed);
  UtilHeapObjectFree(heap, freed);

  int onStack = 0;
  std::vector<char> fromLibrary(64);
  void* const bad[] = {freed, &onStack, fromLibrary.data(), static_cast<char*>(kept) + 16};
  for (void* block : bad) UtilHeapObjectFree(heap, block);

  UtilHeapStats s = Stats();
  EXPECT_EQ(s.badFrees, 4u);
  EXPECT_EQ(s.liveBlocks, 1u);
  EXPECT_EQ(s.liveBytes, 32u);
  memset(kept, 0x5A, 32);  // still ours: none of the bad frees touched it

  UtilHeapObjectFree(heap, nullptr);  // freeing nothing is not a fault
  EXPECT_EQ(Stats().badFrees, 4u);
  UtilHeapObjectFree(heap, kept);
  EXPECT_EQ(Stats().liveBlocks, 0u);
}

TEST_F(QxUT10, DeletedHeapIsGoneWithItsBlocks) {
  // The blocks left in the heap are freed by the delete (the leak checker of the
  // sanitizer build would report them otherwise).
  for (int i = 0; i < 5; ++i) ASSERT_NE(UtilHeapObjectAlloc(heap, 100, 0), nullptr);
  void* last = UtilHeapObjectAlloc(heap, 7, 0);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Stats().liveBlocks, 6u);

  UtilHeapDelete(heap);
  EXPECT_FALSE(Found());
  // The stale handle is refused from now on: no allocation, no free, no second delete.
  EXPECT_EQ(UtilHeapObjectAlloc(heap, 8, 0), nullptr);
  UtilHeapObjectFree(heap, last);
  UtilHeapDelete(heap);
  EXPECT_FALSE(UtilTestFailAllocationA(jobName.c_str(), "MainHeap", 1));

  // A new heap of the same name starts from zero.
  HANDLE again = UtilHeapCreate(job, "MainHeap", 0);
  ASSERT_NE(again, nullptr);
  UtilHeapStats s = Stats();
  EXPECT_EQ(s.liveBlocks, 0u);
  EXPECT_EQ(s.allocations, 0u);
  EXPECT_EQ(s.badFrees, 0u);
}

TEST_F(QxUT10, ClosedJobDeletesItsHeaps) {
  HANDLE second = UtilHeapCreate(job, "Second", 0);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(UtilHeapObjectAlloc(heap, 64, 0), nullptr);
  ASSERT_NE(UtilHeapObjectAlloc(second, 64, 0), nullptr);

  // Another job with a heap of the same name is not touched.
  const std::string otherName = jobName + ".other";
  HANDLE otherJob = UtilJobOpenA(otherName.c_str(), 0);
  ASSERT_NE(otherJob, nullptr);
  HANDLE otherHeap = UtilHeapCreate(otherJob, "MainHeap", 0);
  void* otherBlock = UtilHeapObjectAlloc(otherHeap, 8, 0);
  ASSERT_NE(otherBlock, nullptr);

  UtilJobClose(job);
  EXPECT_FALSE(Found("MainHeap"));
  EXPECT_FALSE(Found("Second"));
  EXPECT_EQ(UtilHeapObjectAlloc(heap, 8, 0), nullptr);
  EXPECT_EQ(UtilHeapObjectAlloc(second, 8, 0), nullptr);
  EXPECT_EQ(UtilHeapCreate(job, "Third", 0), nullptr);
  UtilHeapDelete(second);
  UtilJobClose(job);  // a second close is ignored (TearDown closes it a third time)

  UtilHeapStats s;
  ASSERT_TRUE(UtilTestHeapStatsA(otherName.c_str(), "MainHeap", &s));
  EXPECT_EQ(s.liveBlocks, 1u);
  UtilHeapObjectFree(otherHeap, otherBlock);
  UtilJobClose(otherJob);
  EXPECT_FALSE(UtilTestHeapStatsA(otherName.c_str(), "MainHeap", &s));
}

TEST_F(QxUT10, BadHandlesAreIgnored) {
  int notAHandle = 0;
  HANDLE const bogus[] = {nullptr, &notAHandle, INVALID_HANDLE_VALUE};
  for (HANDLE h : bogus) {
    EXPECT_EQ(UtilHeapCreate(h, "X", 0), nullptr);
    EXPECT_EQ(UtilHeapObjectAlloc(h, 8, 0), nullptr);
    UtilHeapObjectFree(h, &notAHandle);
    UtilHeapDelete(h);
    UtilJobClose(h);
  }
  // A job handle is not a heap handle and a heap handle is not a job handle.
  EXPECT_EQ(UtilHeapObjectAlloc(job, 8, 0), nullptr);
  EXPECT_EQ(UtilHeapCreate(heap, "X", 0), nullptr);
  UtilHeapDelete(job);
  UtilJobClose(heap);
  EXPECT_TRUE(Found());
  void* block = UtilHeapObjectAlloc(heap, 8, 0);
  EXPECT_NE(block, nullptr);
  UtilHeapObjectFree(heap, block);
  UtilHeapStats s = Stats();
  EXPECT_EQ(s.liveBlocks, 0u);
  EXPECT_EQ(s.badFrees, 0u);
}

}  // namespace

// The module-heap balance fixture: every test on it ends with as many live blocks on the
// module heap as it started with. Tests with the module's layers linked in check the heap
// of the test program itself; tests through the host ABI name the module file they load.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"
#include "support/heap.h"
#include "support/libinfo.h"

namespace tbxtest {

// The statistics of the "MainHeap" that a module keeps under its file name; false when
// it keeps none (the module is not loaded).
inline bool HeapStatsOf(const char* moduleFile, UtilHeapStats* stats) {
  *stats = UtilHeapStats();
  return UtilTestHeapStatsA(moduleFile, "MainHeap", stats) != FALSE;
}

// The module linked into the test program: its heap is kept under LibInfo's file name.
struct LinkedModule {
  static const char* File() { return LibInfo.ModuleFileName(); }
};

// The balance check on any gtest fixture base (::testing::Test, ::testing::TestWithParam),
// for the module that Module names (a host-ABI test names the file it loads).
template <class Base, class Module = LinkedModule>
class HeapBalancedOn : public Base {
 protected:
  void SetUp() override { blocksAtStart = LiveBlocks(); }
  void TearDown() override { EXPECT_EQ(LiveBlocks(), blocksAtStart) << "module-heap blocks leaked"; }

  static UtilHeapStats Stats() {
    UtilHeapStats stats;
    EXPECT_TRUE(HeapStatsOf(Module::File(), &stats)) << "no module heap for " << Module::File();
    return stats;
  }
  static DWORD LiveBlocks() { return Stats().liveBlocks; }
  static SIZE_T LiveBytes() { return Stats().liveBytes; }

  DWORD blocksAtStart = 0;
};

using HeapBalancedTest = HeapBalancedOn<::testing::Test>;
template <class P>
using HeapBalancedParamTest = HeapBalancedOn<::testing::TestWithParam<P>>;

// A copy of bytes on the module heap, as the module's own blocks are.
inline void* HeapCopy(const void* data, size_t bytes) {
  void* p = ModuleAlloc(bytes);
  memcpy(p, data, bytes);
  return p;
}

}  // namespace tbxtest

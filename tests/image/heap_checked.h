// Fixtures of the image-library tests: every test ends with the module heap's live
// blocks back where they started; HeapCopy puts bytes on the module heap, as the image
// library's blocks are.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"
#include "support/heap.h"
#include "support/libinfo.h"

namespace imagetest {

// A copy of bytes on the module heap.
inline void* HeapCopy(const void* data, size_t bytes) {
  void* p = ModuleAlloc(bytes);
  memcpy(p, data, bytes);
  return p;
}

inline UtilHeapStats ModuleHeapStats() {
  UtilHeapStats s = {};
  UtilTestHeapStatsA(LibInfo.ModuleFileName(), "MainHeap", &s);
  return s;
}

class HeapCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = ModuleHeapStats().liveBlocks; }
  void TearDown() override { EXPECT_EQ(ModuleHeapStats().liveBlocks, before_) << "module heap blocks leaked"; }

 private:
  DWORD before_ = 0;
};

template <class P>
class HeapCheckedParamTest : public ::testing::TestWithParam<P> {
 protected:
  void SetUp() override { before_ = ModuleHeapStats().liveBlocks; }
  void TearDown() override { EXPECT_EQ(ModuleHeapStats().liveBlocks, before_) << "module heap blocks leaked"; }

 private:
  DWORD before_ = 0;
};

}  // namespace imagetest

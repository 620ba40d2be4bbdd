// Movable and fixed global memory, and handles that name no block.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

TEST(GlobalMemory, MoveableBlockIsAHandleWithCountedLocks) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h) << "a movable handle is not the block's address";
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "byte " << i << " not zeroed";
  p[99] = 0x5A;  // the whole requested size is writable
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(GlobalHandle(p), h);

  EXPECT_EQ(GlobalLock(h), p);  // a second lock gives the same address
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  SetLastError(1234);
  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), (DWORD)NO_ERROR) << "reaching 0 locks is not an error";
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);

  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FreedHandleFailsEveryCall) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 32);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(GlobalFree(h), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), h) << "a second free fails and returns the handle";
}

TEST(GlobalMemory, FixedBlockIsItsOwnHandle) {
  HGLOBAL h = GlobalAlloc(GPTR, 16);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(static_cast<void*>(p), h);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalSize(h), 16u);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u) << "fixed blocks have no lock count";
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ZeroSizeMoveableBlockIsDiscarded) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_NE(GlobalFlags(h) & GMEM_DISCARDED, 0u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ManyBlocksKeepTheirOwnContents) {
  HGLOBAL blocks[64];
  for (int i = 0; i < 64; ++i) {
    blocks[i] = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(i + 1));
    ASSERT_NE(blocks[i], nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(blocks[i]));
    ASSERT_NE(p, nullptr);
    for (int k = 0; k <= i; ++k) p[k] = (unsigned char)i;
    GlobalUnlock(blocks[i]);
  }
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(GlobalSize(blocks[i]), SIZE_T(i + 1));
    auto* p = static_cast<unsigned char*>(GlobalLock(blocks[i]));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[i], (unsigned char)i);
    GlobalUnlock(blocks[i]);
    EXPECT_EQ(GlobalFree(blocks[i]), nullptr);
  }
}

}  // namespace

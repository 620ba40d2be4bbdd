// Movable and fixed global memory, and handles that name no block.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

// Exercises the Win32 global heap calls on movable blocks, whose handle must be locked to get an
// address, and on fixed blocks, whose handle is the address. The tests share no state: each one
// allocates its own blocks and frees them at its end. A movable block counts its locks, and
// GlobalUnlock returns FALSE both when it drops the last lock and when it fails. Return values
// alone are therefore not enough, and the last error is set before a call whose outcome must be
// told apart.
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
  // The marker 1234 is neither expected code, so the call itself must have set the error. Traced:
  // 2 locks to 1 returns TRUE, 1 to 0 returns FALSE with NO_ERROR, and a further unlock at 0
  // returns FALSE with ERROR_NOT_LOCKED.
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), (DWORD)NO_ERROR) << "reaching 0 locks is not an error";
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);

  EXPECT_EQ(GlobalFree(h), nullptr);
}

// A movable block keeps its handle, its lock count and the bytes both sizes share; a
// locked one may move when GMEM_MOVEABLE is given, so its address is asked again.
TEST(GlobalMemory, ReAllocatedMoveableBlockKeepsHandleLocksAndContents) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // The values run from 1 to 100, so no byte is zero and a cleared or shifted copy shows up in the
  // later comparisons.
  for (int i = 0; i < 100; ++i) p[i] = (unsigned char)(i + 1);

  EXPECT_EQ(GlobalReAlloc(h, 40, GMEM_MOVEABLE), h) << "shrunk while locked";
  EXPECT_EQ(GlobalSize(h), 40u);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  // This lock raises the count from 1 to 2, which is why two unlocks follow, the first TRUE and
  // the second FALSE.
  p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], i + 1) << "byte " << i;
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_FALSE(GlobalUnlock(h));

  // Zeroing applies to the growth from the current size of 40, so bytes 40 to 99 must read 0
  // although they held 41 to 100 before the shrink.
  EXPECT_EQ(GlobalReAlloc(h, 300, GMEM_MOVEABLE | GMEM_ZEROINIT), h) << "grown while unlocked";
  EXPECT_EQ(GlobalSize(h), 300u);
  p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalHandle(p), h);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], i + 1) << "byte " << i;
  for (int i = 40; i < 300; ++i) ASSERT_EQ(p[i], 0) << "grown byte " << i << " not zeroed";
  GlobalUnlock(h);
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
  // TRUE does not mean that locks remain here, unlike for a movable block.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ZeroSizeMoveableBlockIsDiscarded) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, nullptr);
  // The handle is valid but has no memory behind it, so a null address alone does not prove a bad
  // handle.
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_NE(GlobalFlags(h) & GMEM_DISCARDED, 0u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ManyBlocksKeepTheirOwnContents) {
  HGLOBAL blocks[64];
  for (int i = 0; i < 64; ++i) {
    // Block i has i + 1 bytes, all set to i, and all 64 stay allocated until the second loop. That
    // loop reads p[i], the last byte of each block.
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

// The maker's utility library: jobs and named heaps over the system allocator.
// Blocks are 16-byte aligned. The UtilTest* entry points are ours, for tests:
// they report a heap's live blocks and bytes and make a chosen allocation fail.
#pragma once
#include "win32.h"

#ifdef QXUT10_BUILD
#define QXUT10_API DECLSPEC_EXPORT
#else
#define QXUT10_API
#endif

extern "C" {

QXUT10_API HANDLE WINAPI UtilJobOpenA(LPCSTR name, DWORD flags);
QXUT10_API void WINAPI UtilJobClose(HANDLE job);
QXUT10_API HANDLE WINAPI UtilHeapCreate(HANDLE job, LPCSTR name, DWORD flags);
// Null when the heap cannot supply the block (or a test made this allocation fail).
QXUT10_API void* WINAPI UtilHeapObjectAlloc(HANDLE heap, SIZE_T size, DWORD flags);
// A block that is not live in this heap (foreign, or already freed) is counted and ignored.
QXUT10_API void WINAPI UtilHeapObjectFree(HANDLE heap, void* block);
// Frees the heap and every block still in it.
QXUT10_API void WINAPI UtilHeapDelete(HANDLE heap);

typedef struct UtilHeapStats {
  DWORD liveBlocks;   // blocks allocated and not yet freed
  SIZE_T liveBytes;   // their requested sizes, added up
  DWORD allocations;  // successful allocations since the heap was created
  DWORD failures;     // allocations that returned null
  DWORD badFrees;     // frees of blocks that were not live in the heap
} UtilHeapStats;

// Finds the open heap heapName in the open job jobName (names compared without
// regard to case). FALSE when there is no such heap (never created, or deleted).
QXUT10_API BOOL WINAPI UtilTestHeapStatsA(LPCSTR jobName, LPCSTR heapName, UtilHeapStats* stats);
// Makes the nth allocation from now on in that heap fail once (1 = the next one);
// 0 disarms. FALSE when there is no such heap.
QXUT10_API BOOL WINAPI UtilTestFailAllocationA(LPCSTR jobName, LPCSTR heapName, LONG nth);

}  // extern "C"

// Result blocks kept for the next result. When the host releases a result, its movable
// global block may stay with the module, unlocked, and serve the next result that fits:
// its pages are faulted in already, which a fresh picture-sized block pays for again on
// every call (under Wine about as much as the pixel work itself). The module holds at
// most kKeptBlocks of them and kKeptBytesBound bytes in all, and frees them at module end.
#pragma once
#include "platform/win32.h"

// Four: the results of a nested formula of up to four calls are released together and
// asked for again in the same sizes by the next row of a report.
constexpr int kKeptBlocks = 4;
// 128 MiB: two results of a 12-megapixel 32-bit picture (48 MB each) or one of 100
// megapixels at 8 bits. A kept block saves its size's worth of page faults per call and
// nothing more, so the bound only weighs memory held against pictures served.
constexpr SIZE_T kKeptBytesBound = SIZE_T(128) << 20;

// A movable, unlocked global block of exactly bytes (GlobalSize gives bytes): the kept
// block closest in size that fits (one a few KiB short grows in its last pages; one that
// need not grow is preferred), fitted with GlobalReAlloc where its size differs, or a new one.
// A kept block more than twice the size needed is freed instead of used. When global
// memory refuses, the kept blocks are freed and the allocation tried once more; null when
// it refuses still. The contents are undefined: the caller writes every byte.
HGLOBAL NewResultGlobal(SIZE_T bytes);

// The module is done with block, a movable block of its own: kept for a later result, the
// oldest kept blocks freed as far as the bounds need, or freed at once when it is locked,
// not a valid handle any more, or larger than the bound.
void KeepOrFreeResultGlobal(HGLOBAL block);

// Frees every kept block; how many there were. Module end calls it.
int FreeKeptResultGlobals();

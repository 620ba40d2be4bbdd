// The result blocks kept for the next result (see kept_blocks.h). Plain statics: the host
// calls the module from one thread at a time.
#include "support/kept_blocks.h"

namespace {

struct Kept {
  HGLOBAL block;
  SIZE_T bytes;
};

// Oldest first.
Kept kept[kKeptBlocks];
int keptCount = 0;
SIZE_T keptBytes = 0;

// A kept block this much smaller than needed still fits: it grows by GlobalReAlloc, in its
// last pages. A result of an 8-bit picture asks for room for a completed colour table
// (1 KiB) and hands back the block cut to the table it has.
constexpr SIZE_T kGrowth = 4096;

void Forget(int i) {
  keptBytes -= kept[i].bytes;
  for (int k = i + 1; k < keptCount; ++k) kept[k - 1] = kept[k];
  --keptCount;
}

// True when a serves bytes better than b: a block that need not grow before one that must,
// then the one closer in size.
bool Better(const Kept& a, const Kept& b, SIZE_T bytes) {
  const bool aFits = a.bytes >= bytes, bFits = b.bytes >= bytes;
  if (aFits != bFits) return aFits;
  return aFits ? a.bytes < b.bytes : a.bytes > b.bytes;
}

// The kept block that serves bytes, taken out of the list; null when none fits. The
// closest that fits is taken; one more than twice as large is freed instead.
HGLOBAL TakeKept(SIZE_T bytes) {
  int best = -1;
  for (int i = 0; i < keptCount; ++i) {
    if (kept[i].bytes + kGrowth < bytes) continue;
    if (best < 0 || Better(kept[i], kept[best], bytes)) best = i;
  }
  if (best < 0) return nullptr;
  const Kept taken = kept[best];
  Forget(best);
  if (taken.bytes / 2 > bytes) {
    GlobalFree(taken.block);
    return nullptr;
  }
  if (taken.bytes == bytes) return taken.block;
  HGLOBAL fitted = GlobalReAlloc(taken.block, bytes, GMEM_MOVEABLE);
  if (!fitted) GlobalFree(taken.block);
  return fitted;
}

}  // namespace

HGLOBAL NewResultGlobal(SIZE_T bytes) {
  if (HGLOBAL block = TakeKept(bytes)) return block;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block && FreeKeptResultGlobals() > 0) block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  return block;
}

void KeepOrFreeResultGlobal(HGLOBAL block) {
  if (!block) return;
  const UINT flags = GlobalFlags(block);
  const SIZE_T bytes = flags == GMEM_INVALID_HANDLE ? 0 : GlobalSize(block);
  if (bytes == 0 || bytes > kKeptBytesBound || (flags & GMEM_LOCKCOUNT) != 0) {
    GlobalFree(block);
    return;
  }
  while (keptCount > 0 && (keptCount == kKeptBlocks || keptBytes + bytes > kKeptBytesBound)) {
    GlobalFree(kept[0].block);
    Forget(0);
  }
  kept[keptCount++] = {block, bytes};
  keptBytes += bytes;
}

int FreeKeptResultGlobals() {
  const int freed = keptCount;
  while (keptCount > 0) {
    GlobalFree(kept[keptCount - 1].block);
    Forget(keptCount - 1);
  }
  return freed;
}

// The counting and failing half of the module's global memory watch (global_failure.h).
#include "tests/robust/global_failure.h"

#include <set>

namespace globalfail {

namespace {

// Handles that Alloc gave out and Free has not yet released; a block from elsewhere never enters.
std::set<HGLOBAL> live;
LONG countdown = 0;
bool fired = false;
// After the failure: the bytes it refused, whether a block was freed since, and whether
// those bytes were then had after all.
SIZE_T refusedBytes = 0;
bool freedSince = false;
bool retried = false;

// With countdown 2, the first call leaves 1 and passes, the second reaches 0 and is refused; at 0
// the first test stops further counting, so one arming refuses one call.
bool FailsNow(SIZE_T bytes) {
  if (countdown <= 0 || --countdown > 0) return false;
  fired = true;
  refusedBytes = bytes;
  return true;
}

// A success of the refused size counts as a retry only if a tracked block was freed in between.
void NoteAllocated(SIZE_T bytes) {
  if (fired && freedSince && bytes == refusedBytes) retried = true;
}

HGLOBAL WINAPI Alloc(UINT flags, SIZE_T bytes) {
  if (FailsNow(bytes)) return nullptr;
  HGLOBAL block = GlobalAlloc(flags, bytes);
  if (block) {
    live.insert(block);
    NoteAllocated(bytes);
  }
  return block;
}

HGLOBAL WINAPI ReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  if (FailsNow(bytes)) return nullptr;
  HGLOBAL block = GlobalReAlloc(mem, bytes, flags);
  // A moved block trades its old handle for the new one; an untracked block stays untracked.
  if (block && block != mem && live.erase(mem)) live.insert(block);
  if (block) NoteAllocated(bytes);
  return block;
}

HGLOBAL WINAPI Free(HGLOBAL mem) {
  HGLOBAL left = GlobalFree(mem);
  // GlobalFree returns null on success, so a failed free keeps its entry. The erase stands before
  // the fired test because the block must leave the set even when nothing was refused.
  if (!left && live.erase(mem) && fired) freedSince = true;
  return left;
}

LONG sectionCountdown = 0;
bool sectionFired = false;

HBITMAP WINAPI Section(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE mapping, DWORD offset) {
  if (sectionCountdown > 0 && --sectionCountdown == 0) {
    sectionFired = true;
    if (bits) *bits = nullptr;
    return nullptr;
  }
  return CreateDIBSection(dc, info, usage, bits, mapping, offset);
}

}  // namespace

bool Install(HMODULE module) {
  live.clear();
  FailNth(0);
  FailNthSection(0);
  return PatchImport(module, "GlobalAlloc", reinterpret_cast<void*>(&Alloc)) &&
         PatchImport(module, "GlobalReAlloc", reinterpret_cast<void*>(&ReAlloc)) &&
         PatchImport(module, "GlobalFree", reinterpret_cast<void*>(&Free)) &&
         PatchImport(module, "CreateDIBSection", reinterpret_cast<void*>(&Section));
}

void FailNthSection(LONG nth) {
  sectionCountdown = nth;
  sectionFired = false;
}

bool SectionFired() { return sectionFired; }

// Disarming with 0 also clears the outcome, so Fired and Retried have to be read first.
void FailNth(LONG nth) {
  countdown = nth;
  fired = false;
  freedSince = false;
  retried = false;
}

bool Fired() { return fired; }

bool Retried() { return retried; }

size_t LiveBlocks() { return live.size(); }

bool Live(HGLOBAL block) { return live.count(block) != 0; }

size_t LiveBytes() {
  size_t bytes = 0;
  // Sizes are asked for now, so a block resized in place counts with its current size.
  for (HGLOBAL block : live) bytes += GlobalSize(block);
  return bytes;
}

}  // namespace globalfail

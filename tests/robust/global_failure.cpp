// The counting and failing half of the module's global memory watch (global_failure.h).
#include "tests/robust/global_failure.h"

#include <set>

namespace globalfail {

namespace {

std::set<HGLOBAL> live;
LONG countdown = 0;
bool fired = false;

bool FailsNow() {
  if (countdown <= 0 || --countdown > 0) return false;
  fired = true;
  return true;
}

HGLOBAL WINAPI Alloc(UINT flags, SIZE_T bytes) {
  if (FailsNow()) return nullptr;
  HGLOBAL block = GlobalAlloc(flags, bytes);
  if (block) live.insert(block);
  return block;
}

HGLOBAL WINAPI ReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  if (FailsNow()) return nullptr;
  HGLOBAL block = GlobalReAlloc(mem, bytes, flags);
  if (block && block != mem && live.erase(mem)) live.insert(block);
  return block;
}

HGLOBAL WINAPI Free(HGLOBAL mem) {
  HGLOBAL left = GlobalFree(mem);
  if (!left) live.erase(mem);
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

void FailNth(LONG nth) {
  countdown = nth;
  fired = false;
}

bool Fired() { return fired; }

size_t LiveBlocks() { return live.size(); }

bool Live(HGLOBAL block) { return live.count(block) != 0; }

}  // namespace globalfail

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

}  // namespace

bool Install(HMODULE module) {
  live.clear();
  FailNth(0);
  return PatchImport(module, "GlobalAlloc", reinterpret_cast<void*>(&Alloc)) &&
         PatchImport(module, "GlobalReAlloc", reinterpret_cast<void*>(&ReAlloc)) &&
         PatchImport(module, "GlobalFree", reinterpret_cast<void*>(&Free));
}

void FailNth(LONG nth) {
  countdown = nth;
  fired = false;
}

bool Fired() { return fired; }

size_t LiveBlocks() { return live.size(); }

}  // namespace globalfail

// The module heap's allocation operations. Module start creates the heap and hands it
// over here; until then, and after module end, every allocation is refused.
#include "support/heap.h"

#include "maker/qxUT10/qxUT10.h"

namespace {
HANDLE heap = nullptr;
unsigned long allocationFailures = 0;
}  // namespace

void UseModuleHeap(HANDLE moduleHeap) { heap = moduleHeap; }

void* ModuleAlloc(size_t bytes) {
  void* block = UtilHeapObjectAlloc(heap, bytes, 0);
  if (!block) ++allocationFailures;
  return block;
}

unsigned long ModuleAllocationFailures() { return allocationFailures; }

void ModuleFree(void* block) {
  if (block) UtilHeapObjectFree(heap, block);
}

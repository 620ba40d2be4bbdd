// Module start and end, the module heap and the object counters. The start object is
// constructed before every other static object of the module, its destructor runs
// after all of theirs.
#include "module/module_start.h"

#include "maker/qxUT10/qxUT10.h"
#include "module/counters.h"
#include "module/heap.h"
#include "support/libinfo.h"

LONG gLiveObjectCount = 0;
LONG gLockCount = 0;
LONG gHandleObjectCount = 0;

namespace {

HANDLE job = nullptr;
HANDLE heap = nullptr;

// The allocation base of the region holding this function is the module's load address.
HMODULE OwnBaseAddress() {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<LPCVOID>(&OwnBaseAddress), &info, sizeof info) != sizeof info) return nullptr;
  return static_cast<HMODULE>(info.AllocationBase);
}

class clsGlobalInitObject {
 public:
  clsGlobalInitObject() {
    LibInfo.Init(OwnBaseAddress());
    job = UtilJobOpenA(LibInfo.ModuleFileName(), 0);
    heap = UtilHeapCreate(job, "MainHeap", 0);
  }
  ~clsGlobalInitObject() {
    UtilHeapDelete(heap);
    heap = nullptr;
    UtilJobClose(job);
    job = nullptr;
    LibInfo.Shutdown();
  }
};

__attribute__((init_priority(101))) clsGlobalInitObject globalInitObject;

}  // namespace

HANDLE ModuleJob() { return job; }
HANDLE ModuleHeap() { return heap; }

namespace {
unsigned long allocationFailures = 0;
}  // namespace

void* ModuleAlloc(size_t bytes) {
  void* block = UtilHeapObjectAlloc(heap, bytes, 0);
  if (!block) ++allocationFailures;
  return block;
}

unsigned long ModuleAllocationFailures() { return allocationFailures; }

void ModuleFree(void* block) {
  if (block) UtilHeapObjectFree(heap, block);
}

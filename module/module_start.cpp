// Module start and end: the maker-library job, the module heap and the kernels' SIMD
// level; at the end the result blocks kept for the next result are freed. The start object is constructed before every other static object of the module,
// its destructor runs after all of theirs.
#include "maker/qxUT10/qxUT10.h"
#include "support/heap.h"
#include "support/kept_blocks.h"
#include "support/libinfo.h"
#include "support/simd_level.h"

namespace {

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
    UseModuleHeap(heap);
    ChooseSimdLevel();
  }
  ~clsGlobalInitObject() {
    FreeKeptResultGlobals();
    UseModuleHeap(nullptr);
    UtilHeapDelete(heap);
    heap = nullptr;
    UtilJobClose(job);
    job = nullptr;
    LibInfo.Shutdown();
  }

 private:
  HANDLE job = nullptr;
  HANDLE heap = nullptr;
};

__attribute__((init_priority(101))) clsGlobalInitObject globalInitObject;

}  // namespace

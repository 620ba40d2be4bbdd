// The DLL entry routine: load checks reported on the trace (relocation, own image,
// host stack, a TBX_SIMD cap that names no level) and, at unload, handle objects the
// host never released. It never refuses the load.
#include "support/counters.h"
#include "module/exports.h"
#include "module/relocation.h"
#include "platform/host_image.h"
#include "support/libinfo.h"
#include "support/simd_level.h"
#include "support/trace.h"

namespace {

// High 16 bits of the image base the module is linked at (module/CMakeLists.txt).
const unsigned kPreferredBaseHigh = 0x29A0;
const DWORD kStackReserveMin = 0x10000;

// The hint is given only for an image that asks to be loaded at its base: one linked
// with ASLR (as this module is) is placed at a random base on every load.
void CheckLoad(HINSTANCE instance) {
  const unsigned high = HIWORD(instance);
  if (RelocationHintDue(ReadRelocationFacts(instance), reinterpret_cast<UINT_PTR>(instance), kPreferredBaseHigh)) {
    Trace("performance hint: DLL %s has been relocated (is: 0x%04x, should be 0x%04x).\n"
          " Maybe rebasing the application could improve performance.",
          LibInfo.ModuleFileName(), high, kPreferredBaseHigh);
  }
  if (const char* finding = CheckOwnImage(instance, reinterpret_cast<const void*>(&DllMain)))
    Trace("WRN: integrity check of module '%s' failed:%s", LibInfo.ModuleFileName(), finding);
  DWORD reserve = 0;
  if (const char* finding = HostStackReserve(LibInfo.HostPath(), &reserve)) {
    Trace("%s", finding);
  } else if (reserve < kStackReserveMin) {
    Trace("WRN: reserved stack size of app '%s' is %x bytes, which is possibly too low! If you observe strange "
          "crashes, try to increase this value.",
          LibInfo.HostPath(), static_cast<unsigned>(reserve));
  }
  // Module start ignored it before the trace lock existed; reported here.
  if (const char* ignored = IgnoredSimdCap())
    Trace("WRN: TBX_SIMD=%s names no instruction-set level (sse2, ssse3, sse41, avx2) and is ignored",
          TraceQuoted(ignored).Text());
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    CheckLoad(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    const LONG alive = gHandleObjectCount;
    if (alive != 0) Trace("clsTbAutoReleaseHandle::ObjectCount() = %d", static_cast<int>(alive));
  }
  return TRUE;
}

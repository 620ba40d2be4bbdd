// Loads the built extension module the way a host does, for tests through the host ABI.
#pragma once
#include <string>

#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"

namespace tbxtest {

// The module file next to the test program.
inline std::string ModulePath() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  size_t slash = path.find_last_of("/\\");
  return path.substr(0, slash + 1) + "qxTB10BM.TBX";
}

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* CanUnloadNowFunction)();

template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The module heap's statistics; false when the heap does not exist.
inline bool ModuleHeapStats(UtilHeapStats* stats) {
  return UtilTestHeapStatsA("qxTB10BM.TBX", "MainHeap", stats) != FALSE;
}

}  // namespace tbxtest

// Host side of the module's start: load it by path, look up its exports, bind the class
// factory, create the extension object and walk its enumerator. Header-only, Win32 API only;
// used by tbxhost, the tests, the fuzz targets and the benchmarks, never by the module.
// Each step returns its HRESULT (or a null result) so that every caller keeps its own
// messages and exit codes.
#pragma once
#include "abi.h"

namespace tbx::client {

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* CanUnloadNowFunction)();

inline HMODULE Load(const char* path) { return LoadLibraryA(path); }
inline void Unload(HMODULE module) {
  if (module) FreeLibrary(module);
}

// An export by name, null when the module has none.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

inline HRESULT BindFactory(GetClassObjectFunction getClassObject, IClassFactory** factory) {
  *factory = nullptr;
  return getClassObject(CLSID_qxTB10BM, IID_ClassFactory, reinterpret_cast<void**>(factory));
}

inline HRESULT CreateExtension(IClassFactory* factory, ITbXBase** extension) {
  *extension = nullptr;
  return factory->CreateInstance(nullptr, IID_ITbXBase, reinterpret_cast<void**>(extension));
}

inline HRESULT OpenEnumerator(ITbXBase* extension, ITbXENUMFct** enumerator) {
  *enumerator = nullptr;
  return extension->QueryInterface(IID_ITbXENUMFct, reinterpret_cast<void**>(enumerator));
}

// Factory, extension object and enumerator in one go; on failure every object made so far
// is released and the failing step's HRESULT returned.
inline HRESULT OpenEnumerator(GetClassObjectFunction getClassObject, ITbXENUMFct** enumerator) {
  *enumerator = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = BindFactory(getClassObject, &factory);
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_POINTER;
  ITbXBase* extension = nullptr;
  hr = CreateExtension(factory, &extension);
  factory->Release();
  if (FAILED(hr) || !extension) return FAILED(hr) ? hr : E_POINTER;
  hr = OpenEnumerator(extension, enumerator);
  extension->Release();
  return hr;
}

}  // namespace tbx::client

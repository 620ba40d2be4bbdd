// The module as the report generator calls it, for the benchmarks: loaded with
// LoadLibraryA from next to the program (and loaded again, for a first call), its five
// function objects, a handle object of the host's making for a packed DIB, and one
// Execute call with the result fetched (GetHandle, lock) and released.
#pragma once
#include <stdint.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/tbx/abi.h"
#include "include/tbx/client.h"
#include "platform/win32.h"

namespace benchhost {

using namespace tbx::positions;


inline std::string ModulePath() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  return path.substr(0, path.find_last_of("/\\") + 1) + "qxTB10BM.TBX";
}

// The module and its five function objects, for the whole run.
struct Module {
  Module() { Load(); }
  // Unloads the module and loads it again: it then holds nothing from earlier calls (no
  // result block kept), as at the first call of a process. The C library is asked to give
  // the memory it keeps back to the system too, so that the next blocks are fresh pages.
  void Reload() {
    for (ITbXFunction*& f : functions) {
      if (f) f->Release();
      f = nullptr;
    }
    FreeLibrary(module);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    Load();
  }
  ITbXFunction* functions[5] = {};

 private:
  void Load() {
    module = tbx::client::Load(ModulePath().c_str());
    if (!module) {
      fprintf(stderr, "cannot load %s\n", ModulePath().c_str());
      exit(1);
    }
    auto getClassObject = tbx::client::Export<tbx::client::GetClassObjectFunction>(module, "DllGetClassObject");
    ITbXENUMFct* enumerator = nullptr;
    tbx::client::OpenEnumerator(getClassObject, &enumerator);
    ULONG fetched = 0;
    enumerator->Next(5, functions, &fetched);
    enumerator->Release();
  }
  HMODULE module = nullptr;
};

inline Module& TheModule() {
  static Module module;
  return module;
}

// The host's handle object for a packed DIB; the host keeps the block.
class HostHandle : public ITbAutoReleaseHandle {
 public:
  explicit HostHandle(HGLOBAL block) : block(block) {}
  virtual ~HostHandle() {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HANDLE STDMETHODCALLTYPE GetHandle() override { return block; }
  LONG STDMETHODCALLTYPE GetType() override { return tbx::HandleTypePackedDib; }
  HGLOBAL block;
};

inline BSTR Wide(const std::string& text) {
  std::vector<OLECHAR> wide(text.begin(), text.end());
  wide.push_back(0);
  return SysAllocString(wide.data());
}

inline std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += char(text[i]);
  return out;
}

// The drawing handle text that names a handle object.
inline std::string HandleText(ITbAutoReleaseHandle* object) {
  char text[64];
  snprintf(text, sizeof text, "<0x%08x:0x%08llx>", unsigned(tbx::HandleTypePackedDib),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

// The argument records of one call: the drawing text, then numbers or strings.
struct Arguments {
  explicit Arguments(const std::string& drawing) {
    for (VARIANT& a : records) VariantInit(&a);
    records[0].vt = VT_BSTR;
    records[0].bstrVal = Wide(drawing);
  }
  ~Arguments() {
    for (VARIANT& a : records) VariantClear(&a);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  Arguments& Number(double value) {
    records[count].vt = VT_R8;
    records[count].dblVal = value;
    ++count;
    return *this;
  }
  Arguments& Text(const std::string& value) {
    records[count].vt = VT_BSTR;
    records[count].bstrVal = Wide(value);
    ++count;
    return *this;
  }
  VARIANT records[4];
  LONG count = 1;
};

// The handle object that a drawing handle text names, or null when the text names none.
inline ITbAutoReleaseHandle* HandleObjectOf(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return nullptr;
  const uintptr_t address = static_cast<uintptr_t>(strtoull(text.c_str() + colon + 1, nullptr, 16));
  return reinterpret_cast<ITbAutoReleaseHandle*>(address);
}

enum class Outcome { kNewPicture, kPassedThrough, kFailed };

// One Execute as the host makes it: the result's packed DIB fetched and locked, the
// handle object released.
inline Outcome Execute(ITbXFunction* function, const Arguments& args) {
  VARIANT result;
  VariantInit(&result);
  LONG type = 0, subtype = 0;
  if (function->Execute(&result, &type, &subtype, 0, args.count, args.records[0], args.records[1], args.records[2],
                        args.records[3]) != S_OK) {
    return Outcome::kFailed;
  }
  const std::string out = Narrow(result.bstrVal);
  VariantClear(&result);
  ITbAutoReleaseHandle* object = HandleObjectOf(out);
  if (!object) return Outcome::kFailed;
  if (out == Narrow(args.records[0].bstrVal)) return Outcome::kPassedThrough;
  HGLOBAL block = static_cast<HGLOBAL>(object->GetHandle());
  const bool locked = GlobalLock(block) != nullptr;
  GlobalUnlock(block);
  object->Release();
  return locked ? Outcome::kNewPicture : Outcome::kFailed;
}

}  // namespace benchhost

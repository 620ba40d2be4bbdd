// A host that ends without cleaning up: loads the module next to it, turns a sample into
// grey through BMPMapToGray, releases the module's other objects but keeps the result,
// and returns from main without FreeLibrary. The module's unload report then comes from
// the detach at process exit.
#include <stdio.h>

#include <string>

#include "host/utf.h"
#include "include/tbx/abi.h"
#include "platform/win32.h"

namespace {

// Under Wine a Unix path is reached through the drive that maps the root.
std::string NativePath(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "rb")) {
    fclose(f);
    return path;
  }
  return path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
}

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);

}  // namespace

int main() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  const std::string module = path.substr(0, path.find_last_of("/\\") + 1) + "qxTB10BM.TBX";
  HMODULE loaded = LoadLibraryA(module.c_str());
  auto getClassObject = loaded ? reinterpret_cast<GetClassObjectFunction>(
                                     reinterpret_cast<void*>(GetProcAddress(loaded, "DllGetClassObject")))
                               : nullptr;
  IClassFactory* factory = nullptr;
  ITbXBase* extension = nullptr;
  ITbXENUMFct* enumerator = nullptr;
  ITbXFunction* mapToGray = nullptr;
  ULONG fetched = 0;
  if (!getClassObject ||
      getClassObject(tbx::CLSID_qxTB10BM, tbx::IID_ClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
      factory->CreateInstance(nullptr, tbx::IID_ITbXBase, reinterpret_cast<void**>(&extension)) != S_OK ||
      extension->QueryInterface(tbx::IID_ITbXENUMFct, reinterpret_cast<void**>(&enumerator)) != S_OK ||
      enumerator->Skip(1) != S_OK || enumerator->Next(1, &mapToGray, &fetched) != S_OK) {
    fprintf(stderr, "exit_host: cannot reach BMPMapToGray in %s\n", module.c_str());
    return 1;
  }
  enumerator->Release();
  extension->Release();
  factory->Release();

  VARIANT result, args[4];
  VariantInit(&result);
  for (VARIANT& a : args) VariantInit(&a);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(Utf16(NativePath(TBX_SOURCE_DIR "/samples/tiles.bmp")).data());
  LONG type = 0, subtype = 0;
  const HRESULT hr = mapToGray->Execute(&result, &type, &subtype, 0, 1, args[0], args[1], args[2], args[3]);
  const std::string text = result.vt == VT_BSTR && result.bstrVal ? Utf8(result.bstrVal, SysStringLen(result.bstrVal)) : "";
  VariantClear(&args[0]);
  VariantClear(&result);
  mapToGray->Release();
  if (hr != S_OK || text.compare(0, 12, "<0x20000007:") != 0) {
    fprintf(stderr, "exit_host: no result picture (0x%08x, '%s')\n", static_cast<unsigned>(hr), text.c_str());
    return 1;
  }
  return 0;  // the result and the module are left as they are
}

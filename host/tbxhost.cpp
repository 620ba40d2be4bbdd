// tbxhost: loads an extension module the way the report generator does and works with it.
//   tbxhost info [--module PATH]   load the module, show what it exports, unload it
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/win32.h"

namespace {

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* CanUnloadNowFunction)();

std::string DefaultModulePath() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  size_t slash = path.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "qxTB10BM.TBX";
}

int Usage() {
  fprintf(stderr, "usage: tbxhost info [--module PATH]\n");
  return 2;
}

int Info(const std::string& modulePath) {
  HMODULE module = LoadLibraryA(modulePath.c_str());
  if (!module) {
    fprintf(stderr, "tbxhost: cannot load module '%s' (error %lu)\n", modulePath.c_str(),
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  char loadedPath[MAX_PATH] = "";
  GetModuleFileNameA(module, loadedPath, MAX_PATH);
  printf("module: %s\n", loadedPath);
  printf("loaded at: %p\n", static_cast<void*>(module));
  auto getClassObject = reinterpret_cast<GetClassObjectFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  printf("DllGetClassObject: %s\n", getClassObject ? "exported" : "missing");
  printf("DllCanUnloadNow: %s\n", canUnloadNow ? "exported" : "missing");
  int status = (getClassObject && canUnloadNow) ? 0 : 1;
  if (canUnloadNow) printf("DllCanUnloadNow() = %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
  FreeLibrary(module);
  printf("unloaded\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::string modulePath = DefaultModulePath();
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--module") == 0 && i + 1 < argc) modulePath = argv[++i];
    else return Usage();
  }
  if (command == "info") return Info(modulePath);
  return Usage();
}

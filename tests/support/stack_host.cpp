// A minimal host for the DLL entry checks: loads the module next to it, prints its own
// path (the host path the module sees) and unloads it. The tests build and start it
// with a small stack reserve (Windows: linked in; Linux: the process's stack limit).
#include <stdio.h>

#include <string>

#include "platform/win32.h"

int main() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  const size_t slash = path.find_last_of("/\\");
  const std::string module = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "qxTB10BM.TBX";
  HMODULE loaded = LoadLibraryA(module.c_str());
  if (!loaded) {
    fprintf(stderr, "stack_host: cannot load %s\n", module.c_str());
    return 1;
  }
  printf("%s\n", self);
  FreeLibrary(loaded);
  return 0;
}

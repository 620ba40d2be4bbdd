// A minimal host for the DLL entry checks: loads the module next to it, prints its own
// path (the host path the module sees) and unloads it. The tests build and start it
// with a small stack reserve: linked into the image on Windows; on Linux the process's
// stack limit, lowered by the host itself to the number of bytes its argument gives.
// With --occupy-base it first reserves the module's preferred load address, so that
// the loader has to place the module elsewhere.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/win32.h"

// stack_host_win32.cpp or stack_host_linux.cpp.
void LimitStack(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--occupy-base") == 0) {
    if (!VirtualAlloc(reinterpret_cast<LPVOID>(0x29A00000), 0x10000, MEM_RESERVE, PAGE_NOACCESS))
      fprintf(stderr, "stack_host: the preferred base is taken already\n");
    --argc;
    ++argv;
  }
  LimitStack(argc, argv);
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

// A host that ends without unloading: loads each probe library named on the command line
// (next to it), points its event log at one file with the tags a, b, ... in load order,
// and returns from main. With --free-first it unloads the first library before that.
//   exit_host LOGFILE [--free-first] LIBRARY...
#include <stdio.h>
#include <string.h>

#include "platform/win32.h"

typedef void (*SetLogFileFunction)(const char*, char);

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: exit_host LOGFILE [--free-first] LIBRARY...\n");
    return 2;
  }
  const char* log = argv[1];
  int first = 2;
  const bool freeFirst = strcmp(argv[first], "--free-first") == 0;
  if (freeFirst) ++first;
  HMODULE firstLibrary = nullptr;
  for (int i = first; i < argc; ++i) {
    HMODULE library = LoadLibraryA(argv[i]);
    auto setLogFile = library ? reinterpret_cast<SetLogFileFunction>(
                                    reinterpret_cast<void*>(GetProcAddress(library, "ProbeSetLogFile")))
                              : nullptr;
    if (!setLogFile) {
      fprintf(stderr, "exit_host: cannot load %s\n", argv[i]);
      return 1;
    }
    setLogFile(log, char('a' + (i - first)));
    if (!firstLibrary) firstLibrary = library;
  }
  if (freeFirst) FreeLibrary(firstLibrary);
  return 0;
}

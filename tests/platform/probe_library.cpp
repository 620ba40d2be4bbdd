// A tiny library for the loader tests. It records, in order, its static constructor
// ('C'), DllMain attach ('A'), detach from FreeLibrary ('d') or at process exit ('e', a
// non-null lpReserved) and its static destructor ('D'). Events up to the end of the load
// go to its own log; the test then hands it a buffer of its own (ProbeSetSink) that
// outlives the library and receives the unload events, or a file (ProbeSetLogFile) that
// outlives the process, where each event is appended behind the library's tag.
// Built three times: two variants accept DLL_PROCESS_ATTACH, the third refuses it.
#include <stdio.h>
#include <string.h>

#include "platform/win32.h"

namespace {

char loadLog[16];
char* sink = nullptr;
char logFile[MAX_PATH];
char logTag;

void Record(char event) {
  if (logFile[0]) {
    if (FILE* f = fopen(logFile, "ab")) {
      fputc(logTag, f);
      fputc(event, f);
      fclose(f);
    }
    return;
  }
  char* log = sink ? sink : loadLog;
  size_t n = strlen(log);
  log[n] = event;
  log[n + 1] = '\0';
}

struct StaticProbe {
  StaticProbe() { Record('C'); }
  ~StaticProbe() { Record('D'); }
} staticProbe;

}  // namespace

extern "C" DECLSPEC_EXPORT const char* ProbeLoadEvents() { return loadLog; }

extern "C" DECLSPEC_EXPORT void ProbeSetSink(char* buffer) { sink = buffer; }

extern "C" DECLSPEC_EXPORT void ProbeSetLogFile(const char* path, char tag) {
  snprintf(logFile, sizeof logFile, "%s", path);
  logTag = tag;
}

extern "C" DLL_ENTRY_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Record('A');
    return PROBE_ATTACH_RESULT;  // FALSE in the variant that refuses to load
  }
  if (reason == DLL_PROCESS_DETACH) Record(reserved ? 'e' : 'd');
  return TRUE;
}

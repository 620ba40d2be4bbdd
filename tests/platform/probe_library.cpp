// A tiny library for the loader tests. It records, in order, its static constructor
// ('C'), DllMain attach ('A') and detach ('d') and its static destructor ('D'). Events up
// to the end of the load go to its own log; the test then hands it a buffer of its own
// (ProbeSetSink) that outlives the library and receives the unload events.
// Built twice: one variant accepts DLL_PROCESS_ATTACH, the other refuses it.
#include <string.h>

#include "platform/win32.h"

namespace {

char loadLog[16];
char* sink = nullptr;

void Record(char event) {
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

extern "C" DLL_ENTRY_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Record('A');
    return PROBE_ATTACH_RESULT;  // FALSE in the variant that refuses to load
  }
  if (reason == DLL_PROCESS_DETACH) Record('d');
  return TRUE;
}

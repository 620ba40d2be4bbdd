// Per-thread last-error code.
#include "win32shim/kernel.h"

namespace {
thread_local DWORD lastError = 0;
}

extern "C" DWORD WINAPI GetLastError() { return lastError; }
// The code stays until this thread's next call; reading never clears it.
extern "C" void WINAPI SetLastError(DWORD code) { lastError = code; }

// Sleep, tick count, process and thread identifiers.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>

#include "win32shim/kernel.h"

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0xFFFFFFFF) {  // INFINITE
    for (;;) pause();
  }
  timespec left = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Milliseconds since boot, wrapping every 49.7 days as on Windows.
extern "C" DWORD WINAPI GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return DWORD(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

extern "C" DWORD WINAPI GetCurrentProcessId() { return DWORD(getpid()); }

extern "C" DWORD WINAPI GetCurrentThreadId() { return DWORD(syscall(SYS_gettid)); }

// Sleep, tick count, process and thread identifiers, the environment.
#include <sys/syscall.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "win32shim/kernel.h"

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0xFFFFFFFF) {  // INFINITE
    for (;;) pause();
  }
  // 2500 ms becomes 2 s and 500,000,000 ns; the split keeps the nanoseconds below one billion, as
  // nanosleep requires.
  timespec left = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep stores the unslept time back in left, so the wait resumes after a
  // signal instead of starting over.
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

namespace {

// The thread's id, asked of the kernel once per thread: every critical section asks for
// it, and a system call each time cost more than the module's whole small call. A child
// of fork is another thread: its forking thread's copy is cleared there.
thread_local pid_t cachedThreadId = 0;

void ForgetThreadIdInChild() { cachedThreadId = 0; }

}  // namespace

extern "C" DWORD WINAPI GetCurrentThreadId() {
  if (cachedThreadId == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
    (void)registered;
    cachedThreadId = pid_t(syscall(SYS_gettid));
  }
  return DWORD(cachedThreadId);
}

extern "C" DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  const char* value = name ? getenv(name) : nullptr;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const size_t length = strlen(value);
  // The length excludes the terminator: a 5-character value needs size 6, and with size 5 the call
  // returns 6 and leaves the buffer untouched.
  if (length >= size) return DWORD(length + 1);
  memcpy(buffer, value, length + 1);
  return DWORD(length);
}

extern "C" BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  // A null value removes the variable; the 1 makes setenv replace an existing one.
  const int result = value ? setenv(name, value, 1) : unsetenv(name);
  if (result != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

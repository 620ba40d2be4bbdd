// Critical sections over recursive pthread mutexes. The mutex lives behind `impl`; the
// Windows-visible fields (owner, recursion count, spin count) are kept up to date by the
// owning thread for anyone who looks at them while debugging.
#include <pthread.h>

#include <atomic>
#include <new>

#include "win32shim/kernel.h"

namespace {

pthread_mutex_t* NewMutex() {
  auto* mutex = new (std::nothrow) pthread_mutex_t;
  if (!mutex) return nullptr;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return mutex;
}

// The mutex of cs. A section that was never initialised (a zero-filled static used before
// its initialiser ran) gets its mutex here, once, so that it still excludes.
pthread_mutex_t* MutexOf(LPCRITICAL_SECTION cs) {
  auto* slot = reinterpret_cast<std::atomic<pthread_mutex_t*>*>(&cs->impl);
  pthread_mutex_t* mutex = slot->load(std::memory_order_acquire);
  if (mutex) return mutex;
  pthread_mutex_t* fresh = NewMutex();
  if (slot->compare_exchange_strong(mutex, fresh, std::memory_order_acq_rel)) return fresh;
  pthread_mutex_destroy(fresh);
  delete fresh;
  return mutex;
}

HANDLE CurrentThread() { return reinterpret_cast<HANDLE>(uintptr_t(GetCurrentThreadId())); }

void Acquired(LPCRITICAL_SECTION cs) {
  if (++cs->RecursionCount == 1) __atomic_store_n(&cs->OwningThread, CurrentThread(), __ATOMIC_RELAXED);
  __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->DebugInfo = nullptr;
  cs->LockCount = -1;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = 0;
  cs->impl = NewMutex();
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  auto* mutex = static_cast<pthread_mutex_t*>(cs->impl);
  if (mutex) {
    pthread_mutex_destroy(mutex);
    delete mutex;
  }
  cs->impl = nullptr;
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_lock(MutexOf(cs));
  Acquired(cs);
}

extern "C" BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (pthread_mutex_trylock(MutexOf(cs)) != 0) return FALSE;
  Acquired(cs);
  return TRUE;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Only the owner can leave; anyone else's call is ignored instead of corrupting the counts.
  if (__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) != CurrentThread()) return;
  __atomic_sub_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
  if (--cs->RecursionCount == 0) __atomic_store_n(&cs->OwningThread, HANDLE(nullptr), __ATOMIC_RELAXED);
  pthread_mutex_unlock(MutexOf(cs));
}

// Mutexes do not spin on request; the count is kept and reported as Windows does.
extern "C" DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  DWORD previous = DWORD(cs->SpinCount);
  cs->SpinCount = spinCount;
  return previous;
}

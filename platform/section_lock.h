// A lock for the maker's libraries: one critical section that initialises itself when
// the library is loaded and is deleted when it is freed, and a guard that holds it for a
// scope. It takes nothing that outlives the library (a lock of the C++ run time's
// threads library would take a thread-local slot and memory on every load).
#pragma once
#include "win32.h"

class SectionLock {
 public:
  SectionLock() { InitializeCriticalSection(&section); }
  ~SectionLock() { DeleteCriticalSection(&section); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  class Guard {
   public:
    explicit Guard(SectionLock& lock) : lock(lock) { EnterCriticalSection(&lock.section); }
    ~Guard() { LeaveCriticalSection(&lock.section); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    SectionLock& lock;
  };

 private:
  CRITICAL_SECTION section;
};

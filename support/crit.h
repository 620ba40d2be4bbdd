// A critical section that initialises and deletes itself; recursive for its owner.
#pragma once
#include "platform/win32.h"

class clsCrit {
 public:
  clsCrit();
  ~clsCrit();
  clsCrit(const clsCrit&) = delete;
  clsCrit& operator=(const clsCrit&) = delete;

  void Lock() { EnterCriticalSection(&section); }
  void Unlock() { LeaveCriticalSection(&section); }

 private:
  CRITICAL_SECTION section;
};

#include "support/crit.h"

#include "support/libinfo.h"

// Waiters spin briefly before blocking where the system offers a spin count.
clsCrit::clsCrit() {
  InitializeCriticalSection(&section);
  if (pSetCriticalSectionSpinCount) pSetCriticalSectionSpinCount(&section, 4000);
}

clsCrit::~clsCrit() { DeleteCriticalSection(&section); }

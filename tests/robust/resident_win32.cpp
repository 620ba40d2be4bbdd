// Resident memory as the system counts it for this process: its working set.
#include "platform/win32.h"
// win32.h first: the process status header needs the system's types.
#include <psapi.h>

#include "tests/robust/resident.h"

namespace robust {

unsigned long long ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

}  // namespace robust

// Resident memory from the kernel's account of this process.
#include <stdio.h>

#include "tests/robust/resident.h"

namespace robust {

unsigned long long ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = fscanf(f, "%llu %llu", &size, &resident);
  fclose(f);
  return read == 2 ? resident * 4096 : 0;
}

}  // namespace robust

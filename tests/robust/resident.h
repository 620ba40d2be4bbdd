// The process's resident memory, for the tests that hold it flat over many rounds.
#pragma once
#include <stdio.h>

namespace robust {

// From /proc/self/statm (under Wine that of the process that runs the program); 0 where
// there is no such file.
inline unsigned long long ResidentBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = fscanf(f, "%llu %llu", &size, &resident);
  fclose(f);
  return read == 2 ? resident * 4096 : 0;
}

}  // namespace robust

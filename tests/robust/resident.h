// The process's resident memory, for the tests that hold it flat over many rounds.
#pragma once

namespace robust {

// Linux: the resident set from /proc/self/statm. Windows: the working set, from the
// system (under Wine /proc/self names the Wine server, not the program). 0 where the
// figure cannot be had.
unsigned long long ResidentBytes();

}  // namespace robust

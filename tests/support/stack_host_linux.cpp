// On Linux the host lowers its own soft stack limit, which is what the module reads.
// (A limit set before the start would apply to the sanitizer run time as well.)
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

void LimitStack(int argc, char** argv) {
  if (argc < 2) return;
  struct rlimit limit;
  getrlimit(RLIMIT_STACK, &limit);
  limit.rlim_cur = strtoul(argv[1], nullptr, 0);
  if (setrlimit(RLIMIT_STACK, &limit) != 0) perror("stack_host: setrlimit");
}

// A libFuzzer target around one entry function (TBX_FUZZ_ENTRY, set by the build): a
// failed check aborts with its text, so that libFuzzer keeps the input as a crash.
#include <stdio.h>
#include <stdlib.h>

#include "tests/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = fuzz::TBX_FUZZ_ENTRY(data, size);
  if (!failure.empty()) {
    fprintf(stderr, "check failed: %s\n", failure.c_str());
    abort();
  }
  return 0;
}

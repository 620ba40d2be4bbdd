// Helpers shared by the entry functions: the module heap's balance and failure texts.
#pragma once
#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"
#include "support/libinfo.h"

namespace fuzz {

// Live blocks of the module heap of the module code linked into this program.
inline DWORD LiveBlocks() {
  UtilHeapStats stats = {};
  if (!UtilTestHeapStatsA(LibInfo.ModuleFileName(), "MainHeap", &stats)) return 0xFFFFFFFF;
  return stats.liveBlocks;
}

// Records the first failed check of a run.
class Checks {
 public:
  __attribute__((format(printf, 2, 3))) void Fail(const char* format, ...) {
    if (!failure.empty()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    failure = text;
  }
  void Expect(bool holds, const char* what) {
    if (!holds) Fail("%s", what);
  }
  bool Failed() const { return !failure.empty(); }
  const std::string& Result() const { return failure; }

 private:
  std::string failure;
};

// Fails the run when the module heap holds more or fewer blocks at the end than at the start.
class HeapBalance {
 public:
  explicit HeapBalance(Checks& checks) : checks(checks), start(LiveBlocks()) {}
  void Check() {
    DWORD now = LiveBlocks();
    if (now != start) checks.Fail("module heap: %lu live blocks at the start, %lu at the end", (unsigned long)start, (unsigned long)now);
  }

 private:
  Checks& checks;
  DWORD start;
};

}  // namespace fuzz

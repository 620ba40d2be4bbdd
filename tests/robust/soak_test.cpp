// Soak: many rounds of a host's work with the loaded module (enumerate, set a language,
// read the metadata, check and execute every function on small pictures, nest results,
// release everything). After every round nothing is alive (DllCanUnloadNow), every
// result handle went with its one release, and the module heap is empty; after the
// first thousand rounds the process's memory stays flat. The sanitizers' bookkeeping of
// every allocation grows the resident memory whatever the module does, so a sanitizer
// build runs the rounds for the sanitizers' checks and the counts above, and reports
// the memory without holding it flat (TBX_SOAK_FLAT_MEMORY 0); release builds hold it.
//
// TBX_SOAK_ROUNDS sets the number of rounds (2000 by default; scripts/soak runs 100000).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include "tests/robust/resident.h"
#include "tests/robust/round.h"

namespace {

long Rounds() {
  const char* text = getenv("TBX_SOAK_ROUNDS");
  const long n = text ? strtol(text, nullptr, 10) : 0;
  return n > 0 ? n : 2000;
}

class Soak : public tbxtest::ModuleTest {};

TEST_F(Soak, RoundsLeaveNothingBehindAndMemoryStaysFlat) {
  const long rounds = Rounds();
  robust::RoundPictures pictures;
  robust::Round round(getClassObject, pictures);
  round.ProbeFunctions();
  for (const std::string& name : round.leftOut) ADD_FAILURE() << name << " fails on a plain picture";

  const long settled = rounds < 2000 ? rounds / 2 : 1000;
  unsigned long long residentSettled = 0;
  UtilHeapStats stats = {};
  DWORD allocationsPerRound = 0;
  for (long n = 0; n < rounds; ++n) {
    const DWORD allocationsBefore = tbxtest::ModuleHeapStats(&stats) ? stats.allocations : 0;
    const robust::RoundReport report = round.Run(int(n));
    ASSERT_TRUE(report.problems.empty()) << "round " << n << ": " << report.problems.front();
    ASSERT_EQ(canUnloadNow(), S_OK) << "objects alive after round " << n;
    ASSERT_TRUE(tbxtest::ModuleHeapStats(&stats));
    ASSERT_EQ(stats.liveBlocks, 0u) << "module heap blocks live after round " << n;
    ASSERT_EQ(stats.liveBytes, 0u) << "module heap bytes live after round " << n;
    if (n == 0) allocationsPerRound = stats.allocations - allocationsBefore;
    if (n == settled) residentSettled = robust::ResidentBytes();
  }
  for (size_t i = 0; i < pictures.Count(); ++i) {
    EXPECT_EQ(pictures.Handle(i).refCount, 1) << "picture " << i << " was referenced";
    EXPECT_EQ(pictures.Handle(i).otherCalls, 0) << "picture " << i << " was called beyond GetHandle";
  }
  const unsigned long long residentEnd = robust::ResidentBytes();
  const bool holdFlat = TBX_SOAK_FLAT_MEMORY != 0;
  printf("soak: %ld rounds, %lu module-heap allocations per round, resident memory %.1f MiB after round %ld, "
         "%.1f MiB at the end%s\n",
         rounds, (unsigned long)allocationsPerRound, residentSettled / 1048576.0, settled, residentEnd / 1048576.0,
         holdFlat ? "" : " (sanitizer build: not held flat)");
  if (holdFlat) {
    ASSERT_NE(residentSettled, 0u) << "no resident memory figure";
    // Flat: allocator pages may still settle, a leak of a few hundred bytes a round may not.
    EXPECT_LE(residentEnd, residentSettled + (4ull << 20)) << "memory grew after round " << settled;
  }
}

}  // namespace

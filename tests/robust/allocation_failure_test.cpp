// Allocation failure: during a full round of a host's work (round.h), every allocation
// the module makes from its heap fails once in turn (the 1st, the 2nd, ... until a round
// completes without reaching the armed one). Every step then gives what the design
// names for it, nothing crashes, and afterwards nothing is alive and the heap is empty.
#include <gtest/gtest.h>
#include <stdio.h>

#include "tests/robust/round.h"

namespace {

class AllocationFailure : public tbxtest::ModuleTest {};

TEST_F(AllocationFailure, EveryAllocationOfARoundFailsOnceInTurn) {
  robust::RoundPictures pictures;
  robust::Round reference(getClassObject, pictures);
  reference.ProbeFunctions();
  for (const std::string& name : reference.leftOut) ADD_FAILURE() << name << " fails on a plain picture";
  // Two rounds of different pictures, arguments and languages.
  for (int roundNumber : {0, 9}) {
    const robust::RoundReport clean = reference.Run(roundNumber);
    ASSERT_TRUE(clean.problems.empty()) << clean.problems.front();
    robust::Round failing = reference;
    failing.failureExpected = true;

    LONG nth = 1;
    size_t visible = 0;
    for (;; ++nth) {
      UtilHeapStats before = {}, after = {};
      ASSERT_TRUE(tbxtest::ModuleHeapStats(&before));
      tbxtest::FailAllocation(nth);
      const robust::RoundReport report = failing.Run(roundNumber);
      tbxtest::FailAllocation(0);
      ASSERT_TRUE(tbxtest::ModuleHeapStats(&after));
      for (const std::string& problem : report.problems) ADD_FAILURE() << "round " << roundNumber << ", allocation " << nth << ": " << problem;
      ASSERT_EQ(canUnloadNow(), S_OK) << "objects alive after allocation " << nth << " failed";
      ASSERT_EQ(after.liveBlocks, 0u) << "module heap blocks leaked after allocation " << nth << " failed";
      if (after.failures == before.failures) break;  // the round made fewer allocations than nth
      if (!report.failedSteps.empty()) ++visible;
      ASSERT_LT(nth, 100000) << "no end to the allocations of a round";
    }
    printf("allocation failure: round %d has %ld allocation points; %zu of their failures showed in a step\n",
           roundNumber, long(nth - 1), visible);
    EXPECT_GT(nth, 1) << "the round made no allocation at all";
  }
}

}  // namespace

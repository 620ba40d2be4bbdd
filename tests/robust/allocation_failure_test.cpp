// Allocation failure: during a full round of a host's work (round.h), every allocation
// the module makes from its heap fails once in turn (the 1st, the 2nd, ... until a round
// completes without reaching the armed one). Every step then gives what the design
// names for it, nothing crashes, and afterwards nothing is alive and the heap is empty.
#include <gtest/gtest.h>
#include <stdio.h>

#include "tests/robust/round.h"

namespace {

using robust::Arg;
using tbxtest::PictureBuilder;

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

// A drawing that passes through (a handle text of a type that is not decoded) names the
// host's own handle object, one of the module's. When its text cannot be stored, the call
// fails and the host keeps its one reference; when a call that made a new handle object
// cannot store its text, that object goes again. Every allocation of such calls fails
// once in turn.
class FailedStore : public tbxtest::DrawingTest {};

TEST_F(FailedStore, ReleasesOnlyWhatTheCallMade) {
  PictureBuilder dib(24, 3, 2);
  dib.Fill(0x123456);
  const tbxtest::ExecuteResult held = CallOnDib(tbxtest::kMapToGray, dib);
  ASSERT_EQ(held.hr, S_OK);
  ITbAutoReleaseHandle* host = tbxtest::ObjectOf(held.text);
  const std::vector<uint8_t> picture = Picture(held.text).bytes;
  tbxtest::Ref<ITbXFunction> function = Function(tbxtest::kSmoothe);

  for (unsigned long type : {0x20000003ul, 0x20000007ul}) {
    const std::string text = tbxtest::HandleTextOf(type, host);
    const DWORD blocks = tbxtest::LiveBlocks();
    bool failedStore = false;
    for (LONG nth = 1;; ++nth) {
      UtilHeapStats before = {}, after = {};
      ASSERT_TRUE(tbxtest::ModuleHeapStats(&before));
      tbxtest::FailAllocation(nth);
      std::vector<Arg> args;
      args.push_back(Arg::Text(text));
      VARIANT result;
      VariantInit(&result);
      const tbxtest::ExecuteResult r = Execute(function.get(), std::move(args), &result);
      VariantClear(&result);
      tbxtest::FailAllocation(0);
      ASSERT_TRUE(tbxtest::ModuleHeapStats(&after));
      if (r.hr == S_OK && r.text != text) Drop(r.text);
      if (r.hr != S_OK) failedStore = true;
      // The host's object holds exactly its one reference and its picture.
      ASSERT_EQ(host->AddRef(), 2u) << text << ", allocation " << nth;
      ASSERT_EQ(host->Release(), 1u) << text << ", allocation " << nth;
      EXPECT_EQ(Picture(held.text).bytes, picture) << text << ", allocation " << nth;
      EXPECT_EQ(tbxtest::LiveBlocks(), blocks) << text << ", allocation " << nth << ": a handle object left behind";
      if (after.failures == before.failures) break;
      ASSERT_LT(nth, 1000);
    }
    EXPECT_TRUE(failedStore) << text << ": no allocation of the call made it fail";
  }
}

}  // namespace

// Allocation failure: during a full round of a host's work (round.h), every allocation
// the module makes fails once in turn (the 1st, the 2nd, ... until a round completes
// without reaching the armed one): its module-heap blocks in one walk, its global blocks
// (a result's block, its fitting, an export) in another, its DIB sections (a mask, a
// rotation) in a third. Every step then gives what the design names for it, nothing
// crashes, and afterwards nothing is alive, the heap is empty and the module holds no
// global block beyond the result blocks it keeps for the next result (none once it is
// unloaded). A refused global allocation either shows in a step or was retried after the
// kept blocks were freed.
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>

#include "support/kept_blocks.h"
#include "tests/robust/global_failure.h"
#include "tests/robust/round.h"

namespace {

using robust::Arg;
using tbxtest::PictureBuilder;

class AllocationFailure : public tbxtest::ModuleTest {
 protected:
  // Runs round roundNumber once for every allocation point of one kind: arm(nth) makes
  // the nth allocation from then on fail, fired() says whether it was reached. Returns
  // the number of allocation points; visible counts the failures that showed in a step,
  // retried those that did not because retried() says the module had the bytes after all.
  LONG Walk(robust::Round& reference, int roundNumber, const char* kind, const std::function<void(LONG)>& arm,
            const std::function<bool()>& fired, size_t* visible, const std::function<bool()>& retried = nullptr,
            size_t* retriedCount = nullptr) {
    robust::Round failing = reference;
    failing.failureExpected = true;
    LONG nth = 1;
    for (;; ++nth) {
      arm(nth);
      const robust::RoundReport report = failing.Run(roundNumber);
      const bool reached = fired();
      const bool hadThemAfterAll = retried && retried();
      arm(0);
      const std::string where = std::string(kind) + " " + std::to_string(nth) + " of round " + std::to_string(roundNumber);
      for (const std::string& problem : report.problems) ADD_FAILURE() << where << ": " << problem;
      EXPECT_EQ(canUnloadNow(), S_OK) << "objects alive after " << where << " failed";
      EXPECT_EQ(tbxtest::LiveBlocks(), 0u) << "module heap blocks leaked after " << where << " failed";
      ExpectOnlyKeptBlocks("after " + where + " failed");
      if (HasFatalFailure() || !reached) break;  // the round made fewer allocations than nth
      if (!report.failedSteps.empty()) ++*visible;
      else if (hadThemAfterAll) ++*retriedCount;
      if (nth >= 100000) {
        ADD_FAILURE() << "no end to the allocations of a round";
        break;
      }
    }
    return nth - 1;
  }

  // After the host released everything the module holds at most the blocks it keeps.
  void ExpectOnlyKeptBlocks(const std::string& when) {
    EXPECT_LE(globalfail::LiveBlocks(), size_t(kKeptBlocks)) << "global blocks leaked " << when;
    EXPECT_LE(globalfail::LiveBytes(), kKeptBytesBound) << "global bytes beyond the bound " << when;
  }
};

TEST_F(AllocationFailure, EveryAllocationOfARoundFailsOnceInTurn) {
  ASSERT_TRUE(globalfail::Install(module)) << "the module's global memory calls were not found";
  robust::RoundPictures pictures;
  robust::Round reference(getClassObject, pictures);
  reference.ProbeFunctions();
  for (const std::string& name : reference.leftOut) ADD_FAILURE() << name << " fails on a plain picture";
  // Rounds of different pictures, arguments and languages; round 1 makes an 8-bit picture
  // grey, whose short colour table keeps its length.
  for (int roundNumber : {0, 1, 9}) {
    const robust::RoundReport clean = reference.Run(roundNumber);
    ASSERT_TRUE(clean.problems.empty()) << clean.problems.front();
    ExpectOnlyKeptBlocks("by round " + std::to_string(roundNumber));

    unsigned long failuresBefore = 0;
    auto heapArm = [&](LONG nth) {
      UtilHeapStats stats = {};
      tbxtest::ModuleHeapStats(&stats);
      if (nth != 0) failuresBefore = stats.failures;
      tbxtest::FailAllocation(nth);
    };
    auto heapFired = [&] {
      UtilHeapStats stats = {};
      tbxtest::ModuleHeapStats(&stats);
      return stats.failures != failuresBefore;
    };
    size_t heapVisible = 0, globalVisible = 0, globalRetried = 0;
    const LONG heapPoints = Walk(reference, roundNumber, "heap allocation", heapArm, heapFired, &heapVisible);
    const LONG globalPoints = Walk(reference, roundNumber, "global allocation", &globalfail::FailNth,
                                   &globalfail::Fired, &globalVisible, &globalfail::Retried, &globalRetried);
    // BMPMask draws its mask into a DIB section after it has its result block.
    size_t sectionVisible = 0;
    const LONG sectionPoints = Walk(reference, roundNumber, "DIB section", &globalfail::FailNthSection,
                                    &globalfail::SectionFired, &sectionVisible);
    printf("allocation failure: round %d has %ld heap, %ld global and %ld DIB section allocation points; %zu, %zu "
           "and %zu of their failures showed in a step, %zu global ones were retried\n",
           roundNumber, long(heapPoints), long(globalPoints), long(sectionPoints), heapVisible, globalVisible,
           sectionVisible, globalRetried);
    EXPECT_GT(sectionPoints, 0) << "the round drew no mask";
    EXPECT_GT(heapPoints, 0) << "the round made no heap allocation at all";
    EXPECT_GT(globalPoints, 0) << "the round made no global allocation at all";
    EXPECT_EQ(globalVisible + globalRetried, size_t(globalPoints))
        << "a result picture is a global block: each failure shows or is retried";
  }
  // The kept blocks go with the module.
  EXPECT_EQ(canUnloadNow(), S_OK);
  EXPECT_EQ(tbxtest::LiveBlocks(), 0u);
  FreeLibrary(module);
  module = nullptr;
  EXPECT_EQ(globalfail::LiveBlocks(), 0u) << "global blocks left after unload";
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

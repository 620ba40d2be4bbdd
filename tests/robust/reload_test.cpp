// Reload: a host that loads the module, works with it and frees it again, thousands of
// times in one process, as a host that runs all day does whenever DllCanUnloadNow lets
// it. Each cycle loads the module, binds the class factory, creates the extension
// object, enumerates the five functions, calls each once on a small picture (one of
// them on a drawing reference, through the drawing library), releases everything, asks
// DllCanUnloadNow and frees the module. Three forms: the maker's libraries loaded and
// freed with the module; kept loaded by the host; and a host that still holds one
// result's handle object when it frees the module.
//
// After every cycle: the module heap was empty before the unload, no global block the
// module allocated is left after it (counted through the module's own calls of the
// global memory functions, so that blocks the module keeps while it is loaded count
// only if its end does not free them), and the images that should be gone are unmapped.
// The process must survive every cycle, and on release builds its resident memory after
// the last cycle may exceed that after cycle 100 by at most 1 MiB. The sanitizer build
// runs the cycles for the sanitizers' checks and the counts (TBX_RELOAD_FLAT_MEMORY 0).
//
// TBX_RELOAD_CYCLES sets the number of cycles of each form (2000 by default, 300 on the
// sanitizer build; scripts/soak runs 10000 on the release builds). The program loads the maker's libraries itself where a form
// keeps them; it never links them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/functions/drawing_host.h"
#include "tests/robust/global_failure.h"
#include "tests/robust/mapped_images.h"
#include "tests/robust/resident.h"

namespace {

using namespace tbxtest;

long Cycles() {
  const char* text = getenv("TBX_RELOAD_CYCLES");
  const long n = text ? strtol(text, nullptr, 10) : 0;
  return n > 0 ? n : TBX_RELOAD_CYCLES_DEFAULT;
}

// The names GetName gives, in the enumerator's order.
const char* const kNames[] = {"BMP.Rotate", "BMP.MapToGray", "BMP.Mask", "BMP.Emboss", "BMP.Smoothe"};
const char kUnloadReport[] = "qxTB10BM:clsTbAutoReleaseHandle::ObjectCount() = 1";

typedef BOOL(WINAPI* HeapStatsFunction)(LPCSTR, LPCSTR, UtilHeapStats*);

// The statistics entry point of the loaded utility library (under its plain or its
// decorated stdcall name), or null when the library is not loaded.
HeapStatsFunction HeapStats() {
  HMODULE library = GetModuleHandleA("qxUT10.dll");
  if (!library) return nullptr;
  HeapStatsFunction entry = Export<HeapStatsFunction>(library, "UtilTestHeapStatsA");
  return entry ? entry : Export<HeapStatsFunction>(library, "UtilTestHeapStatsA@12");
}

std::string Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return "[" + text + "]";
}

class Reload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Sorted(robust::MappedShippedImages()), "[]") << "a shipped image is loaded before the test";
    picture = PictureBuilder(24, 7, 5).Global();
    for (int i = 0; i < 5; ++i) inputs.push_back(new TestHandle(picture));
  }
  void TearDown() override {
    for (TestHandle* h : inputs) delete h;
    GlobalFree(picture);
    for (HMODULE library : keptLibraries) FreeLibrary(library);
  }

  // The host loads the maker's libraries itself, before the first cycle.
  void KeepLibraries() {
    for (const char* name : {"qxUT10.dll", "qxDW10.dll"}) {
      HMODULE library = LoadLibraryA(name);
      ASSERT_NE(library, nullptr) << name;
      keptLibraries.push_back(library);
    }
  }

  // Runs the cycles and checks the resident memory; viewer given: one result is held.
  void RunCycles(Viewer* viewer) {
    const long cycles = Cycles();
    const long settled = cycles < 200 ? cycles / 2 : 100;
    unsigned long long residentSettled = 0;
    for (long n = 1; n <= cycles; ++n) {
      const std::string problem = Cycle(viewer);
      ASSERT_EQ(problem, "") << "cycle " << n;
      if (n == settled) residentSettled = robust::ResidentBytes();
    }
    const unsigned long long residentEnd = robust::ResidentBytes();
    const bool holdFlat = TBX_RELOAD_FLAT_MEMORY != 0;
    printf("reload: %s, %ld cycles, resident memory %.1f MiB after cycle %ld, %.1f MiB at the end%s\n",
           ::testing::UnitTest::GetInstance()->current_test_info()->name(), cycles, residentSettled / 1048576.0,
           settled, residentEnd / 1048576.0, holdFlat ? "" : " (sanitizer build: not held flat)");
    for (TestHandle* h : inputs) {
      EXPECT_EQ(h->refCount, 1) << "an input was referenced";
      EXPECT_EQ(h->otherCalls, 0) << "an input was called beyond GetHandle";
    }
    if (holdFlat) {
      ASSERT_NE(residentSettled, 0u) << "no resident memory figure";
      EXPECT_LE(residentEnd, residentSettled + (1ull << 20)) << "memory grew after cycle " << settled;
    }
  }

  // One cycle; what went wrong, or empty.
  std::string Cycle(Viewer* viewer) {
    HMODULE module = LoadLibraryA(ModulePath().c_str());
    if (!module) return "the module does not load";
    std::string problem = Work(module, viewer);
    FreeLibrary(module);
    if (problem.empty()) problem = AfterUnload(viewer);
    if (held) {
      GlobalFree(held);
      held = nullptr;
    }
    return problem;
  }

  // Everything between load and unload; leaves the module loaded.
  std::string Work(HMODULE module, Viewer* viewer) {
    if (!globalfail::Install(module)) return "the module's global memory imports were not found";
    auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
    auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
    if (!getClassObject || !canUnloadNow) return "the exports are missing";
    Ref<IClassFactory> factory;
    if (tbx::client::BindFactory(getClassObject, factory.typed()) != S_OK) return "no class factory";
    Ref<ITbXBase> extension;
    if (tbx::client::CreateExtension(factory.get(), extension.typed()) != S_OK) return "no extension object";
    Ref<ITbXENUMFct> enumerator;
    if (tbx::client::OpenEnumerator(extension.get(), enumerator.typed()) != S_OK) return "no enumerator";
    ITbXFunction* functions[5] = {};
    ULONG fetched = 0;
    if (enumerator->Next(5, functions, &fetched) != S_OK || fetched != 5) return "the enumerator gave no five functions";
    std::vector<Ref<ITbXFunction>> owned;
    for (ITbXFunction* f : functions) owned.emplace_back(f);

    std::string problem;
    std::vector<ITbAutoReleaseHandle*> results;
    for (int i = 0; i < 5 && problem.empty(); ++i) {
      Slot name;
      if (functions[i]->GetName(&name) != S_OK || name.Text() != kNames[i]) {
        problem = std::string("function ") + std::to_string(i) + " is not " + kNames[i];
        break;
      }
      ITbAutoReleaseHandle* result = Call(i, functions[i]);
      if (!result || !result->GetHandle()) problem = std::string(kNames[i]) + " gave no result picture";
      else results.push_back(result);
    }
    // The host keeps BMPMapToGray's result, the picture the drawing library decoded, and
    // takes its global block before it frees the module.
    ITbAutoReleaseHandle* kept = nullptr;
    if (viewer && problem.empty()) {
      kept = results[1];
      results.erase(results.begin() + 1);
      held = static_cast<HGLOBAL>(kept->GetHandle());
      heldBytes = GlobalBytes(held);
      if (heldBytes.empty()) problem = "the held result's block cannot be read";
    }
    for (ITbAutoReleaseHandle* r : results) r->Release();
    owned.clear();
    enumerator.Reset();
    extension.Reset();
    factory.Reset();
    if (!problem.empty()) return problem;
    if (canUnloadNow() != S_OK) return "DllCanUnloadNow does not allow the unload";
    HeapStatsFunction stats = HeapStats();
    UtilHeapStats heap = {};
    if (!stats || !stats("qxTB10BM.TBX", "MainHeap", &heap)) return "the module heap cannot be found";
    if (!kept && heap.liveBlocks != 0) return std::to_string(heap.liveBlocks) + " module-heap blocks live before the unload";
    if (kept && heap.liveBlocks == 0) return "the held result has no block on the module heap";
    return "";
  }

  std::string AfterUnload(Viewer* viewer) {
    std::vector<std::string> expected = keptLibraries.empty() ? std::vector<std::string>() : robust::MakerLibraryFiles();
    const std::string mapped = Sorted(robust::MappedShippedImages());
    if (mapped != Sorted(expected)) return "mapped after the unload: " + mapped;
    if (!keptLibraries.empty()) {
      UtilHeapStats heap;
      if (HeapStats()("qxTB10BM.TBX", "MainHeap", &heap)) return "the module heap outlived the module";
    }
    const size_t leftOver = globalfail::LiveBlocks() - (held && globalfail::Live(held) ? 1 : 0);
    if (leftOver != 0) return std::to_string(leftOver) + " global blocks of the module left after the unload";
    if (!viewer) return "";
    if (!globalfail::Live(held)) return "the held result's block was freed with the module";
    const std::vector<std::string> lines = viewer->Lines();
    if (std::count(lines.begin(), lines.end(), std::string(kUnloadReport)) != 1) {
      std::string text;
      for (const std::string& l : lines) text += "\n  " + l;
      return "the unload report does not count the held result; trace:" + text;
    }
    if (GlobalBytes(held) != heldBytes) return "the held result's block changed at the unload";
    return "";
  }

  // One call of the function at position i; its result's handle object, or null.
  ITbAutoReleaseHandle* Call(int i, ITbXFunction* function) {
    std::vector<Arg> args;
    args.push_back(i == 1 ? Arg::Text(Sample("tiles.bmp"))
                          : Arg::Text(HandleTextOf(tbx::HandleTypePackedDib, inputs[size_t(i)])));
    if (i == 0) args.push_back(Arg::Number(30));
    if (i == 2) args.push_back(Arg::Text("Circle"));
    if (i == 3) args.push_back(Arg::Number(45));
    if (i == 4) args.push_back(Arg::Text("gauss"));
    const LONG count = LONG(args.size());
    while (args.size() < 4) args.emplace_back();
    VARIANT result;
    VariantInit(&result);
    LONG type = 0, subtype = 0;
    const HRESULT hr = function->Execute(&result, &type, &subtype, 0, count, args[0].v, args[1].v, args[2].v, args[3].v);
    std::string text = result.vt == VT_BSTR && result.bstrVal ? Utf8(result.bstrVal, SysStringLen(result.bstrVal)) : "";
    VariantClear(&result);
    ITbAutoReleaseHandle* object = hr == S_OK ? ObjectOf(text) : nullptr;
    for (TestHandle* h : inputs)
      if (object == h) return nullptr;
    return object;
  }

  HGLOBAL picture = nullptr;
  std::vector<TestHandle*> inputs;
  std::vector<HMODULE> keptLibraries;
  HGLOBAL held = nullptr;
  std::vector<uint8_t> heldBytes;
};

TEST_F(Reload, LibrariesGoWithTheModule) { RunCycles(nullptr); }

TEST_F(Reload, LibrariesKeptByTheHost) {
  KeepLibraries();
  RunCycles(nullptr);
}

// The held handle object goes with the module (its code and its heap block); the host
// never calls it again, and the picture's global block stays the host's.
TEST_F(Reload, ResultHeldByTheHostAcrossTheUnload) {
  Viewer viewer;
  ASSERT_TRUE(viewer.Holds()) << "another viewer holds the trace mailslot";
  RunCycles(&viewer);
}

}  // namespace

// Execute end to end through the host ABI, as the report generator calls it: the module
// loaded with LoadLibraryA, a 4000x3000 picture in 8-, 24- and 32-bit formats handed in
// through a handle object of the host's making, the result fetched (GetHandle, lock) and
// released; the calls are those of bench/whole_calls.h, which execute_timing times on the
// Windows build, each in the steady state of a report (the result released before the next
// call) and as a first call (the module loaded again before it, untimed). Beside them one memcpy of the pixel array, into warm memory and into
// fresh pages (every call's copies go to new blocks, whose first touch costs a page fault
// per page). The fixed cost per call is taken on a 2x2 picture handed in through a handle
// object of the host's (whose table is checked) or of the module's own making.
//
// Beside BMPRotate 30 its core without the call: RotateImage into an output image, and the
// copy of that output into a fresh block.
//
// With --tsv the program prints, instead of its console table, one line per benchmark in
// the form of bench/whole_calls.h (the median where repetitions are asked for).
// --write-picture PATH writes the 24-bit picture the calls get as a picture file (for
// timing the peer library on the same input) and runs nothing.
#include <benchmark/benchmark.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "bench/host_module.h"
#include "bench/whole_calls.h"
#include "platform/win32.h"

namespace {

using benchhost::kWholeBitCounts;

void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(double(benchhost::kWholeWidth) * benchhost::kWholeHeight * 1e-6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// first: each call is a first call, the module loaded again before it (untimed).
void Execute(benchmark::State& state, const benchhost::WholeCall& call, int format, bool first) {
  benchhost::HostHandle& picture = benchhost::WholePicture(format);
  benchhost::Arguments args(benchhost::HandleText(&picture));
  benchhost::AddArguments(call, args);
  bool passedThrough = false;
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      benchhost::TheModule().Reload();
      state.ResumeTiming();
    }
    const benchhost::Outcome outcome = benchhost::Execute(benchhost::TheModule().functions[call.function], args);
    if (outcome == benchhost::Outcome::kFailed) {
      state.SkipWithError("Execute failed");
      break;
    }
    passedThrough = outcome == benchhost::Outcome::kPassedThrough;
  }
  if (passedThrough) state.SetLabel("argument handed back");
  SetRate(state);
}

void ExecuteSmall(benchmark::State& state, bool own) {
  benchhost::SmallCall call(own);
  for (auto _ : state) {
    if (benchhost::Execute(call.function, call.args) != benchhost::Outcome::kNewPicture) {
      state.SkipWithError("Execute failed");
      break;
    }
  }
}

// One memcpy of the picture's pixel array per iteration, into the memory that copy gets.
template <class Copy>
void CopyPixels(benchmark::State& state, int format, const Copy& copy) {
  const WORD bitCount = kWholeBitCounts[format];
  benchhost::HostHandle& picture = benchhost::WholePicture(format);
  const size_t bytes = benchhost::WholePixelBytes(bitCount);
  const BYTE* pixels = static_cast<const BYTE*>(GlobalLock(picture.block)) + 40 + benchhost::WholeTableBytes(bitCount);
  for (auto _ : state) copy(pixels, bytes);
  GlobalUnlock(picture.block);
  SetRate(state);
}

void WarmCopy(benchmark::State& state, int format) {
  std::vector<BYTE> warm(benchhost::WholePixelBytes(kWholeBitCounts[format]));
  CopyPixels(state, format, [&](const BYTE* pixels, size_t bytes) {
    memcpy(warm.data(), pixels, bytes);
    benchmark::ClobberMemory();
  });
}

void FreshPagesCopy(benchmark::State& state, int format) {
  CopyPixels(state, format, [](const BYTE* pixels, size_t bytes) {
    benchmark::DoNotOptimize(benchhost::CopyIntoFreshPages(pixels, bytes));
  });
}

void FreshGlobalCopy(benchmark::State& state, int format) {
  CopyPixels(state, format, [](const BYTE* pixels, size_t bytes) {
    benchmark::DoNotOptimize(benchhost::CopyIntoFreshGlobalBlock(pixels, bytes));
  });
}

void RotationCore(benchmark::State& state) {
  const benchhost::RotationCore core;
  for (auto _ : state) {
    if (!core.Rotate()) {
      state.SkipWithError("no output");
      break;
    }
  }
}

void RotationCopy(benchmark::State& state) {
  const benchhost::RotationCore core;
  for (auto _ : state) benchmark::DoNotOptimize(core.CopyOut());
}

// The row and bits of each benchmark, by name, for --tsv.
struct Row {
  std::string row;
  int bits;
};
std::map<std::string, Row>& Rows() {
  static std::map<std::string, Row> rows;
  return rows;
}

template <class Body>
benchmark::internal::Benchmark* Register(const std::string& row, int bits, Body&& body) {
  const std::string name = row + ", " + std::to_string(bits) + " bits";
  Rows()[name] = {row, bits};
  return benchmark::RegisterBenchmark(name.c_str(), std::forward<Body>(body));
}

void RegisterAll() {
  for (int f = 0; f < benchhost::kWholeFormats; ++f) {
    const int bits = kWholeBitCounts[f];
    Register(benchhost::kWarmCopyRow, bits, [f](benchmark::State& s) { WarmCopy(s, f); })
        ->Unit(benchmark::kMillisecond);
    Register(benchhost::kFreshPagesRow, bits, [f](benchmark::State& s) { FreshPagesCopy(s, f); })
        ->Unit(benchmark::kMillisecond);
    Register(benchhost::kFreshCopyRow, bits, [f](benchmark::State& s) { FreshGlobalCopy(s, f); })
        ->Unit(benchmark::kMillisecond);
  }
  for (int f = 0; f < benchhost::kWholeFormats; ++f)
    for (const benchhost::WholeCall& call : benchhost::kWholeCalls) {
      Register(call.name, kWholeBitCounts[f], [&call, f](benchmark::State& s) { Execute(s, call, f, false); })
          ->Unit(benchmark::kMillisecond);
      Register(benchhost::FirstCallRow(call), kWholeBitCounts[f],
               [&call, f](benchmark::State& s) { Execute(s, call, f, true); })
          ->Unit(benchmark::kMillisecond);
    }
  const int rotationBits = kWholeBitCounts[benchhost::kRotationFormat];
  Register(benchhost::kRotationCoreRow, rotationBits, RotationCore)->Unit(benchmark::kMillisecond);
  Register(benchhost::kRotationCopyRow, rotationBits, RotationCopy)->Unit(benchmark::kMillisecond);
  Register(benchhost::kSmallHostRow, 24, [](benchmark::State& s) { ExecuteSmall(s, false); })
      ->Unit(benchmark::kMicrosecond);
  Register(benchhost::kSmallOwnRow, 24, [](benchmark::State& s) { ExecuteSmall(s, true); })
      ->Unit(benchmark::kMicrosecond);
}

// Prints each benchmark's median (or its only run) as a line of bench/whole_calls.h.
class RowReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      auto row = Rows().find(run.run_name.function_name);
      if ((!single && !median) || row == Rows().end()) continue;
      if (run.error_occurred) {
        benchhost::PrintRow(row->second.row.c_str(), row->second.bits, 0, "-", run.error_message.c_str());
        continue;
      }
      const char* unit = run.time_unit == benchmark::kMicrosecond ? "us" : "ms";
      benchhost::PrintRow(row->second.row.c_str(), row->second.bits, run.GetAdjustedRealTime(), unit,
                          run.report_label.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool rows = false;
  const char* picturePath = nullptr;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--tsv") == 0) rows = true;
    else if (strcmp(argv[i], "--write-picture") == 0 && i + 1 < argc) picturePath = argv[++i];
    else argv[kept++] = argv[i];
  }
  if (picturePath) {
    if (benchhost::WritePackedAsBmp(benchhost::WholePicture(benchhost::kRotationFormat).block, picturePath)) return 0;
    fprintf(stderr, "execute_bench: cannot write %s\n", picturePath);
    return 1;
  }
  argc = kept;
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (rows) {
    RowReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

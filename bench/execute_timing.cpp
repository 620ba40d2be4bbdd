// The whole calls of bench/whole_calls.h and their yardsticks timed without Google
// Benchmark, which the Windows build lacks: run under Wine (built on Linux too), it prints
// the median of each (after one warm-up run) as the lines of bench/whole_calls.h, which
// scripts/bench-win puts into a table. Each call is timed in the steady state of a report
// (the result released before the next call) and as a first call (the module loaded
// again before each, untimed, so that it holds nothing from earlier calls).
//   execute_timing [--runs N]      N timings per figure, default 9
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/host_module.h"
#include "bench/whole_calls.h"
#include "platform/win32.h"

namespace {

int runs = 9;

void Nothing() {}

// The median time of one of repeat calls of body, in milliseconds; prepare runs untimed
// before each timing.
template <class Body, class Prepare = void (*)()>
double MedianMs(const Body& body, int repeat = 1, const Prepare& prepare = &Nothing) {
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeat; ++k) body();
    const auto end = std::chrono::steady_clock::now();
    if (i > 0) times.push_back(std::chrono::duration<double, std::milli>(end - start).count() / repeat);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Times calls of the function at position with args and prints the row; first: each
// timing is of a first call. False when a call failed.
bool TimeCall(const std::string& row, int bits, benchhost::FunctionPosition position, const benchhost::Arguments& args,
              int repeat, const char* unit, double scale, bool first = false) {
  benchhost::Outcome outcome = benchhost::Outcome::kNewPicture;
  bool failed = false;
  const double ms = MedianMs(
      [&] {
        outcome = benchhost::Execute(benchhost::TheModule().functions[position], args);
        failed = failed || outcome == benchhost::Outcome::kFailed;
      },
      repeat, [first] {
        if (first) benchhost::TheModule().Reload();
      });
  if (failed) {
    benchhost::PrintRow(row.c_str(), bits, 0, "-", "Execute failed");
  } else {
    benchhost::PrintRow(row.c_str(), bits, ms * scale, unit,
                        outcome == benchhost::Outcome::kPassedThrough ? "argument handed back" : "");
  }
  fflush(stdout);
  return !failed;
}

template <class Copy>
void TimeCopy(const char* row, int format, const Copy& copy) {
  const WORD bitCount = benchhost::kWholeBitCounts[format];
  benchhost::HostHandle& picture = benchhost::WholePicture(format);
  const size_t bytes = benchhost::WholePixelBytes(bitCount);
  const BYTE* pixels = static_cast<const BYTE*>(GlobalLock(picture.block)) + 40 + benchhost::WholeTableBytes(bitCount);
  bool ok = true;
  const double ms = MedianMs([&] { ok = copy(pixels, bytes) && ok; });
  GlobalUnlock(picture.block);
  benchhost::PrintRow(row, bitCount, ok ? ms : 0, ok ? "ms" : "-", ok ? "" : "allocation failed");
  fflush(stdout);
}

// The fixed cost per call, in microseconds, from batches of calls on a 2x2 picture.
bool TimeSmall(bool own) {
  constexpr int kBatch = 1000;
  benchhost::SmallCall call(own);
  return TimeCall(own ? benchhost::kSmallOwnRow : benchhost::kSmallHostRow, 24,
                  benchhost::kWholeCalls[benchhost::kOverheadCall].function, call.args, kBatch, "us", 1000);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
      runs = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: execute_timing [--runs N]\n");
      return 2;
    }
  }
  bool ok = true;
  for (int f = 0; f < benchhost::kWholeFormats; ++f) {
    std::vector<BYTE> warm(benchhost::WholePixelBytes(benchhost::kWholeBitCounts[f]));
    TimeCopy(benchhost::kWarmCopyRow, f, [&](const BYTE* pixels, size_t bytes) {
      memcpy(warm.data(), pixels, bytes);
      return warm[bytes / 2] == pixels[bytes / 2];
    });
    TimeCopy(benchhost::kFreshPagesRow, f, benchhost::CopyIntoFreshPages);
    TimeCopy(benchhost::kFreshCopyRow, f, benchhost::CopyIntoFreshGlobalBlock);
  }
  for (int f = 0; f < benchhost::kWholeFormats; ++f) {
    benchhost::HostHandle& picture = benchhost::WholePicture(f);
    for (const benchhost::WholeCall& call : benchhost::kWholeCalls) {
      benchhost::Arguments args(benchhost::HandleText(&picture));
      benchhost::AddArguments(call, args);
      const int bits = benchhost::kWholeBitCounts[f];
      ok = TimeCall(call.name, bits, call.function, args, 1, "ms", 1) && ok;
      ok = TimeCall(benchhost::FirstCallRow(call), bits, call.function, args, 1, "ms", 1, true) && ok;
    }
  }
  {
    const benchhost::RotationCore core;
    const int bits = benchhost::kWholeBitCounts[benchhost::kRotationFormat];
    bool rotated = true;
    const double rotate = MedianMs([&] { rotated = core.Rotate() && rotated; });
    benchhost::PrintRow(benchhost::kRotationCoreRow, bits, rotated ? rotate : 0, rotated ? "ms" : "-",
                        rotated ? "" : "no output");
    bool copied = true;
    const double copy = MedianMs([&] { copied = core.CopyOut() && copied; });
    benchhost::PrintRow(benchhost::kRotationCopyRow, bits, copied ? copy : 0, copied ? "ms" : "-",
                        copied ? "" : "allocation failed");
    fflush(stdout);
    ok = rotated && copied && ok;
  }
  ok = TimeSmall(false) && ok;
  ok = TimeSmall(true) && ok;
  return ok ? 0 : 1;
}

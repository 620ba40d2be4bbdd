// Execute end to end through the host ABI, as the report generator calls it: the module
// loaded with LoadLibraryA, a 4000x3000 picture in 8-, 24- and 32-bit formats handed in
// through a handle object of the host's making, the result fetched (GetHandle, lock) and
// released. Beside it one memcpy of the pixel array, into warm memory and into fresh
// pages (every call's copies go to new blocks, whose first touch costs a page fault per
// page). "small" is the fixed cost per call, on a 2x2 picture handed in through a handle
// object of the host's (whose table is checked) or of the module's own making.
//
// "overhead" runs BMPSmoothe with a name that selects no filter: the body does nothing
// but pack its result, so the time is what the module spends outside the function body
// (checking the handle object, copying the picture in, exporting it, the handle object
// and its text, the result record).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bench/host_module.h"
#include "include/tbx/abi.h"
#include "platform/win32.h"

namespace {

constexpr LONG kWidth = 4000;
constexpr LONG kHeight = 3000;
const WORD kBitCounts[] = {8, 24, 32};

using benchhost::HostHandle;
using benchhost::Narrow;
using benchhost::TheModule;
using benchhost::Wide;

DWORD StrideOf(WORD bitCount) { return ((kWidth * bitCount + 31) / 32) * 4; }

// A packed DIB of random pixels in a movable global block (8 bits with a 256-entry table).
HGLOBAL MakePacked(WORD bitCount) {
  const DWORD tableBytes = bitCount == 8 ? 1024 : 0;
  const DWORD imageBytes = StrideOf(bitCount) * kHeight;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 40 + tableBytes + imageBytes);
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  std::mt19937 random(bitCount);
  for (DWORD i = 0; i < 40 + tableBytes + imageBytes; i += 4) {
    const DWORD v = random();
    memcpy(p + i, &v, 4);
  }
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biSizeImage = imageBytes;
  memcpy(p, &h, 40);
  GlobalUnlock(block);
  return block;
}

HostHandle& Picture(int format) {
  static HostHandle* handles[3] = {};
  if (!handles[format]) handles[format] = new HostHandle(MakePacked(kBitCounts[format]));
  return *handles[format];
}

void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

enum Call { kMapToGray, kEmboss, kSmoothe, kOverhead };
const char* const kCallNames[] = {"BMPMapToGray", "BMPEmboss(45)", "BMPSmoothe", "overhead"};

void BM_Execute(benchmark::State& state) {
  const int format = int(state.range(0));
  const Call call = Call(state.range(1));
  state.SetLabel(std::string(kCallNames[call]) + ", " + std::to_string(kBitCounts[format]) + " bits");
  ITbXFunction* function = TheModule().functions[call == kMapToGray ? 1 : call == kEmboss ? 3 : 4];
  HostHandle& picture = Picture(format);
  char text[64];
  snprintf(text, sizeof text, "<0x%08x:0x%08llx>", unsigned(tbx::HandleTypePackedDib),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<ITbAutoReleaseHandle*>(&picture))));
  VARIANT args[4];
  for (VARIANT& a : args) VariantInit(&a);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = Wide(text);
  LONG count = 1;
  if (call == kEmboss) {
    args[1].vt = VT_R8;
    args[1].dblVal = 45;
    count = 2;
  } else if (call == kOverhead) {
    args[1].vt = VT_BSTR;
    args[1].bstrVal = Wide("none");
    count = 2;
  }
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    LONG type = 0, subtype = 0;
    if (function->Execute(&result, &type, &subtype, 0, count, args[0], args[1], args[2], args[3]) != S_OK) {
      state.SkipWithError("Execute failed");
      break;
    }
    const std::string out = Narrow(result.bstrVal);
    auto* object = reinterpret_cast<ITbAutoReleaseHandle*>(
        static_cast<uintptr_t>(strtoull(out.c_str() + out.find(':') + 1, nullptr, 16)));
    HGLOBAL block = static_cast<HGLOBAL>(object->GetHandle());
    benchmark::DoNotOptimize(GlobalLock(block));
    GlobalUnlock(block);
    object->Release();
    VariantClear(&result);
  }
  for (VARIANT& a : args) VariantClear(&a);
  SetRate(state);
}

// A handle object of the module's own making: the result of a first call.
std::string OwnHandleText(ITbXFunction* function, const std::string& text) {
  VARIANT result, args[4];
  VariantInit(&result);
  for (VARIANT& a : args) VariantInit(&a);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = Wide(text);
  LONG type = 0, subtype = 0;
  function->Execute(&result, &type, &subtype, 0, 1, args[0], args[1], args[2], args[3]);
  std::string out = Narrow(result.bstrVal);
  VariantClear(&result);
  VariantClear(&args[0]);
  return out;
}

void BM_ExecuteSmall(benchmark::State& state) {
  const bool own = state.range(0) != 0;
  state.SetLabel(own ? "overhead, module's handle object" : "overhead, host's handle object");
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 40 + 16);
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = 2;
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 24;
  memcpy(GlobalLock(block), &h, 40);
  GlobalUnlock(block);
  HostHandle picture(block);
  ITbXFunction* smoothe = TheModule().functions[4];
  char text[64];
  snprintf(text, sizeof text, "<0x%08x:0x%08llx>", unsigned(tbx::HandleTypePackedDib),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<ITbAutoReleaseHandle*>(&picture))));
  const std::string drawing = own ? OwnHandleText(smoothe, text) : std::string(text);
  VARIANT args[4];
  for (VARIANT& a : args) VariantInit(&a);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = Wide(drawing);
  args[1].vt = VT_BSTR;
  args[1].bstrVal = Wide("none");
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    LONG type = 0, subtype = 0;
    smoothe->Execute(&result, &type, &subtype, 0, 2, args[0], args[1], args[2], args[3]);
    const std::string out = Narrow(result.bstrVal);
    reinterpret_cast<ITbAutoReleaseHandle*>(static_cast<uintptr_t>(strtoull(out.c_str() + out.find(':') + 1, nullptr, 16)))
        ->Release();
    VariantClear(&result);
  }
  if (own) {
    reinterpret_cast<ITbAutoReleaseHandle*>(
        static_cast<uintptr_t>(strtoull(drawing.c_str() + drawing.find(':') + 1, nullptr, 16)))
        ->Release();
  }
  for (VARIANT& a : args) VariantClear(&a);
  GlobalFree(block);
}

void BM_Memcpy(benchmark::State& state) {
  const WORD bitCount = kBitCounts[state.range(0)];
  state.SetLabel(std::to_string(bitCount) + " bits");
  HostHandle& picture = Picture(int(state.range(0)));
  const size_t bytes = size_t(StrideOf(bitCount)) * kHeight;
  const BYTE* pixels = static_cast<const BYTE*>(GlobalLock(picture.block)) + 40 + (bitCount == 8 ? 1024 : 0);
  std::vector<BYTE> copy(bytes);
  for (auto _ : state) {
    memcpy(copy.data(), pixels, bytes);
    benchmark::ClobberMemory();
  }
  GlobalUnlock(picture.block);
  SetRate(state);
}

void BM_MemcpyFreshBlock(benchmark::State& state) {
  const WORD bitCount = kBitCounts[state.range(0)];
  state.SetLabel(std::to_string(bitCount) + " bits");
  HostHandle& picture = Picture(int(state.range(0)));
  const size_t bytes = size_t(StrideOf(bitCount)) * kHeight;
  const BYTE* pixels = static_cast<const BYTE*>(GlobalLock(picture.block)) + 40 + (bitCount == 8 ? 1024 : 0);
  // Pages straight from the system, as a new block of this size gets them.
  for (auto _ : state) {
    BYTE* copy = static_cast<BYTE*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    memcpy(copy, pixels, bytes);
    benchmark::DoNotOptimize(copy);
    VirtualFree(copy, 0, MEM_RELEASE);
  }
  GlobalUnlock(picture.block);
  SetRate(state);
}

void Formats(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < 3; ++f) b->Args({f});
}

void FormatsAndCalls(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < 3; ++f)
    for (int c = kMapToGray; c <= kOverhead; ++c) b->Args({f, c});
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFreshBlock)->Apply(Formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Execute)->Apply(FormatsAndCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecuteSmall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

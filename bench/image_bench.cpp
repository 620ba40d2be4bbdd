// The image library at picture scale: ApplyFilter with every filter, LoadPackedFromGlobal
// and ExportPackedToGlobal on a 4000x3000 picture in 8-, 16- (5-5-5 and 5-6-5), 24- and
// 32-bit formats, against one memcpy of the pixel array, and against the same memcpy
// into a freshly allocated block; the filters, the grey mapping and the relief (in place,
// and from the viewed block into a fresh result block) at the sse2 and at the avx2 level. Rates
// are in megapixels per second. "virtual" runs a filter through the generic walkers of
// the base class, one virtual kernel call per value, for comparison with the inlined
// walkers.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "image/colours.h"
#include "image/dib.h"
#include "image/emboss.h"
#include "image/filter.h"
#include "image/k33filters.h"
#include "platform/win32.h"
#include "support/simd_level.h"

namespace {

constexpr LONG kWidth = 4000;
constexpr LONG kHeight = 3000;

struct Format {
  const char* name;
  WORD bitCount;
  bool masks565;
};
const Format kFormats[] = {{"8", 8, false}, {"555", 16, false}, {"565", 16, true}, {"24", 24, false}, {"32", 32, false}};

// A packed DIB of random pixels in a movable global block.
HGLOBAL MakePacked(const Format& f) {
  const DWORD tableBytes = f.bitCount == 8 ? 1024 : f.masks565 ? 12 : 0;
  const DWORD stride = ((kWidth * f.bitCount + 31) / 32) * 4;
  const DWORD imageBytes = stride * kHeight;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 40 + tableBytes + imageBytes);
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biPlanes = 1;
  h.biBitCount = f.bitCount;
  h.biCompression = f.masks565 ? BI_BITFIELDS : BI_RGB;
  memcpy(p, &h, 40);
  if (f.masks565) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    memcpy(p + 40, masks, 12);
  }
  std::mt19937 rng(f.bitCount);
  for (DWORD i = 40; i < 40 + tableBytes + imageBytes; i += 4) {
    DWORD v = rng();
    memcpy(p + i, &v, 4);
  }
  if (f.masks565) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    memcpy(p + 40, masks, 12);
  }
  GlobalUnlock(block);
  return block;
}

// One picture per format for the whole run.
HGLOBAL Packed(int format) {
  static HGLOBAL blocks[5] = {};
  if (!blocks[format]) blocks[format] = MakePacked(kFormats[format]);
  return blocks[format];
}

void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Memcpy(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  std::vector<BYTE> copy((size_t)image.imageSize);
  for (auto _ : state) {
    memcpy(copy.data(), image.bits, copy.size());
    benchmark::ClobberMemory();
  }
  SetRate(state);
  state.SetLabel(kFormats[state.range(0)].name);
}

// The same copy into a block newly taken from the module heap, as every transfer must:
// what a fresh block costs in first-touch page faults shows here.
void BM_MemcpyFreshBlock(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  for (auto _ : state) {
    void* copy = ModuleAlloc((size_t)image.imageSize);
    memcpy(copy, image.bits, (size_t)image.imageSize);
    benchmark::DoNotOptimize(copy);
    ModuleFree(copy);
  }
  SetRate(state);
  state.SetLabel(kFormats[state.range(0)].name);
}

// Forwards the kernels to another filter but keeps the base walkers.
class VirtualWalkers : public KNeighbourhoodFilter {
 public:
  explicit VirtualWalkers(const KNeighbourhoodFilter& filter) : inner(filter) {}
  BYTE Kernel(const BYTE* p, LONG dx, LONG dy) const override { return inner.Kernel(p, dx, dy); }
  WORD Kernel555(const WORD* p, LONG dx, LONG dy) const override { return inner.Kernel555(p, dx, dy); }
  WORD Kernel565(const WORD* p, LONG dx, LONG dy) const override { return inner.Kernel565(p, dx, dy); }

 private:
  const KNeighbourhoodFilter& inner;
};

const char* const kFilterNames[12] = {"smooth",  "gauss",   "sharpen", "laplace", "emboss0", "emboss1",
                                      "emboss2", "emboss3", "emboss4", "emboss5", "emboss6", "emboss7"};

const KNeighbourhoodFilter& FilterAt(int i) { return i < 4 ? *SmoothingFilters[i] : *EmbossDirections[i - 4]; }

// At the SIMD level of the third argument (the start level where that is lower), so that
// the variants are timed side by side in one run.
void BM_ApplyFilter(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  const KNeighbourhoodFilter& filter = FilterAt((int)state.range(1));
  const SimdLevel level = SetSimdLevelForTests(SimdLevel(state.range(2)));
  for (auto _ : state) {
    if (!image.ApplyFilter(filter)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  SetSimdLevelForTests(StartSimdLevel());
  SetRate(state);
  state.SetLabel(std::string(kFormats[state.range(0)].name) + " " + kFilterNames[state.range(1)] + " " +
                 SimdLevelName(level));
}

void BM_ApplyFilterVirtual(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  const VirtualWalkers filter(FilterAt((int)state.range(1)));
  for (auto _ : state) {
    if (!image.ApplyFilter(filter)) state.SkipWithError("refused");
    benchmark::ClobberMemory();
  }
  SetRate(state);
  state.SetLabel(std::string(kFormats[state.range(0)].name) + " " + kFilterNames[state.range(1)] + " virtual");
}

// Runs a grey or emboss case at the level of range(1) (the label names the level in effect).
template <class Body>
void AtLevel(benchmark::State& state, Body body) {
  const SimdLevel level = SetSimdLevelForTests(SimdLevel(state.range(1)));
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  SetSimdLevelForTests(StartSimdLevel());
  SetRate(state);
  state.SetLabel(std::string(kFormats[state.range(0)].name) + " " + SimdLevelName(level));
}

// In place on the same picture each time: the grey rows take as long on grey pixels.
void BM_ConvertToGray(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  AtLevel(state, [&] {
    if (!ConvertToGray(image)) state.SkipWithError("refused");
  });
}

// Light from above, grey step and frame included.
void BM_EmbossPicture(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  AtLevel(state, [&] { EmbossPicture(image, 0); });
}

// The picture viewed in its block and moved into a fresh result block by the fused pass,
// which is then freed: the module's part of a whole call, against BM_MemcpyFreshBlock.
template <class Pass>
void IntoResultBlock(benchmark::State& state, Pass pass) {
  AtLevel(state, [&] {
    KImage image;
    if (!image.ViewPackedInGlobal(Packed((int)state.range(0))) || !pass(image)) state.SkipWithError("refused");
    GlobalFree(image.HandOverResultBlock());
  });
}

void BM_GreyIntoResultBlock(benchmark::State& state) { IntoResultBlock(state, CopyGreyIntoResultBlock); }

void BM_EmbossIntoResultBlock(benchmark::State& state) {
  IntoResultBlock(state, [](KImage& image) { return EmbossIntoResultBlock(image, 0); });
}

void BM_LoadPacked(benchmark::State& state) {
  HGLOBAL block = Packed((int)state.range(0));
  for (auto _ : state) {
    KImage image;
    if (!image.LoadPackedFromGlobal(block)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(image.bits);
  }
  SetRate(state);
  state.SetLabel(kFormats[state.range(0)].name);
}

void BM_ExportPacked(benchmark::State& state) {
  KImage image;
  image.LoadPackedFromGlobal(Packed((int)state.range(0)));
  for (auto _ : state) {
    HGLOBAL out = image.ExportPackedToGlobal();
    benchmark::DoNotOptimize(out);
    GlobalFree(out);
  }
  SetRate(state);
  state.SetLabel(kFormats[state.range(0)].name);
}

void Formats(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < 5; ++f) b->Arg(f);
}

// Each format and filter at sse2 and at avx2 (the label names the level in effect).
void FormatsAndFilters(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < 5; ++f) {
    for (int i = 0; i < 12; ++i) {
      for (int level : {SIMD_SSE2, SIMD_AVX2}) b->Args({f, i, level});
    }
  }
}

// The given formats at sse2 and at avx2.
void FormatsAtLevels(benchmark::internal::Benchmark* b, const std::vector<int>& formats) {
  for (int f : formats) {
    for (int level : {SIMD_SSE2, SIMD_AVX2}) b->Args({f, level});
  }
}
void GreyFormats(benchmark::internal::Benchmark* b) { FormatsAtLevels(b, {1, 2, 3, 4}); }
void EmbossFormats(benchmark::internal::Benchmark* b) { FormatsAtLevels(b, {0, 3, 4}); }

void FormatsAndOneFilter(benchmark::internal::Benchmark* b) {
  for (int f = 0; f < 5; ++f) b->Args({f, 0});
}

BENCHMARK(BM_Memcpy)->Apply(Formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFreshBlock)->Apply(Formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPacked)->Apply(Formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportPacked)->Apply(Formats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFilter)->Apply(FormatsAndFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFilterVirtual)->Apply(FormatsAndOneFilter)->Unit(benchmark::kMillisecond);
// Grey pixels of 5-5-5, 5-6-5, 24 and 32 bits; relief of 8-, 24- and 32-bit pictures.
BENCHMARK(BM_ConvertToGray)->Apply(GreyFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbossPicture)->Apply(EmbossFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyIntoResultBlock)->Apply(GreyFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbossIntoResultBlock)->Apply(EmbossFormats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

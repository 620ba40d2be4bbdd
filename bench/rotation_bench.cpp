// The rotation engine on a 4000 x 3000 picture: RotateImage at 30 and 90 degrees in 8-,
// 16-, 24- and 32-bit formats (output block, background fill and sampling), and the
// sampling alone, by the per-row runs of the engine and by the plain loops with one range
// test per pixel, which the runs replace (16.16 for 24 bits, single precision otherwise);
// beside them the yardstick of a whole call, a copy of the 24-bit output into a fresh
// global block. The runs are timed at the SSE2 and the AVX2 level side by side, the 24-bit
// ones at SSSE3 too, which has a quarter-turn kernel of its own (the label
// names the level in effect: the start level where that is lower). Rates are in output
// megapixels per second.
//
// BM_RotateCall times whole BMPRotate calls through the host interface on 24-bit pictures
// of 12 and 48 megapixels (4000 x 3000 and 8000 x 6000) in milliseconds per source
// megapixel: the cost per megapixel should not grow with the picture.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "bench/whole_calls.h"
#include "functions/rotation_engine.h"
#include "image/dib.h"
#include "platform/win32.h"
#include "support/simd_level.h"

namespace {

constexpr LONG kWidth = 4000;
constexpr LONG kHeight = 3000;

AffineMatrix Turn(float degrees) {
  AffineMatrix m;
  m.SetIdentity();
  m.Rotate(degrees, 0.0f, 0.0f);
  return m;
}

// A picture of random pixels (an 8-bit one with a full colour table), kept for the run.
KImage& Source(WORD bitCount) {
  static KImage* images[33] = {};
  if (!images[bitCount]) {
    struct {
      BITMAPINFOHEADER h;
      RGBQUAD table[256];
    } info = {};
    info.h.biSize = 40;
    info.h.biWidth = kWidth;
    info.h.biHeight = kHeight;
    info.h.biPlanes = 1;
    info.h.biBitCount = bitCount;
    std::mt19937 rng(bitCount);
    for (RGBQUAD& q : info.table) {
      const DWORD v = rng() & 0xFFFFFF;
      memcpy(&q, &v, 4);
    }
    const size_t bytes = (size_t)((kWidth * bitCount + 31) / 32 * 4) * kHeight;
    BYTE* pixels = static_cast<BYTE*>(ModuleAlloc(bytes));
    for (size_t i = 0; i < bytes; ++i) pixels[i] = (BYTE)rng();
    images[bitCount] = new KImage;
    images[bitCount]->Attach(&info, pixels, KDIB::HandOverBits);
  }
  return *images[bitCount];
}

void SetRate(benchmark::State& state, const KDIB& output) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(output.width) * output.height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs the kernels at a level for the lifetime of the object, and names it in the label.
struct AtLevel {
  AtLevel(benchmark::State& state, int64_t level) {
    state.SetLabel(SimdLevelName(SetSimdLevelForTests(SimdLevel(level))));
  }
  ~AtLevel() { SetSimdLevelForTests(StartSimdLevel()); }
};

// args: bit count, angle, SIMD level
void BM_RotateImage(benchmark::State& state) {
  KImage& source = Source((WORD)state.range(0));
  const AffineMatrix turn = Turn((float)state.range(1));
  const AtLevel level(state, state.range(2));
  KImage output;
  for (auto _ : state) {
    KImage result;
    RotateImage(source, turn, 0x00FFFFFF, result);
    benchmark::DoNotOptimize(result.bits);
    if (!result.bits) state.SkipWithError("no output");
  }
  RotateImage(source, turn, 0x00FFFFFF, output);
  SetRate(state, output);
}
BENCHMARK(BM_RotateImage)
    ->ArgNames({"bits", "degrees", "level"})
    ->ArgsProduct({{8, 16, 24, 32}, {30, 90}, {SIMD_SSE2, SIMD_AVX2}})
    ->Unit(benchmark::kMillisecond);

// Sampling into an output prepared once; args: angle, bit count.
struct Prepared {
  RotationFrame frame;
  ParallelogramMap map;
  std::vector<BYTE> pixels;
  KImage output;

  explicit Prepared(float degrees, WORD bitCount = 24) {
    const KImage& source = Source(bitCount);
    FrameOf(Turn(degrees), source.width, source.height, &frame);
    map.Build(frame.p0, frame.p1, frame.p2, source.width, source.height);
    KBitmapInfo info;
    MakeBitmapInfo(&info, frame.width, frame.height, bitCount, BI_RGB);
    pixels.assign((size_t)((frame.width * bitCount + 31) / 32 * 4) * frame.height, 0xFF);
    output.Attach(&info, pixels.data(), 0);
  }
};

// The single-precision sampling of 8-, 16- and 32-bit pictures: the engine's runs, and the
// per-pixel path with a range test per pixel, which they replace. args: bit count, angle,
// SIMD level (runs only).
void BM_SampleMapped(benchmark::State& state) {
  Prepared p((float)state.range(1), (WORD)state.range(0));
  const AtLevel level(state, state.range(2));
  for (auto _ : state) {
    SampleMapped(Source((WORD)state.range(0)), p.output, p.map);
    benchmark::ClobberMemory();
  }
  SetRate(state, p.output);
}
BENCHMARK(BM_SampleMapped)
    ->ArgNames({"bits", "degrees", "level"})
    ->ArgsProduct({{8, 16, 32}, {30, 90}, {SIMD_SSE2, SIMD_AVX2}})
    ->Unit(benchmark::kMillisecond);

void BM_SamplePerPixel(benchmark::State& state) {
  Prepared p((float)state.range(1), (WORD)state.range(0));
  for (auto _ : state) {
    SamplePerPixel(Source((WORD)state.range(0)), p.output, p.map);
    benchmark::ClobberMemory();
  }
  SetRate(state, p.output);
}
BENCHMARK(BM_SamplePerPixel)
    ->ArgNames({"bits", "degrees"})
    ->ArgsProduct({{8, 16, 32}, {30, 90}})
    ->Unit(benchmark::kMillisecond);

// args: angle, SIMD level
void BM_SampleRuns24(benchmark::State& state) {
  Prepared p((float)state.range(0));
  const AtLevel level(state, state.range(1));
  for (auto _ : state) {
    SampleFixed24(Source(24), p.output, p.map);
    benchmark::ClobberMemory();
  }
  SetRate(state, p.output);
}
BENCHMARK(BM_SampleRuns24)
    ->ArgNames({"degrees", "level"})
    ->ArgsProduct({{30, 90}, {SIMD_SSE2, SIMD_SSSE3, SIMD_AVX2}})
    ->Unit(benchmark::kMillisecond);

// The output's pixels copied into a new movable global block, locked, filled and freed as
// a call's result block is; arg: angle.
void BM_CopyOutputIntoFreshBlock24(benchmark::State& state) {
  Prepared p((float)state.range(0));
  for (auto _ : state) {
    if (!benchhost::CopyIntoFreshGlobalBlock(p.pixels.data(), p.pixels.size())) state.SkipWithError("no global memory");
  }
  SetRate(state, p.output);
}
BENCHMARK(BM_CopyOutputIntoFreshBlock24)->ArgName("degrees")->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond);

// The stepped loop: one range test per output pixel of the bounding box.
void SampleStepped24(const KDIB& source, KDIB& output, const ParallelogramMap& map) {
  const AffineMatrix& m = map.inverse;
  const int f11 = (int)(m.m11 * 65536.0f), f12 = (int)(m.m12 * 65536.0f), f21 = (int)(m.m21 * 65536.0f),
            f22 = (int)(m.m22 * 65536.0f), fdx = (int)(m.dx * 65536.0f), fdy = (int)(m.dy * 65536.0f);
  const LONG minX = map.minX > 0 ? map.minX : 0, maxX = map.maxX < output.width ? map.maxX : output.width;
  const LONG minY = map.minY > 0 ? map.minY : 0, maxY = map.maxY < output.height ? map.maxY : output.height;
  const int w = source.width << 16, h = source.height << 16;
  for (LONG y = minY; y < maxY; ++y) {
    int sx = f11 * minX + f21 * y + fdx, sy = f12 * minX + f22 * y + fdy;
    BYTE* to = output.origin + (ptrdiff_t)y * output.rowStep + 3 * (ptrdiff_t)minX;
    for (LONG x = minX; x < maxX; ++x) {
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
        const BYTE* from = source.origin + (ptrdiff_t)(sy >> 16) * source.rowStep + 3 * (ptrdiff_t)(sx >> 16);
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
      to += 3;
      sx += f11;
      sy += f12;
    }
  }
}

void BM_SampleStepped24(benchmark::State& state) {
  Prepared p((float)state.range(0));
  for (auto _ : state) {
    SampleStepped24(Source(24), p.output, p.map);
    benchmark::ClobberMemory();
  }
  SetRate(state, p.output);
}
BENCHMARK(BM_SampleStepped24)->ArgName("degrees")->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond);

// Whole BMPRotate calls, the picture handed in through a host's handle object and the
// result fetched and released; args: source megapixels (12 or 48), angle. The counter
// "ms/MP" is milliseconds per source megapixel.
void BM_RotateCall(benchmark::State& state) {
  const LONG scale = state.range(0) == 48 ? 2 : 1;
  const LONG width = kWidth * scale, height = kHeight * scale;
  benchhost::HostHandle picture(benchhost::MakePicture(width, height, 24, 24));
  benchhost::Arguments args(benchhost::HandleText(&picture));
  args.Number(double(state.range(1)));
  ITbXFunction* rotate = benchhost::TheModule().functions[benchhost::kRotate];
  for (auto _ : state) {
    if (benchhost::Execute(rotate, args) != benchhost::Outcome::kNewPicture) {
      state.SkipWithError("no new picture");
      break;
    }
  }
  GlobalFree(picture.block);
  state.counters["ms/MP"] = benchmark::Counter(double(width) * height * 1e-9,
                                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RotateCall)
    ->ArgNames({"MP", "degrees"})
    ->ArgsProduct({{12, 48}, {30, 90}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

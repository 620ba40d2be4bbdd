// BMPMask at picture scale: "Circle" and a 360-point "PolygonWinding" on a 4000x3000
// picture in 8-, 24- and 32-bit formats (the fill also at 1 and 4 bits). "evaluate" is the
// whole function body (the picture copied into its result block with the mask applied,
// the result packed and released); "mask" only the drawing of the mask into its DIB
// section; "fill" only FillWhereMaskIsZero in place with that mask, at each SIMD level.
// Beside them one memcpy of the pixel array. Rates are in megapixels per second.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "functions/drawing.h"
#include "functions/mask.h"
#include "functions/mask_shapes.h"
#include "image/dib.h"
#include "platform/win32.h"
#include "support/simd_level.h"

namespace {

constexpr LONG kWidth = 4000;
constexpr LONG kHeight = 3000;
const WORD kBitCounts[] = {8, 24, 32, 1, 4};  // the first three for every benchmark

struct Shape {
  const char* name;
  LONG argumentCount;
  double points;
};
const Shape kShapes[] = {{"Circle", 2, 0}, {"PolygonWinding", 3, 360}};

// A picture of random pixels (up to 8 bits with a full table).
KImage* MakePicture(WORD bitCount) {
  const DWORD tableBytes = bitCount <= 8 ? 4u << bitCount : 0;
  const DWORD imageBytes = ((kWidth * bitCount + 31) / 32) * 4 * kHeight;
  BYTE* header = static_cast<BYTE*>(ModuleAlloc(40 + tableBytes));
  BYTE* pixels = static_cast<BYTE*>(ModuleAlloc(imageBytes));
  std::mt19937 random(bitCount);
  for (DWORD i = 0; i < tableBytes; ++i) header[40 + i] = BYTE(random());
  for (DWORD i = 0; i < imageBytes; ++i) pixels[i] = BYTE(random());
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  memcpy(header, &h, 40);
  KImage* image = new KImage;
  image->Attach(header, pixels, KDIB::HandOverHeader | KDIB::HandOverBits);
  return image;
}

KImage& Picture(int format) {
  static KImage* pictures[sizeof kBitCounts / sizeof kBitCounts[0]] = {};
  if (!pictures[format]) pictures[format] = MakePicture(kBitCounts[format]);
  return *pictures[format];
}

// The picture as a host hands it in: a packed DIB in a movable global block, viewed
// there by each call.
HGLOBAL Block(int format) {
  static HGLOBAL blocks[sizeof kBitCounts / sizeof kBitCounts[0]] = {};
  if (!blocks[format]) blocks[format] = Picture(format).ExportPackedToGlobal();
  return blocks[format];
}

void SetRate(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

std::string Label(const Shape& shape, int format) {
  return std::string(shape.name) + ", " + std::to_string(kBitCounts[format]) + " bits";
}

void BM_Evaluate(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const int format = int(state.range(1));
  state.SetLabel(Label(shape, format));
  HGLOBAL block = Block(format);
  clsFctMask* function = new clsFctMask;
  VARIANT name, points, none;
  VariantInit(&name);
  VariantInit(&points);
  VariantInit(&none);
  name.vt = VT_BSTR;
  const std::vector<OLECHAR> wide(shape.name, shape.name + strlen(shape.name) + 1);
  name.bstrVal = SysAllocString(wide.data());
  points.vt = VT_R8;
  points.dblVal = shape.points;
  for (auto _ : state) {
    KImage picture;
    DrawingResult result;
    result.text = "picture";
    if (!picture.ViewPackedInGlobal(block) ||
        function->Evaluate(result, shape.argumentCount, picture, nullptr, name, points, none) != S_OK || !result.made) {
      state.SkipWithError("Evaluate failed");
      break;
    }
    result.made->Release();
  }
  VariantClear(&name);
  delete function;
  SetRate(state);
}

// The mask as BMPMask draws it: a 1-bit DIB section, its bits read where they were drawn.
void BM_Mask(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  state.SetLabel(shape.name);
  for (auto _ : state) {
    const MaskSection mask(kWidth, kHeight, shape.name, shape.argumentCount, shape.points, 0);
    if (!mask.Image()) {
      state.SkipWithError("no mask");
      break;
    }
  }
  SetRate(state);
}

// At the SIMD level of the third argument (the start level where that is lower), so that
// the scans of the mask's runs are timed side by side in one run.
void BM_Fill(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const int format = int(state.range(1));
  KImage& picture = Picture(format);
  const MaskSection mask(kWidth, kHeight, shape.name, shape.argumentCount, shape.points, 0);
  const SimdLevel level = SetSimdLevelForTests(SimdLevel(state.range(2)));
  state.SetLabel(Label(shape, format) + ", " + SimdLevelName(level));
  for (auto _ : state) {
    picture.FillWhereMaskIsZero(*mask.Image(), 0xFFFFFF);
    benchmark::ClobberMemory();
  }
  SetSimdLevelForTests(StartSimdLevel());
  SetRate(state);
}

void BM_Memcpy(benchmark::State& state) {
  const int format = int(state.range(0));
  state.SetLabel(std::to_string(kBitCounts[format]) + " bits");
  const KImage& picture = Picture(format);
  std::vector<BYTE> copy(size_t(picture.imageSize));
  for (auto _ : state) {
    memcpy(copy.data(), picture.bits, copy.size());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void ShapesAndFormats(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 2; ++s)
    for (int f = 0; f < 3; ++f) b->Args({s, f});
}

void ShapesFillFormatsAndLevels(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 2; ++s)
    for (int f = 0; f < 5; ++f)
      for (SimdLevel level : {SIMD_PLAIN, SIMD_SSE2, SIMD_AVX2}) b->Args({s, f, level});
}

}  // namespace

BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Apply(ShapesFillFormatsAndLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate)->Apply(ShapesAndFormats)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

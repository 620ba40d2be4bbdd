// BMPMask at picture scale: "Circle" and a 360-point "PolygonWinding" on a 4000x3000
// picture in 8-, 24- and 32-bit formats (the fill also at 1 and 4 bits). "evaluate" is the whole function body (mask
// drawn, fetched as a packed DIB, applied, result packed and released); "mask" only the
// drawing and fetching of the mask; "fill" only FillWhereMaskIsZero with that mask.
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
#include "support/dc.h"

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

// The mask of a shape as BMPMask draws and fetches it: a packed DIB on the module heap.
void* MakeMask(const Shape& shape) {
  clsWndDC screen(nullptr);
  clsCompatDC memory(screen);
  HBITMAP mask = CreateBitmap(kWidth, kHeight, 1, 1, nullptr);
  const RECT shapeRect = {0, 0, kWidth, kHeight};
  const RECT fillRect = {0, 0, kWidth + 1, kHeight + 1};
  memory.SelectBitmap(mask);
  memory.SelectBrush(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  memory.SelectPen(static_cast<HPEN>(GetStockObject(NULL_PEN)));
  FillRect(memory.Handle(), &fillRect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  FindMaskShape(shape.name)->draw(memory.Handle(), shapeRect, shape.argumentCount, shape.points, 0);
  memory.RestoreBrush();
  memory.RestorePen();
  memory.RestoreBitmap();
  void* packed = KDIB::PackedFromBitmap(nullptr, mask, 1, BI_RGB);
  DeleteObject(mask);
  return packed;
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
  KImage& picture = Picture(format);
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
    DrawingResult result;
    result.text = "picture";
    if (function->Evaluate(result, shape.argumentCount, picture, nullptr, name, points, none) != S_OK || !result.made) {
      state.SkipWithError("Evaluate failed");
      break;
    }
    result.made->Release();
  }
  VariantClear(&name);
  delete function;
  SetRate(state);
}

void BM_Mask(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  state.SetLabel(shape.name);
  for (auto _ : state) {
    void* packed = MakeMask(shape);
    if (!packed) {
      state.SkipWithError("no mask");
      break;
    }
    ModuleFree(packed);
  }
  SetRate(state);
}

void BM_Fill(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const int format = int(state.range(1));
  state.SetLabel(Label(shape, format));
  KImage& picture = Picture(format);
  BYTE* packed = static_cast<BYTE*>(MakeMask(shape));
  KImage mask;
  mask.Attach(packed, packed + 40 + 4 * KDIB::ColourCountOf(packed), 0);
  for (auto _ : state) {
    picture.FillWhereMaskIsZero(mask, 0xFFFFFF);
    benchmark::ClobberMemory();
  }
  ModuleFree(packed);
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

void ShapesAndFillFormats(benchmark::internal::Benchmark* b) {
  for (int s = 0; s < 2; ++s)
    for (int f = 0; f < 5; ++f) b->Args({s, f});
}

}  // namespace

BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Apply(ShapesAndFillFormats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evaluate)->Apply(ShapesAndFormats)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

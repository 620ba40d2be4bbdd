// Our operations on one picture file, for the side-by-side comparison of bench/peers:
//   bench_peer_ops PICTURE.bmp RUNS
// prints "operation median-milliseconds" lines. The picture operations work on a fresh
// copy of the picture each (the copy is not timed). "execute ..." lines are whole calls
// through the host ABI: the module loaded as the report generator loads it, the
// picture handed in through a handle object of the program's making, the result
// fetched and released; each call copies the picture in and the result out.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "bench/host_module.h"
#include "functions/mask.h"
#include "functions/rotation_engine.h"
#include "image/colours.h"
#include "image/dib.h"
#include "image/emboss.h"
#include "image/k33filters.h"
#include "maker/qxDW10/qxDW10.h"
#include "platform/win32.h"

namespace {

int runs = 9;

double MedianMs(const std::function<void()>& prepare, const std::function<void()>& operation) {
  std::vector<double> times;
  for (int i = 0; i <= runs; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    operation();
    auto end = std::chrono::steady_clock::now();
    if (i > 0) times.push_back(std::chrono::duration<double, std::milli>(end - start).count());  // first run warms up
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A packed DIB in a movable block, copied from a block of the drawing library.
HGLOBAL CopyBlock(HGLOBAL source) {
  SIZE_T size = GlobalSize(source);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  memcpy(GlobalLock(copy), GlobalLock(source), size);
  GlobalUnlock(copy);
  GlobalUnlock(source);
  return copy;
}

// The 24-bit picture as an 8-bit picture with a grey palette, for the 8-bit filters.
HGLOBAL GreyPalettePicture(const KImage& colour) {
  const LONG w = colour.width, h = colour.height;
  const DWORD stride = DWORD((w + 3) & ~3);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 40 + 1024 + stride * DWORD(h));
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 8;
  header.biSizeImage = stride * DWORD(h);
  memcpy(p, &header, 40);
  for (int i = 0; i < 256; ++i) {
    BYTE entry[4] = {BYTE(i), BYTE(i), BYTE(i), 0};
    memcpy(p + 40 + 4 * i, entry, 4);
  }
  BYTE* pixels = p + 40 + 1024;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = colour.bits + size_t(y) * size_t(colour.stride);
    for (LONG x = 0; x < w; ++x) pixels[size_t(y) * stride + size_t(x)] = BYTE((src[3 * x] * 29 + src[3 * x + 1] * 150 + src[3 * x + 2] * 77) >> 8);
  }
  GlobalUnlock(block);
  return block;
}

void Report(const char* name, double ms) { printf("%s %.3f\n", name, ms); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_peer_ops PICTURE.bmp [RUNS]\n");
    return 2;
  }
  if (argc > 2) runs = std::max(1, atoi(argv[2]));

  HANDLE job = DwgJobOpen();
  if (!DwgSetExtA(job, argv[1], 0x18)) {
    fprintf(stderr, "bench_peer_ops: cannot read '%s'\n", argv[1]);
    return 1;
  }
  HGLOBAL colourBlock = CopyBlock(DwgGetHandleToDIB(job));
  DwgJobClose(job);

  KImage colour;
  colour.LoadPackedFromGlobal(colourBlock);
  HGLOBAL greyBlock = GreyPalettePicture(colour);

  KImage picture;
  auto fresh = [&](HGLOBAL block) { return [&picture, block] { picture.LoadPackedFromGlobal(block); }; };

  // Physical yardsticks on the 24-bit picture: a copy of its pixel array into warm memory,
  // and one in-place pass over it that adds one to every byte.
  {
    std::vector<BYTE> copy(size_t(colour.imageSize));
    Report("yardstick memcpy", MedianMs(fresh(colourBlock), [&] { memcpy(copy.data(), picture.bits, copy.size()); }));
    Report("yardstick in-place pass", MedianMs(fresh(colourBlock), [&] {
             BYTE* p = picture.bits;
             const size_t n = size_t(picture.imageSize);
             for (size_t i = 0; i < n; ++i) p[i] = BYTE(p[i] + 1);
           }));
  }

  Report("grey", MedianMs(fresh(colourBlock), [&] { ConvertToGray(picture); }));

  static const char* const kNames[] = {"smooth", "gauss", "sharpen", "laplace"};
  for (int f = 0; f < 4; ++f) {
    char name[32];
    snprintf(name, sizeof name, "%s 8-bit", kNames[f]);
    Report(name, MedianMs(fresh(greyBlock), [&] { picture.ApplyFilter(*SmoothingFilters[f]); }));
    snprintf(name, sizeof name, "%s 24-bit", kNames[f]);
    Report(name, MedianMs(fresh(colourBlock), [&] { picture.ApplyFilter(*SmoothingFilters[f]); }));
  }

  // Light from above: the kernel of direction 0, grey step and frame included.
  Report("emboss 24-bit", MedianMs(fresh(colourBlock), [&] { EmbossPicture(picture, 0); }));

  for (float angle : {30.0f, 90.0f}) {
    KImage output;
    AffineMatrix transform;
    transform.SetIdentity();
    transform.Rotate(angle, 0, 0);
    char name[32];
    snprintf(name, sizeof name, "rotate %g", double(angle));
    Report(name, MedianMs(fresh(colourBlock), [&] { RotateImage(picture, transform, 0x00FFFFFF, output); }));
  }

  // BMPMask's body without the packaging.
  Report("mask circle", MedianMs(fresh(colourBlock), [&] { MaskPicture(picture, "Circle", 2, 0, 0); }));

  // Whole calls, each compared with the peer operation of the same name.
  benchhost::HostHandle handle(colourBlock);
  const std::string drawing = benchhost::HandleText(&handle);
  ITbXFunction* const* functions = benchhost::TheModule().functions;
  enum Extra { kNone, kNumber, kText };
  const struct Call {
    const char* name;
    benchhost::FunctionPosition function;
    Extra extra;
    double number;
    const char* text;
  } calls[] = {
      {"execute grey", benchhost::kMapToGray, kNone, 0, nullptr},
      {"execute smooth 24-bit", benchhost::kSmoothe, kNone, 0, nullptr},
      {"execute emboss 24-bit", benchhost::kEmboss, kNumber, 0, nullptr},
      {"execute rotate 30", benchhost::kRotate, kNumber, 30, nullptr},
      {"execute rotate 90", benchhost::kRotate, kNumber, 90, nullptr},
      {"execute mask circle", benchhost::kMask, kText, 0, "Circle"},
  };
  for (const Call& call : calls) {
    benchhost::Arguments args(drawing);
    if (call.extra == kNumber) args.Number(call.number);
    if (call.extra == kText) args.Text(call.text);
    bool ok = true;
    const double ms = MedianMs([] {}, [&] {
      ok = benchhost::Execute(functions[call.function], args) == benchhost::Outcome::kNewPicture && ok;
    });
    if (!ok) {
      fprintf(stderr, "bench_peer_ops: %s failed\n", call.name);
      return 1;
    }
    Report(call.name, ms);
  }

  GlobalFree(greyBlock);
  GlobalFree(colourBlock);
  return 0;
}

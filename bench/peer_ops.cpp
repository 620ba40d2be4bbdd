// Our operations on one picture file, for the side-by-side comparison of bench/peers:
//   bench_peer_ops PICTURE.bmp RUNS [DUMP-FOLDER]
// prints "level <TAB> operation <TAB> median-milliseconds" lines, each operation at the
// level module start chose ("best") and at the SSE2 level ("sse2"), back to back; the
// yardsticks, which have no variants, under the level "-". A first line "levels <TAB>
// best-name <TAB> sse2-name" names the two levels in effect. Every operation works on a
// fresh copy of its picture (the copy is not timed). The two levels must give the same
// bytes: the program checks that once per operation and fails when they differ. With a
// dump folder, each operation's result at the best level is written there once, as
// "<operation>.bmp", for bench/peers to compare with the peer's result.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/whole_calls.h"
#include "functions/mask.h"
#include "functions/rotation_engine.h"
#include "image/colours.h"
#include "image/dib.h"
#include "image/emboss.h"
#include "image/k33filters.h"
#include "maker/qxDW10/qxDW10.h"
#include "platform/win32.h"
#include "support/simd_level.h"

namespace {

int runs = 9;
// Set when an operation refuses its picture: its time would be that of doing nothing.
bool refused = false;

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

// The 24-bit picture in another format: a packed DIB with the given header fields and
// table, each pixel written by put(destination, blue, green, red).
template <class Put>
HGLOBAL Converted(const KImage& colour, WORD bitCount, DWORD compression, const void* table, DWORD tableBytes,
                  Put put) {
  const LONG w = colour.width, h = colour.height;
  const DWORD stride = benchhost::StrideOf(w, bitCount);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 40 + tableBytes + stride * DWORD(h));
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = compression;
  header.biSizeImage = stride * DWORD(h);
  memcpy(p, &header, 40);
  memcpy(p + 40, table, tableBytes);
  BYTE* pixels = p + 40 + tableBytes;
  const int bytes = bitCount / 8;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = colour.bits + size_t(y) * size_t(colour.stride);
    BYTE* dst = pixels + size_t(y) * stride;
    for (LONG x = 0; x < w; ++x) put(dst + bytes * x, src[3 * x], src[3 * x + 1], src[3 * x + 2]);
  }
  GlobalUnlock(block);
  return block;
}

// 8 bits with a grey table, the grey as bench/peers makes the peer's 8-bit input.
HGLOBAL GreyPalettePicture(const KImage& colour) {
  BYTE table[1024];
  for (int i = 0; i < 256; ++i) {
    const BYTE entry[4] = {BYTE(i), BYTE(i), BYTE(i), 0};
    memcpy(table + 4 * i, entry, 4);
  }
  return Converted(colour, 8, BI_RGB, table, sizeof table,
                   [](BYTE* d, BYTE b, BYTE g, BYTE r) { d[0] = BYTE((b * 29 + g * 150 + r * 77) >> 8); });
}

HGLOBAL Picture555(const KImage& colour) {
  return Converted(colour, 16, BI_RGB, nullptr, 0, [](BYTE* d, BYTE b, BYTE g, BYTE r) {
    const unsigned v = unsigned(r >> 3) << 10 | unsigned(g >> 3) << 5 | unsigned(b >> 3);
    d[0] = BYTE(v);
    d[1] = BYTE(v >> 8);
  });
}

HGLOBAL Picture565(const KImage& colour) {
  const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  return Converted(colour, 16, BI_BITFIELDS, masks, sizeof masks, [](BYTE* d, BYTE b, BYTE g, BYTE r) {
    const unsigned v = unsigned(r >> 3) << 11 | unsigned(g >> 2) << 5 | unsigned(b >> 3);
    d[0] = BYTE(v);
    d[1] = BYTE(v >> 8);
  });
}

// FNV-1a of the rows a picture shows, padding left out.
unsigned long long Digest(const KImage& image) {
  unsigned long long h = 14695981039346656037ull;
  const size_t rowBytes = size_t((image.width * image.bitCount + 7) / 8);
  for (LONG y = 0; y < image.height; ++y) {
    const BYTE* row = image.bits + size_t(y) * size_t(image.stride);
    for (size_t i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

void Report(const char* level, const std::string& name, double ms) { printf("%s\t%s\t%.3f\n", level, name.c_str(), ms); }

// One operation on a fresh copy of its picture; returns the picture it leaves its result in.
struct Operation {
  std::string name;
  HGLOBAL block;
  std::function<const KImage&(KImage&)> run;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_peer_ops PICTURE.bmp RUNS [DUMP-FOLDER]\n");
    return 2;
  }
  runs = std::max(1, atoi(argv[2]));
  const char* dumpFolder = argc > 3 ? argv[3] : nullptr;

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
  HGLOBAL block555 = Picture555(colour);
  HGLOBAL block565 = Picture565(colour);

  const SimdLevel best = StartSimdLevel();
  const SimdLevel sse2 = SetSimdLevelForTests(SIMD_SSE2);
  SetSimdLevelForTests(best);
  printf("levels\t%s\t%s\n", SimdLevelName(best), SimdLevelName(sse2));

  KImage picture;
  auto fresh = [&](HGLOBAL block) { return [&picture, block] { picture.LoadPackedFromGlobal(block); }; };

  // Physical yardsticks: a copy of each pixel array into warm memory, and one in-place
  // pass over the 24-bit one that adds one to every byte.
  for (const auto& yardstick : {std::make_pair("24-bit", colourBlock), std::make_pair("555", block555),
                                std::make_pair("565", block565)}) {
    KImage image;
    image.LoadPackedFromGlobal(yardstick.second);
    std::vector<BYTE> copy(size_t(image.imageSize));
    Report("-", std::string("memcpy ") + yardstick.first,
           MedianMs([] {}, [&] { memcpy(copy.data(), image.bits, copy.size()); }));
  }
  Report("-", "in-place pass", MedianMs(fresh(colourBlock), [&] {
           BYTE* p = picture.bits;
           const size_t n = size_t(picture.imageSize);
           for (size_t i = 0; i < n; ++i) p[i] = BYTE(p[i] + 1);
         }));

  std::vector<Operation> operations;
  auto inPlace = [](std::function<void(KImage&)> body) {
    return [body](KImage& p) -> const KImage& {
      body(p);
      return p;
    };
  };
  operations.push_back({"grey", colourBlock, inPlace([](KImage& p) { refused = !ConvertToGray(p) || refused; })});
  static const char* const kNames[] = {"smooth", "gauss", "sharpen", "laplace"};
  const std::pair<const char*, HGLOBAL> filterInputs[] = {
      {"8-bit", greyBlock}, {"24-bit", colourBlock}, {"555", block555}, {"565", block565}};
  for (int f = 0; f < 4; ++f) {
    for (const auto& input : filterInputs) {
      const KNeighbourhoodFilter* filter = SmoothingFilters[f];
      operations.push_back({std::string(kNames[f]) + " " + input.first, input.second,
                            inPlace([filter](KImage& p) { refused = !p.ApplyFilter(*filter) || refused; })});
    }
  }
  // Light from above: the kernel of direction 0, grey step and frame included.
  operations.push_back({"emboss 24-bit", colourBlock, inPlace([](KImage& p) { EmbossPicture(p, 0); })});
  KImage rotated;
  for (float angle : {30.0f, 90.0f}) {
    AffineMatrix transform;
    transform.SetIdentity();
    transform.Rotate(angle, 0, 0);
    char name[32];
    snprintf(name, sizeof name, "rotate %g", double(angle));
    operations.push_back({name, colourBlock, [transform, &rotated](KImage& p) -> const KImage& {
                            RotateImage(p, transform, 0x00FFFFFF, rotated);
                            refused = !rotated.bits || refused;
                            return rotated;
                          }});
  }
  // BMPMask's body without the packaging: the mask drawn, the picture filled where it is black.
  operations.push_back({"mask circle", colourBlock, inPlace([](KImage& p) {
                          const MaskSection mask(p.width, p.height, "Circle", 2, 0, 0);
                          if (mask.Image()) p.FillWhereMaskIsZero(*mask.Image(), 0xFFFFFF);
                        })});

  bool ok = true;
  for (const Operation& op : operations) {
    unsigned long long digests[2] = {};
    for (int i = 0; i < 2; ++i) {
      SetSimdLevelForTests(i == 0 ? best : sse2);
      picture.LoadPackedFromGlobal(op.block);
      const KImage& result = op.run(picture);
      digests[i] = Digest(result);
      if (i == 0 && dumpFolder) {
        HGLOBAL packed = result.ExportPackedToGlobal();
        const std::string path = std::string(dumpFolder) + "/" + op.name + ".bmp";
        if (!packed || !benchhost::WritePackedAsBmp(packed, path.c_str())) {
          fprintf(stderr, "bench_peer_ops: cannot write %s\n", path.c_str());
          ok = false;
        }
        GlobalFree(packed);
      }
      Report(i == 0 ? "best" : "sse2", op.name, MedianMs(fresh(op.block), [&] { op.run(picture); }));
      fflush(stdout);
    }
    if (refused) {
      fprintf(stderr, "bench_peer_ops: %s refused its picture\n", op.name.c_str());
      ok = false;
      refused = false;
    }
    if (digests[0] != digests[1]) {
      fprintf(stderr, "bench_peer_ops: %s gives other bytes at %s than at %s\n", op.name.c_str(),
              SimdLevelName(best), SimdLevelName(sse2));
      ok = false;
    }
  }
  SetSimdLevelForTests(best);

  GlobalFree(block565);
  GlobalFree(block555);
  GlobalFree(greyBlock);
  GlobalFree(colourBlock);
  return ok ? 0 : 1;
}

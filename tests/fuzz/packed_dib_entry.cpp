// Fuzz entry: a packed DIB from outside, as the drawing library or a handle object hands
// it over, through the image library: load from global memory, export, the picture
// viewed in the block and handed over from its result block, every 3x3 filter, pixel
// access. The input is the packed DIB itself (a BMP file without its
// 14-byte file header).
#include <string.h>

#include <vector>

#include "image/dib.h"
#include "image/k33filters.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_util.h"

namespace fuzz {
namespace {

typedef std::vector<uint8_t> Bytes;

HGLOBAL ToGlobal(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  if (size > 0) {
    void* p = GlobalLock(block);
    if (!p) {
      GlobalFree(block);
      return nullptr;
    }
    memcpy(p, data, size);
    GlobalUnlock(block);
  }
  return block;
}

Bytes Contents(HGLOBAL block) {
  const SIZE_T size = GlobalSize(block);
  if (size == 0) return Bytes();
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(block));
  if (!p) return Bytes();
  Bytes copy(p, p + size);
  GlobalUnlock(block);
  return copy;
}

Bytes PixelArray(const KDIB& image) {
  return image.bits && image.imageSize > 0 ? Bytes(image.bits, image.bits + image.imageSize) : Bytes();
}

// True for byte i of the pixel array when it belongs to a pixel (not to row padding or
// to bytes past the last row).
class PixelBytes {
 public:
  explicit PixelBytes(const KDIB& image) {
    const long long rowUsed = ((long long)image.width * image.bitCount + 7) / 8;
    used = image.stride > 0 && rowUsed <= image.stride ? rowUsed : 0;
    stride = image.stride;
    end = (long long)image.stride * image.height;
  }
  bool operator()(long long i) const { return stride > 0 && i < end && i % stride < used; }

 private:
  long long used = 0;
  long long stride = 0;
  long long end = 0;
};

DWORD ValueMask(LONG bitCount) { return bitCount >= 32 ? 0xFFFFFFFF : (DWORD(1) << bitCount) - 1; }

// The export of a freshly loaded image is the block's packed DIB as it stands after the
// load: header block, then the pixel array.
void CheckExport(const KImage& image, const Bytes& block, Checks& checks) {
  HGLOBAL out = image.ExportPackedToGlobal();
  if (!out) {
    checks.Fail("export of a loaded picture gave no block");
    return;
  }
  const Bytes exported = Contents(out);
  GlobalFree(out);
  const size_t headerBytes = KDIB::HeaderBlockSize(image.header);
  const size_t expected = headerBytes + (size_t)image.imageSize;
  if (exported.size() != expected || expected > block.size() ||
      memcmp(exported.data(), block.data(), expected) != 0) {
    checks.Fail("export differs from the block it was loaded from (%lu bytes exported, %lu expected)",
                (unsigned long)exported.size(), (unsigned long)expected);
  }
}

// The picture viewed in the block instead of copied: accepted exactly when the load
// accepts it, and moved into its result block, completed and handed over it gives the
// bytes the copy exports; the block is let go of with the picture.
void CheckResultBlock(HGLOBAL block, Checks& checks) {
  {
    KImage copied, viewed;
    const bool loaded = copied.LoadPackedFromGlobal(block);
    if (viewed.ViewPackedInGlobal(block) != loaded) {
      checks.Fail("viewing the block and loading it decide differently (load %d)", (int)loaded);
      return;
    }
    if (loaded && viewed.CopyIntoResultBlock() && copied.CompleteColourTable() && viewed.CompleteColourTable()) {
      HGLOBAL exported = copied.ExportPackedToGlobal();
      HGLOBAL handed = viewed.HandOverResultBlock();
      if (!exported || !handed) checks.Fail("no block from the export or the result block");
      else if (Contents(handed) != Contents(exported)) checks.Fail("the result block differs from the export");
      if (exported) GlobalFree(exported);
      if (handed) GlobalFree(handed);
    }
  }
  if (GlobalFlags(block) & GMEM_LOCKCOUNT) checks.Fail("the block stays locked after the picture went");
}

// One filter on a fresh load: refused means untouched; done means border rows, border
// pixels, the fourth byte of 32-bit pixels and everything outside the rows unchanged.
void CheckFilter(HGLOBAL block, const KNeighbourhoodFilter& filter, const char* name, Checks& checks) {
  KImage image;
  if (!image.LoadPackedFromGlobal(block)) {
    checks.Fail("%s: a block that loaded once does not load again", name);
    return;
  }
  const Bytes before = PixelArray(image);
  const bool done = image.ApplyFilter(filter);
  const Bytes after = PixelArray(image);
  if (after.size() != before.size()) {
    checks.Fail("%s: the pixel array changed its size", name);
    return;
  }
  if (!done) {
    if (after != before) checks.Fail("%s: a refused filter changed the picture", name);
    return;
  }
  const DibFormatTraits& traits = TraitsOf(image.format);
  if (image.height > 2 && (traits.walker == WALK_NONE || !image.RowsInBounds())) {
    checks.Fail("%s: filtered a picture of format %d that has no row walker or rows out of bounds", name,
                (int)image.format);
    return;
  }
  const long long stride = image.stride;
  const long long pixel = traits.bitsPerPixel / 8;
  const PixelBytes inPixel(image);
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    const long long row = stride > 0 ? (long long)i / stride : 0;
    const long long column = stride > 0 ? (long long)i % stride : 0;
    const bool borderRow = row < filter.border || row >= image.height - filter.border;
    const bool borderPixel = pixel > 0 && (column / pixel < filter.border ||
                                           column / pixel >= image.width - filter.border);
    const bool fourthByte = pixel == 4 && column % 4 == 3;
    if (!inPixel((long long)i) || borderRow || borderPixel || fourthByte) {
      checks.Fail("%s: byte %lu (row %lld, column %lld) of a %ld x %ld picture at %ld bits changed", name,
                  (unsigned long)i, row, column, (long)image.width, (long)image.height, (long)image.bitCount);
      return;
    }
  }
}

// Pixel access: reads stay within the value range, writes read back and touch nothing
// but their pixel; outside the picture or without pixel access nothing is read or written.
void CheckPixels(HGLOBAL block, Checks& checks) {
  KImage image;
  if (!image.LoadPackedFromGlobal(block)) return;
  const bool access = TraitsOf(image.format).pixelAccess && image.RowsInBounds();
  const Bytes before = PixelArray(image);
  const DWORD mask = ValueMask(image.bitCount);

  const LONG outside[][2] = {{-1, 0},
                             {0, -1},
                             {image.width, 0},
                             {0, image.height},
                             {(LONG)0x80000000, (LONG)0x80000000},
                             {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const auto& at : outside) {
    if (image.PixelAt(at[0], at[1]) != 0xFFFFFFFF) checks.Fail("PixelAt(%ld, %ld) outside the picture", (long)at[0], (long)at[1]);
    if (image.SetPixelAt(at[0], at[1], 0x12345678)) checks.Fail("SetPixelAt(%ld, %ld) outside the picture", (long)at[0], (long)at[1]);
  }

  // At most a few thousand positions, spread over the picture.
  const long long count = (long long)image.width * image.height;
  const long long step = count <= 4096 ? 1 : count / 4096 + 1;
  DWORD value = 0x9E3779B9;
  for (long long i = 0; i < count && !checks.Failed(); i += step) {
    const LONG x = (LONG)(i % image.width), y = (LONG)(i / image.width);
    const DWORD read = image.PixelAt(x, y);
    if (!access) {
      if (read != 0xFFFFFFFF) checks.Fail("PixelAt(%ld, %ld) read a format without pixel access", (long)x, (long)y);
      if (image.SetPixelAt(x, y, value)) checks.Fail("SetPixelAt(%ld, %ld) wrote a format without pixel access", (long)x, (long)y);
      continue;
    }
    if (read != 0xFFFFFFFF && (read & ~mask) != 0) checks.Fail("PixelAt(%ld, %ld) = 0x%lx has more than %ld bits", (long)x, (long)y, (unsigned long)read, (long)image.bitCount);
    const DWORD left = x > 0 ? image.PixelAt(x - 1, y) : 0;
    const DWORD right = x + 1 < image.width ? image.PixelAt(x + 1, y) : 0;
    value = value * 1103515245 + 12345;
    if (!image.SetPixelAt(x, y, value)) {
      checks.Fail("SetPixelAt(%ld, %ld) refused inside the picture", (long)x, (long)y);
    } else if (image.PixelAt(x, y) != (value & mask)) {
      checks.Fail("PixelAt(%ld, %ld) does not read back what SetPixelAt wrote", (long)x, (long)y);
    } else if ((x > 0 && image.PixelAt(x - 1, y) != left) || (x + 1 < image.width && image.PixelAt(x + 1, y) != right)) {
      checks.Fail("SetPixelAt(%ld, %ld) changed a neighbour", (long)x, (long)y);
    }
  }
  const Bytes after = PixelArray(image);
  const PixelBytes inPixel(image);
  for (size_t i = 0; i < after.size() && !checks.Failed(); ++i) {
    if (after[i] != before[i] && (!access || !inPixel((long long)i))) {
      checks.Fail("pixel writes changed byte %lu outside the pixels", (unsigned long)i);
    }
  }
}

}  // namespace

std::string PackedDib(const uint8_t* data, size_t size) {
  Checks checks;
  HeapBalance balance(checks);
  HGLOBAL block = ToGlobal(data, size);
  if (!block) return std::string();
  {
    KImage image;
    const bool loaded = image.LoadPackedFromGlobal(block);
    const Bytes after = Contents(block);
    const Bytes input(data, data + size);
    if (!loaded) {
      if (image.bits) checks.Fail("a refused block left a pixel array in the picture");
      if (after != input) checks.Fail("a refused block was changed");
    } else {
      // Only an image-size field of 0 in an info header may have been filled in.
      Bytes expected = input;
      static const uint8_t kZero[4] = {0, 0, 0, 0};
      if (size >= 24 && !(data[0] == 12 && data[1] == 0 && data[2] == 0 && data[3] == 0) &&
          memcmp(&data[20], kZero, 4) == 0) {
        memcpy(&expected[20], &after[20], 4);
      }
      if (after != expected) checks.Fail("loading changed the block beyond its image-size field");
      CheckExport(image, after, checks);
    }
    CheckResultBlock(block, checks);
    if (loaded && !checks.Failed()) {
      static const char* const kSmoothingNames[] = {"smooth", "gauss", "sharpen", "laplace"};
      for (int i = 0; i < 4 && !checks.Failed(); ++i) CheckFilter(block, *SmoothingFilters[i], kSmoothingNames[i], checks);
      static const char* const kEmbossNames[] = {"emboss 0", "emboss 45", "emboss 90", "emboss 135",
                                                 "emboss 180", "emboss 225", "emboss 270", "emboss 315"};
      for (int i = 0; i < 8 && !checks.Failed(); ++i) CheckFilter(block, *EmbossDirections[i], kEmbossNames[i], checks);
      if (!checks.Failed()) CheckPixels(block, checks);
    }
  }
  GlobalFree(block);
  balance.Check();
  return checks.Result();
}

}  // namespace fuzz

// Fuzz entry: a picture file as a drawing reference names it. The input is written to
// a file of this process and handed to a drawing job (DwgSetExtA, DwgGetHandleToDIB),
// exactly as a function's Execute does; the DIB the job delivers then goes through the
// image library like any packed DIB from outside.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "image/dib.h"
#include "maker/qxDW10/qxDW10.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_util.h"

namespace fuzz {
namespace {

// Pictures larger than this are loaded and exported, but not filtered pixel by pixel:
// a few bytes of PNG can describe a quarter of a gigabyte of pixels.
const SIZE_T kFullCheckBytes = SIZE_T(4) << 20;

std::string TempPath() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = ".";
  char name[64];
  snprintf(name, sizeof name, "tbx-fuzz-%lu.bmp", (unsigned long)GetCurrentProcessId());
  return (folder / name).string();
}

// The input file of this process, removed when the process ends.
struct InputFile {
  std::string path = TempPath();
  ~InputFile() { remove(path.c_str()); }
};

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = size == 0 || fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

}  // namespace

std::string BmpFile(const uint8_t* data, size_t size) {
  static const InputFile file;
  const std::string& path = file.path;
  if (!WriteFile(path, data, size)) return "cannot write the input file " + path;

  Checks checks;
  HeapBalance balance(checks);
  HANDLE job = DwgJobOpen();
  if (!job) return "no drawing job";
  const BOOL made = DwgSetExtA(job, path.c_str(), 0x18);
  HGLOBAL dib = DwgGetHandleToDIB(job);
  std::string result;
  if (made != (dib != nullptr)) {
    checks.Fail("DwgSetExtA said %d, DwgGetHandleToDIB gave %s", (int)made, dib ? "a DIB" : "none");
  } else if (dib) {
    {
      KImage image;
      if (!image.LoadPackedFromGlobal(dib)) checks.Fail("the image library refuses a DIB the drawing library made");
    }
    if (!checks.Failed() && GlobalSize(dib) <= kFullCheckBytes) {
      const SIZE_T bytes = GlobalSize(dib);
      const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(dib));
      if (p) {
        std::string copy(reinterpret_cast<const char*>(p), bytes);
        GlobalUnlock(dib);
        std::string packed = PackedDib(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
        if (!packed.empty()) checks.Fail("the drawing library's DIB: %s", packed.c_str());
      }
    }
  }
  DwgJobClose(job);
  balance.Check();
  return checks.Result();
}

}  // namespace fuzz

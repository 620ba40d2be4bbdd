// The whole calls that execute_bench (Linux, Google Benchmark) and execute_timing (the
// Windows build under Wine, medians) time, and the pictures they hand in: one list, so
// that the two tables line up row for row.
//
// Both print their figures as the lines scripts/bench-win puts into one table:
//   row <TAB> bits <TAB> median <TAB> unit <TAB> note
#pragma once
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

#include "bench/host_module.h"
#include "functions/rotation_engine.h"
#include "image/dib.h"

namespace benchhost {

constexpr LONG kWholeWidth = 4000;
constexpr LONG kWholeHeight = 3000;
const WORD kWholeBitCounts[] = {8, 24, 32};
constexpr int kWholeFormats = 3;

// One call's arguments after the picture: none, a number or a text.
struct WholeCall {
  const char* name;  // as the tables show it
  FunctionPosition function;
  enum Extra { kNone, kNumber, kText } extra;
  double number;
  const char* text;
};

// "overhead" runs BMPSmoothe with a name that selects no filter: the body does nothing but
// pack its result, so the time is what the module spends outside the function body
// (checking the handle object, copying the picture in, exporting it, the handle object and
// its text, the result record).
const WholeCall kWholeCalls[] = {
    {"BMPMapToGray", kMapToGray, WholeCall::kNone, 0, nullptr},
    {"BMPSmoothe", kSmoothe, WholeCall::kNone, 0, nullptr},
    {"BMPEmboss 45", kEmboss, WholeCall::kNumber, 45, nullptr},
    {"BMPRotate 30", kRotate, WholeCall::kNumber, 30, nullptr},
    {"BMPRotate 90", kRotate, WholeCall::kNumber, 90, nullptr},
    {"BMPMask \"Circle\"", kMask, WholeCall::kText, 0, "Circle"},
    {"overhead (BMPSmoothe \"none\")", kSmoothe, WholeCall::kText, 0, "none"},
};
constexpr int kWholeCallCount = int(sizeof kWholeCalls / sizeof kWholeCalls[0]);
// The call that the fixed cost runs on a 2x2 picture.
constexpr int kOverheadCall = kWholeCallCount - 1;

// The row of a call timed as the first call of a process (nothing kept from earlier
// calls); the call's own name is its row in the steady state of a report.
inline std::string FirstCallRow(const WholeCall& call) { return std::string(call.name) + ", first call"; }

inline void AddArguments(const WholeCall& call, Arguments& args) {
  if (call.extra == WholeCall::kNumber) args.Number(call.number);
  if (call.extra == WholeCall::kText) args.Text(call.text);
}

inline DWORD StrideOf(LONG width, WORD bitCount) { return DWORD((width * bitCount + 31) / 32) * 4; }
inline DWORD WholeTableBytes(WORD bitCount) { return bitCount == 8 ? 1024 : 0; }
inline size_t WholePixelBytes(WORD bitCount) { return size_t(StrideOf(kWholeWidth, bitCount)) * kWholeHeight; }

// A packed DIB of width x height in a movable global block, its header, table (8 bits: 256
// entries) and pixels random from a seed.
inline HGLOBAL MakePicture(LONG width, LONG height, WORD bitCount, unsigned seed) {
  const DWORD tableBytes = WholeTableBytes(bitCount);
  const DWORD imageBytes = StrideOf(width, bitCount) * DWORD(height);
  const DWORD total = 40 + tableBytes + imageBytes;  // a multiple of 4
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, total);
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  std::mt19937 random(seed);
  for (DWORD i = 0; i < total; i += 4) {
    const DWORD v = random();
    memcpy(p + i, &v, 4);
  }
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biSizeImage = imageBytes;
  memcpy(p, &h, 40);
  GlobalUnlock(block);
  return block;
}

// The 4000x3000 picture of a format, made on first use and kept for the run.
inline HostHandle& WholePicture(int format) {
  static HostHandle* handles[kWholeFormats] = {};
  if (!handles[format]) {
    const WORD bitCount = kWholeBitCounts[format];
    handles[format] = new HostHandle(MakePicture(kWholeWidth, kWholeHeight, bitCount, bitCount));
  }
  return *handles[format];
}

// The handle object of the module's own making that a first call on text gives; the
// caller releases it with ReleaseHandleText.
inline std::string OwnHandleText(const std::string& text) {
  const WholeCall& call = kWholeCalls[kOverheadCall];
  Arguments args(text);
  AddArguments(call, args);
  VARIANT result;
  VariantInit(&result);
  LONG type = 0, subtype = 0;
  TheModule().functions[call.function]->Execute(&result, &type, &subtype, 0, args.count, args.records[0],
                                                args.records[1], args.records[2], args.records[3]);
  std::string out = Narrow(result.bstrVal);
  VariantClear(&result);
  return out;
}

inline void ReleaseHandleText(const std::string& text) {
  if (ITbAutoReleaseHandle* object = HandleObjectOf(text)) object->Release();
}

// The call of the fixed cost: the overhead call on a 2x2 24-bit picture, handed in through
// a handle object of the host's making or (own) of the module's, the result of a first call.
struct SmallCall {
  explicit SmallCall(bool own)
      : block(MakePicture(2, 2, 24, 2)),
        picture(block),
        own(own),
        drawing(own ? OwnHandleText(HandleText(&picture)) : HandleText(&picture)),
        args(drawing),
        function(TheModule().functions[kWholeCalls[kOverheadCall].function]) {
    AddArguments(kWholeCalls[kOverheadCall], args);
  }
  ~SmallCall() {
    if (own) ReleaseHandleText(drawing);
    GlobalFree(block);
  }
  SmallCall(const SmallCall&) = delete;
  SmallCall& operator=(const SmallCall&) = delete;
  HGLOBAL block;
  HostHandle picture;
  bool own;
  std::string drawing;
  Arguments args;
  ITbXFunction* function;
};

// The yardsticks beside the calls, and the fixed cost of a call.
constexpr const char* kWarmCopyRow = "memcpy of the pixels into warm memory";
constexpr const char* kFreshCopyRow = "memcpy of the pixels into a fresh GlobalAlloc block";
constexpr const char* kFreshPagesRow = "memcpy of the pixels into fresh pages (VirtualAlloc)";
constexpr const char* kSmallHostRow = "fixed cost, 2 x 2, host's handle object";
constexpr const char* kSmallOwnRow = "fixed cost, 2 x 2, module's handle object";

// Pages straight from the system, as a new block of this size gets them.
inline bool CopyIntoFreshPages(const BYTE* pixels, size_t bytes) {
  BYTE* copy = static_cast<BYTE*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (copy) memcpy(copy, pixels, bytes);
  return copy && VirtualFree(copy, 0, MEM_RELEASE);
}

// A movable block allocated, locked, filled and freed, as a call's result block is.
inline bool CopyIntoFreshGlobalBlock(const BYTE* pixels, size_t bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  BYTE* copy = static_cast<BYTE*>(GlobalLock(block));
  if (copy) memcpy(copy, pixels, bytes);
  GlobalUnlock(block);
  GlobalFree(block);
  return copy != nullptr;
}

// BMPRotate 30 without the call: RotateImage of the 24-bit picture into an output image,
// and the copy of that output's pixels into a fresh GlobalAlloc block, the least a whole
// call must add to it to hand the picture out.
constexpr const char* kRotationCoreRow = "rotation core, 30 degrees (RotateImage)";
constexpr const char* kRotationCopyRow = "memcpy of the rotated pixels into a fresh GlobalAlloc block";
constexpr int kRotationFormat = 1;  // 24 bits
struct RotationCore {
  RotationCore() {
    source.LoadPackedFromGlobal(WholePicture(kRotationFormat).block);
    transform.SetIdentity();
    transform.Rotate(30.0f, 0.0f, 0.0f);
    RotateImage(source, transform, 0x00FFFFFF, output);
  }
  // Into an output of its own, gone afterwards, as in a call.
  bool Rotate() const {
    KImage turned;
    RotateImage(source, transform, 0x00FFFFFF, turned);
    return turned.bits != nullptr;
  }
  bool CopyOut() const { return output.bits && CopyIntoFreshGlobalBlock(output.bits, size_t(output.imageSize)); }
  KImage source;
  AffineMatrix transform;
  KImage output;  // the turned picture whose pixels CopyOut copies
};

// Writes a packed DIB as a picture file: the 14-byte file header, then the block.
inline bool WritePackedAsBmp(HGLOBAL packed, const char* path) {
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(packed));
  if (!p) return false;
  BITMAPINFOHEADER h;
  memcpy(&h, p, sizeof h);
  const DWORD colours = h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? 1u << h.biBitCount : 0;
  const DWORD offset = 14 + h.biSize + 4 * colours + (h.biCompression == BI_BITFIELDS ? 12 : 0);
  const DWORD size = DWORD(GlobalSize(packed));
  BYTE file[14] = {'B', 'M'};
  const DWORD fileSize = 14 + size;
  memcpy(file + 2, &fileSize, 4);
  memcpy(file + 10, &offset, 4);
  FILE* out = fopen(path, "wb");
  bool ok = out && fwrite(file, 1, sizeof file, out) == sizeof file && fwrite(p, 1, size, out) == size;
  if (out) ok = fclose(out) == 0 && ok;
  GlobalUnlock(packed);
  return ok;
}

inline void PrintRow(const char* row, int bits, double median, const char* unit, const char* note) {
  printf("%s\t%d\t%.3f\t%s\t%s\n", row, bits, median, unit, note);
}

}  // namespace benchhost

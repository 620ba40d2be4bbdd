// Fuzz entry: a packed DIB from outside handed to the five functions through a handle
// object of the host's making (as a packed DIB, or converted to a GDI bitmap first),
// with fuzzed further arguments (names, angles, point counts and turns, NaN, infinities
// and huge values among them), fuzzed argument counts and record tags; the result is
// then nested into a second function. The input: a byte with the number of bytes of
// choices, the choices, then the packed DIB.
//
// Checked: every call succeeds with a drawing result; a picture the image library
// refuses comes back as the very text passed in; any other result names a new handle
// object of the module whose packed DIB the image library loads and exports unchanged;
// the host's objects and the nested result are neither called beyond GetHandle nor
// changed; at the end no handle object is alive and the module heap is as it was.
#include <string.h>

#include <string>
#include <vector>

#include "image/dib.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/module_calls.h"

namespace fuzz {
namespace {

typedef std::vector<uint8_t> Bytes;

const char* const kNames[] = {"Circle",  "Ellipse",  "Oval",    "RoundRect", "Polygon", "PolygonWinding",
                              "PolygonFit", "PolygonWindingFit", "standard", "laplace", "gauss", "sharpen",
                              "",        "CIRCLE",   "polygonwindingfit", "Circl", "Circles", "\x82\xa0"};

const VARTYPE kTags[] = {VT_EMPTY, VT_NULL, VT_I4, VT_R8, VT_BSTR, VT_UNKNOWN, VT_BSTR | VT_BYREF, 0x7FFF};

Bytes Contents(HGLOBAL block) {
  const SIZE_T size = block ? GlobalSize(block) : 0;
  const uint8_t* p = size ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
  Bytes copy;
  if (p) {
    copy.assign(p, p + size);
    GlobalUnlock(block);
  }
  return copy;
}

HGLOBAL ToGlobal(const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block && !bytes.empty()) {
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

// A name with its letters' case changed here and there, or some bytes of the input.
WideText Name(Input& in) {
  std::string name;
  const uint8_t pick = in.Byte();
  if (pick < 200) {
    name = kNames[pick % (sizeof kNames / sizeof kNames[0])];
    const uint8_t flips = in.Byte();
    for (size_t i = 0; i < name.size() && i < 8; ++i) {
      if ((flips >> i) & 1) name[i] = char(name[i] ^ 0x20);
    }
  } else {
    name = in.Text(24);
  }
  return Widen(name);
}

// Records 2 to 4 as the function declares them: a string where it takes a string, a
// number where it takes a number, anything where it takes nothing; tags are arbitrary.
void FillRecords(Input& in, const ModuleFunction& f, Record* records) {
  for (int i = 0; i < 3; ++i) {
    const VARTYPE tag = kTags[in.Byte() % (sizeof kTags / sizeof kTags[0])];
    switch (f.types[i + 2]) {
      case tbx::TypeString:
        if (in.Byte() % 8 == 0) records[i].SetNullText(tag);
        else records[i].SetText(Name(in), tag);
        break;
      case tbx::TypeNumber: records[i].SetNumber(in.Double(), tag); break;
      default: records[i].SetBits(in.U64(), tag); break;
    }
  }
}

// A picture GDI can take as a DIB section: an info header, uncompressed or bit fields.
bool SectionFormat(const KImage& image) {
  DWORD size, compression;
  memcpy(&size, image.header, 4);
  if (size != 40) return false;
  memcpy(&compression, static_cast<const BYTE*>(image.header) + 16, 4);
  const LONG b = image.bitCount;
  return (compression == BI_RGB || compression == BI_BITFIELDS) &&
         (b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32);
}

LONG Count(Input& in, const ModuleFunction& f) {
  const uint8_t pick = in.Byte();
  if (pick < 192) return f.minimum + LONG(pick % (f.maximum - f.minimum + 1));
  static const LONG kOdd[] = {0, 1, 2, 3, 4, 5, -1, 0x7FFFFFFF, (LONG)0x80000000};
  return kOdd[pick % (sizeof kOdd / sizeof kOdd[0])];
}

// A result text: the input unchanged, or a new handle object of the module whose
// packed DIB loads. Returns the new object (one reference, the caller's) or null.
ITbAutoReleaseHandle* CheckResult(const Outcome& r, const WideText& input, bool mustPassThrough, const char* what,
                                  Checks& checks) {
  if (r.hr != S_OK || r.type != tbx::TypeDrawing || r.subtype != tbx::HandleTypePackedDib || r.tag != VT_BSTR) {
    checks.Fail("%s: Execute gave 0x%08lx, type %ld, subtype 0x%lx, tag %u", what, (unsigned long)r.hr, (long)r.type,
                (unsigned long)r.subtype, (unsigned)r.tag);
    return nullptr;
  }
  if (r.text == input) return nullptr;
  const std::string text = Narrow(r.text);
  if (mustPassThrough) {
    checks.Fail("%s: a picture the image library refuses gave %s", what, text.c_str());
  }
  ITbAutoReleaseHandle* object = ModuleObjectOf(text);
  if (!object) {
    checks.Fail("%s: the result %s names no handle object of the module", what, text.c_str());
    return nullptr;
  }
  const std::string expected = HandleTextOf(tbx::HandleTypePackedDib, object);
  if (text != expected) checks.Fail("%s: the result text %s is not written as %s", what, text.c_str(), expected.c_str());
  if (object->GetType() != tbx::HandleTypePackedDib) checks.Fail("%s: the result object has another type", what);
  HGLOBAL block = static_cast<HGLOBAL>(object->GetHandle());
  {
    KImage image;
    if (!image.LoadPackedFromGlobal(block)) {
      checks.Fail("%s: the image library refuses the result picture", what);
    } else {
      HGLOBAL again = image.ExportPackedToGlobal();
      if (Contents(again) != Contents(block)) checks.Fail("%s: the result picture does not export as it loaded", what);
      GlobalFree(again);
    }
  }
  return object;
}

}  // namespace

std::string FunctionCalls(const uint8_t* data, size_t size) {
  const ModuleFunction* functions = Functions();
  if (!functions) return "the module hands out no functions, or one fails on a plain picture";
  Checks checks;
  HeapBalance balance(checks);
  const LONG handlesAtStart = HandleObjects(), liveAtStart = LiveObjects();
  {
    // The first byte says how many bytes of choices follow; the packed DIB comes after them.
    const size_t choices = size > 0 ? (data[0] < size - 1 ? data[0] : size - 1) : 0;
    Input in(size > 0 ? data + 1 : data, choices);
    const Bytes dib(data + (size > 0 ? 1 + choices : 0), data + size);
    const ModuleFunction& first = functions[in.Byte() % kFunctionCount];
    const uint8_t second = in.Byte();
    const VARTYPE resultTag = kTags[in.Byte() % (sizeof kTags / sizeof kTags[0])] == VT_BSTR ? VT_BSTR : VT_EMPTY;
    const bool asBitmap = in.Byte() % 4 == 0;
    Record firstRecords[3], secondRecords[3];
    FillRecords(in, first, firstRecords);
    const LONG firstCount = Count(in, first);
    const ModuleFunction& next = functions[second % kFunctionCount];
    FillRecords(in, next, secondRecords);
    const LONG secondCount = Count(in, next);

    // What the image library makes of the picture decides whether it may pass through.
    HGLOBAL block = ToGlobal(dib);
    bool loads = false;
    HBITMAP bitmap = nullptr;
    {
      KImage image;
      loads = image.LoadPackedFromGlobal(block);
      if (loads && asBitmap && image.bits && image.width <= 512 && image.height <= 512 && image.RowsInBounds() &&
          SectionFormat(image)) {
        void* pixels = nullptr;
        bitmap = CreateDIBSection(nullptr, static_cast<const BITMAPINFO*>(image.header), DIB_RGB_COLORS, &pixels,
                                  nullptr, 0);
        if (bitmap && pixels) memcpy(pixels, image.bits, (size_t)image.stride * (size_t)image.height);
      }
    }
    const Bytes blockBefore = Contents(block);
    HostHandle host(bitmap ? static_cast<HANDLE>(bitmap) : static_cast<HANDLE>(block),
                    bitmap ? tbx::HandleTypeBitmap : tbx::HandleTypePackedDib);
    const WideText input = Widen(HandleTextOf(DWORD(host.type), &host));

    const Outcome r1 = Execute(first, input, firstRecords, firstCount, resultTag);
    ITbAutoReleaseHandle* result1 = CheckResult(r1, input, !loads, "first call", checks);
    if (host.getHandleCalls > 1 || host.otherCalls != 0 || host.refCount != 1) {
      checks.Fail("the host's object was called %d times beyond one GetHandle", host.getHandleCalls - 1 + host.otherCalls);
    }
    // Only an image-size field of 0 may have been filled in.
    Bytes blockAfter = Contents(block);
    if (blockAfter.size() == blockBefore.size() && blockAfter.size() >= 24) memcpy(&blockAfter[20], &blockBefore[20], 4);
    if (blockAfter != blockBefore) checks.Fail("the host's packed DIB was changed");

    if (result1 && second < 200 && !checks.Failed()) {
      // Nested: the first result as the drawing of the next call.
      HGLOBAL nestedBlock = static_cast<HGLOBAL>(result1->GetHandle());
      const Bytes nestedBefore = Contents(nestedBlock);
      const WideText nested = r1.text;
      const Outcome r2 = Execute(next, nested, secondRecords, secondCount, resultTag);
      ITbAutoReleaseHandle* result2 = CheckResult(r2, nested, false, "nested call", checks);
      if (Contents(static_cast<HGLOBAL>(result1->GetHandle())) != nestedBefore) checks.Fail("the nested picture was changed");
      if (result1->AddRef() != 2 || result1->Release() != 1) checks.Fail("the nested result's reference count changed");
      if (result2) result2->Release();
    }
    if (result1) result1->Release();
    if (bitmap) DeleteObject(bitmap);
    GlobalFree(block);
  }
  if (HandleObjects() != handlesAtStart) checks.Fail("%ld handle objects alive after every result was released", (long)(HandleObjects() - handlesAtStart));
  if (LiveObjects() != liveAtStart) checks.Fail("the live-object count moved by %ld", (long)(LiveObjects() - liveAtStart));
  balance.Check();
  return checks.Result();
}

}  // namespace fuzz

// Drawing arguments and results (see drawing.h).
#include "functions/drawing.h"

#include <string.h>

#include "functions/auto_release_handle.h"
#include "functions/foreign_objects.h"
#include "functions/own_objects.h"
#include "functions/texts.h"
#include "image/dib.h"
#include "maker/qxDW10/qxDW10.h"
#include "platform/fp_state.h"
#include "support/kept_blocks.h"
#include "support/trace.h"

namespace {

// What DwgSetExtA is asked for: the drawing as a packed DIB.
const DWORD kDrawingAsDib = 0x18;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One unsigned number at the width of T, read as described for HandleText.
template <class T>
T ReadUnsigned(const char* p) {
  const T largest = T(~T(0));
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned base = 10;
  if (p[0] == '0') {
    base = 8;
    if ((p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
      base = 16;
      p += 2;
    }
  }
  T value = 0;
  bool overflow = false;
  for (unsigned digit; (digit = unsigned(DigitValue(*p))) < base; ++p) {
    if (value > (largest - digit) / base) overflow = true;
    else value = T(value * base + digit);
  }
  if (overflow) return largest;
  return negative ? T(T(0) - value) : value;
}

// The bitmap converted by GDI to a 24-bit DIB; the picture owns a copy of its pixels.
void LoadFromBitmap(KImage& picture, HBITMAP bitmap) {
  void* packed = KDIB::PackedFromBitmap(nullptr, bitmap, 24, BI_RGB);
  if (!packed) return;
  const DWORD headerBytes = KDIB::HeaderBlockSize(packed);
  const DWORD imageBytes = KDIB::ImageSizeOf(packed);
  void* pixels = ModuleAlloc(imageBytes != 0 ? imageBytes : 1);
  if (pixels) {
    memcpy(pixels, static_cast<const BYTE*>(packed) + headerBytes, imageBytes);
    picture.Attach(packed, pixels, KDIB::HandOverBits);
  }
  ModuleFree(packed);
}

// A handle object that is gone leaves its block to the module heap, which may give it out
// again for the very text that names it: its first bytes, read as an interface table, would
// be the text's own characters. No object lies where its own handle text is stored.
bool NamesItsOwnStorage(const String& text, UINT_PTR address) {
  const UINT_PTR first = reinterpret_cast<UINT_PTR>(text.GetText());
  const UINT_PTR end = first + (UINT_PTR)text.GetLength() + 1;
  return address < end && address + sizeof(void*) > first;
}

}  // namespace

HandleText ReadHandleText(const char* text) {
  HandleText read = {ReadUnsigned<DWORD>(text + 1), 0};
  const char* colon = strchr(text, ':');
  if (colon) read.address = ReadUnsigned<UINT_PTR>(colon + 1);
  return read;
}

bool ArgumentText(const VARIANT& argument, String& text) {
  const WCHAR* wide = argument.bstrVal;
  text = String(wide);
  return text.GetLength() != 0 || !wide || wide[0] == 0;
}

ITbAutoReleaseHandle* DecodeDrawing(const String& text, HANDLE drawingJob, KImage& picture,
                                    const FloatingPointScope& hostState) {
  const char* p = text.GetText();
  if (p[0] != '<') {
    DwgSetExtA(drawingJob, p, kDrawingAsDib);
    if (HGLOBAL dib = DwgGetHandleToDIB(drawingJob)) picture.ViewPackedInGlobal(dib);
    return nullptr;
  }

  const HandleText read = ReadHandleText(p);
  if (read.address == 0 || (read.type != DWORD(tbx::HandleTypePackedDib) && read.type != DWORD(tbx::HandleTypeBitmap)))
    return nullptr;  // also the types that are accepted but not decoded
  const void* address = reinterpret_cast<const void*>(read.address);
  ITbAutoReleaseHandle* object = clsTbAutoReleaseHandle::Find(address);
  HANDLE handle = nullptr;
  if (object) {
    handle = object->GetHandle();
  } else {
    if (NamesItsOwnStorage(text, read.address)) {
      Trace("WRN: drawing handle text %s names no handle object", TraceQuoted(p).Text());
      return nullptr;
    }
    const ForeignVerdict verdict = CheckForeignObject(address);
    if (verdict.failed != ForeignCheck::kPassed) {
      Trace("WRN: drawing handle text %s names no handle object: %s", TraceQuoted(p).Text(),
            DescribeVerdict(verdict));
      return nullptr;
    }
    if (OwnHandleObjectsOnlyFromSettings()) {
      Trace("WRN: drawing handle text %s names no handle object of the module, and the settings accept no other",
            TraceQuoted(p).Text());
      return nullptr;
    }
    object = static_cast<ITbAutoReleaseHandle*>(const_cast<void*>(address));
    bool gotHandle;
    {
      const HostFloatingPoint host(hostState);
      gotHandle = ReadForeignHandle(object, read.type, &handle);
    }
    if (!gotHandle) {
      Trace("WRN: drawing handle text %s: the object's GetHandle, or the block it gave, faulted",
            TraceQuoted(p).Text());
      return nullptr;
    }
  }
  if (read.type == DWORD(tbx::HandleTypePackedDib)) picture.ViewPackedInGlobal(static_cast<HGLOBAL>(handle));
  else LoadFromBitmap(picture, static_cast<HBITMAP>(handle));
  return object;
}

HRESULT PackResult(KImage& picture, DrawingResult& result, Indices indices) {
  if (indices == Indices::Written && !picture.CompleteColourTable()) return E_OUTOFMEMORY;
  HGLOBAL block = picture.HoldsResultBlock() ? picture.HandOverResultBlock() : picture.ExportPackedToGlobal();
  if (!block) {
    // As when no result block could be had before the work: the drawing passes through.
    Trace("WRN: no global memory for the result; the drawing passes through unchanged");
    return S_OK;
  }
  clsTbAutoReleaseHandle* object = new clsTbAutoReleaseHandle(block);
  if (!object) {
    KeepOrFreeResultGlobal(block);
    return E_OUTOFMEMORY;
  }
  void* reference = nullptr;
  object->QueryInterface(tbx::IID_ITbAutoReleaseHandle, &reference);
  NoteOwnInterface(reference);
  String handleText;
  if (handleText.Format("<0x%08x:0x%08llx>", unsigned(tbx::HandleTypePackedDib),
                        static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(reference))) == 0) {
    object->Release();
    return E_OUTOFMEMORY;
  }
  result.text = handleText;
  result.made = static_cast<ITbAutoReleaseHandle*>(reference);
  return S_OK;
}

bool StoreResult(VARIANT* result, String& text) {
  const WCHAR* wide = text.GetWide();
  if (text.GetLength() != 0 && wide[0] == 0) return false;  // no memory for the UTF-16 copy
  if (result->vt == VT_BSTR) return SysReAllocString(&result->bstrVal, wide) != FALSE;
  BSTR value = SysAllocString(wide);
  if (!value) return false;
  result->bstrVal = value;
  result->vt = VT_BSTR;
  return true;
}

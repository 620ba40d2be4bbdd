// The module code in this program, called as a host calls it (see module_calls.h).
#include "tests/fuzz/module_calls.h"

#include <stdio.h>

#include "functions/auto_release_handle.h"
#include "include/tbx/client.h"
#include "functions/drawing.h"
#include "module/class_factory.h"
#include "support/counters.h"
#include "functions/hand_out.h"

namespace fuzz {

// Drives the module's function objects the way a host would and reports what each call gave.
// Functions builds one static set on first use: OpenLinkedEnumerator walks from factory to
// extension to enumerator, the objects are fetched, and Probe runs each one on a tiny picture.
// Every run goes through Execute, which takes the picture as a handle text naming a HostHandle and
// the other arguments as Records. A result text leads back to the module's own object through
// ModuleObjectOf.
WideText Widen(const std::string& text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return WideText();
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0);
  WideText wide(units > 0 ? (size_t)units : 0, WCHAR(0));
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), &wide[0], units);
  return wide;
}

std::string Narrow(const WideText& text) {
  if (text.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes > 0 ? (size_t)bytes : 0, '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), (int)text.size(), &narrow[0], bytes, nullptr, nullptr);
  return narrow;
}

namespace {

// Execute on a 2 x 2 24-bit picture with the declared arguments at ordinary values.
bool Probe(const ModuleFunction& f) {
  // Two pixels of 24 bits take 6 bytes, padded to 8 per row, so two rows need the 16 bytes after
  // the 40-byte header. Everything not listed is zero, which makes the pixels black.
  BYTE dib[40 + 16] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof dib);
  if (!block) return false;
  memcpy(GlobalLock(block), dib, sizeof dib);
  GlobalUnlock(block);
  // The text passed to Execute carries this local object's address, so it has to outlive the call.
  HostHandle host(block, tbx::HandleTypePackedDib);
  Record records[3];
  for (int i = 0; i < 3; ++i) {
    // types[0] is the result and types[1] the drawing, so records[0] belongs to types[2]. A
    // parameter of another type keeps its empty record.
    if (f.types[i + 2] == tbx::TypeString) records[i].SetText(Widen(i == 0 ? "Circle" : "standard"), VT_BSTR);
    else if (f.types[i + 2] == tbx::TypeNumber) records[i].SetNumber(8, VT_R8);
  }
  const Outcome r = Execute(f, Widen(HandleTextOf(tbx::HandleTypePackedDib, &host)), records, f.maximum, VT_EMPTY);
  if (r.hr == S_OK) {
    // A successful run may name a new handle object in its result; the reference is dropped here
    // so that probing doesn't leave it behind.
    if (ITbAutoReleaseHandle* object = ModuleObjectOf(Narrow(r.text))) object->Release();
  }
  GlobalFree(block);
  return r.hr == S_OK;
}

}  // namespace

// The outputs are nulled first and each step runs only if the one before succeeded, so after a
// failure the caller can release whatever is not null.
HRESULT OpenLinkedEnumerator(IClassFactory** factory, ITbXBase** extension, ITbXENUMFct** enumerator) {
  *factory = nullptr;
  *extension = nullptr;
  *enumerator = nullptr;
  HRESULT hr = HandOut(new clsClassFactory, tbx::IID_ClassFactory, reinterpret_cast<void**>(factory));
  if (SUCCEEDED(hr)) hr = tbx::client::CreateExtension(*factory, extension);
  if (SUCCEEDED(hr)) hr = tbx::client::OpenEnumerator(*extension, enumerator);
  return hr;
}

namespace {

struct FunctionSet {
  ModuleFunction functions[kFunctionCount];
  bool complete = false;

  FunctionSet() {
    IClassFactory* factory = nullptr;
    ITbXBase* extension = nullptr;
    ITbXENUMFct* enumerator = nullptr;
    HRESULT hr = OpenLinkedEnumerator(&factory, &extension, &enumerator);
    ULONG fetched = 0;
    ITbXFunction* objects[kFunctionCount] = {};
    if (SUCCEEDED(hr)) hr = enumerator->Next(kFunctionCount, objects, &fetched);
    // Next can succeed with fewer objects than asked for, hence the separate test of the count.
    complete = SUCCEEDED(hr) && fetched == kFunctionCount;
    // Names are matched to objects by position alone, so this order must follow the enumerator's.
    static const char* const kNames[kFunctionCount] = {"BMPRotate", "BMPMapToGray", "BMPMask", "BMPEmboss", "BMPSmoothe"};
    for (ULONG i = 0; i < fetched && i < kFunctionCount; ++i) {
      ModuleFunction& f = functions[i];
      f.object = objects[i];
      f.name = kNames[i];
      f.object->GetParameterCount(&f.minimum, &f.maximum);
      f.object->GetTypes(&f.types[0], &f.types[1], &f.types[2], &f.types[3], &f.types[4]);
      // Probe reads the types and the maximum, so both must be filled in before this.
      f.works = Probe(f);
      if (!f.works) fprintf(stderr, "fuzz: %s fails on a plain picture\n", f.name);
      // One failure makes the whole set incomplete, but the loop goes on so that each failing
      // function is reported.
      complete = complete && f.works;
    }
    if (enumerator) enumerator->Release();
    if (extension) extension->Release();
    if (factory) factory->Release();
  }
  ~FunctionSet() {
    for (ModuleFunction& f : functions) {
      if (f.object) f.object->Release();
    }
  }
};

}  // namespace

const ModuleFunction* Functions() {
  // Made once and kept: the function objects are the host's for the life of the
  // program, released at its end (before the module code's own end).
  static FunctionSet set;
  // An incomplete set is kept too: later calls give null again without another attempt.
  return set.complete ? set.functions : nullptr;
}

LONG HandleObjects() { return clsTbAutoReleaseHandle::ObjectCount(); }
LONG LiveObjects() { return gLiveObjectCount; }

HRESULT STDMETHODCALLTYPE HostHandle::QueryInterface(REFIID, void** out) {
  ++otherCalls;
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE HostHandle::AddRef() {
  ++otherCalls;
  return ULONG(++refCount);
}
ULONG STDMETHODCALLTYPE HostHandle::Release() {
  ++otherCalls;
  // Reaching zero deletes nothing, since the object may live on the stack; the count is only a
  // record of the calls.
  return ULONG(--refCount);
}
HANDLE STDMETHODCALLTYPE HostHandle::GetHandle() {
  ++getHandleCalls;
  return handle;
}
LONG STDMETHODCALLTYPE HostHandle::GetType() {
  ++otherCalls;
  return type;
}

std::string HandleTextOf(DWORD type, const void* address) {
  char text[64];
  // Type 8 at address 0x1234 gives "<0x00000008:0x00001234>". A 64-bit address can widen the
  // second number to 16 digits, 31 characters in all, which fits the buffer.
  snprintf(text, sizeof text, "<0x%08lx:0x%08llx>", (unsigned long)type,
           (unsigned long long)reinterpret_cast<UINT_PTR>(address));
  return text;
}

void Record::Set(unsigned long long bits, VARTYPE tag) {
  // The string is freed through owned, not by clearing the variant, because the tag need not say
  // that the value is a string.
  SysFreeString(owned);
  owned = nullptr;
  memset(&v, 0, sizeof v);
  memcpy(&v.dblVal, &bits, sizeof bits);
  v.vt = tag;
}

void Record::SetText(const WideText& text, VARTYPE tag) {
  Set(0, tag);
  // Empty text still allocates a string of length 0, unlike SetNullText, which leaves a null
  // pointer.
  owned = SysAllocStringLen(text.data(), (UINT)text.size());
  v.bstrVal = owned;
}

void Record::SetNullText(VARTYPE tag) { Set(0, tag); }

void Record::SetNumber(double value, VARTYPE tag) {
  unsigned long long bits;
  // Copying the bits keeps the exact pattern: 8.0 becomes 0x4020000000000000.
  memcpy(&bits, &value, sizeof bits);
  Set(bits, tag);
}

void Record::SetBits(unsigned long long bits, VARTYPE tag) { Set(bits, tag); }

Outcome Execute(const ModuleFunction& f, const WideText& drawing, Record* more, LONG count, VARTYPE resultTag) {
  VARIANT first;
  VariantInit(&first);
  first.vt = VT_BSTR;
  first.bstrVal = SysAllocStringLen(drawing.data(), (UINT)drawing.size());
  VARIANT result;
  VariantInit(&result);
  if (resultTag == VT_BSTR) {
    result.vt = VT_BSTR;
    // This must be a real BSTR, because whoever replaces or clears the result frees it.
    result.bstrVal = SysAllocString(Widen("the host's old text").c_str());
  } else {
    result.vt = resultTag;
    result.dblVal = 12.5;
  }
  Outcome out;
  // Three records are read whatever count says, so more must point to at least three. The variants
  // are passed as plain copies, and their strings still belong to the records.
  out.hr = f.object->Execute(&result, &out.type, &out.subtype, 0, count, first, more[0].v, more[1].v, more[2].v);
  out.tag = result.vt;
  // Taking the stored length keeps embedded zeros. The copy has to come before the result is
  // cleared.
  if (result.vt == VT_BSTR && result.bstrVal) out.text.assign(result.bstrVal, SysStringLen(result.bstrVal));
  VariantClear(&result);
  VariantClear(&first);
  return out;
}

ITbAutoReleaseHandle* ModuleObjectOf(const std::string& text) {
  if (text.empty() || text[0] != '<') return nullptr;
  return clsTbAutoReleaseHandle::Find(reinterpret_cast<const void*>(ReadHandleText(text.c_str()).address));
}

}  // namespace fuzz

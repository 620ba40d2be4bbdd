// The module code linked into this program, called as a host calls it: the five
// function objects through the class factory and the enumerator, Execute with argument
// records as the host passes them, and handle objects of the host's own making.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "include/tbx/abi.h"
#include "platform/win32.h"

namespace fuzz {

using namespace tbx::positions;

typedef std::basic_string<WCHAR> WideText;

// A text of the ANSI code page as UTF-16, as a host hands it over, and back again.
WideText Widen(const std::string& text);
std::string Narrow(const WideText& text);

// One function object with its metadata, kept for the life of the program.
struct ModuleFunction {
  ITbXFunction* object = nullptr;
  // Execute succeeds on a small plain picture; the targets refuse to run otherwise.
  bool works = false;
  const char* name = "";
  LONG minimum = 0, maximum = 0;
  LONG types[5] = {0, 0, 0, 0, 0};  // result, parameters 1 to 4
};

// A class factory, extension object and enumerator of the module code linked into this
// program (the factory made directly, as DllGetClassObject would), each null when its step
// failed; the HRESULT of the first step that failed.
HRESULT OpenLinkedEnumerator(IClassFactory** factory, ITbXBase** extension, ITbXENUMFct** enumerator);

// The five function objects in enumerator order; null when the module cannot make them
// or one of them fails on a plain picture.
const ModuleFunction* Functions();

// The handle-object count, the live-object count and the module heap's live blocks of
// the module code in this program.
LONG HandleObjects();
LONG LiveObjects();

// A handle object of the host's making with the ITbAutoReleaseHandle layout. The module
// may call GetHandle; it must never take, drop or ask for references.
class HostHandle : public ITbAutoReleaseHandle {
 public:
  HostHandle(HANDLE handle, LONG type) : refCount(1), handle(handle), type(type) {}
  virtual ~HostHandle() {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HANDLE STDMETHODCALLTYPE GetHandle() override;
  LONG STDMETHODCALLTYPE GetType() override;

  LONG refCount;
  HANDLE handle;
  LONG type;
  int getHandleCalls = 0;
  int otherCalls = 0;
};

// "<0x%08x:0x%08x>" with the address in as many digits as it needs.
std::string HandleTextOf(DWORD type, const void* address);

// One argument record with any tag: the module reads the value field as the declared
// type demands and never the tag. The record's string (if any) is kept apart from the
// tag and freed with the record.
class Record {
 public:
  Record() { Set(0, VT_EMPTY); }
  ~Record() { SysFreeString(owned); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  void SetText(const WideText& text, VARTYPE tag);  // the string in the value field
  void SetNullText(VARTYPE tag);
  void SetNumber(double value, VARTYPE tag);
  void SetBits(unsigned long long bits, VARTYPE tag);  // for records the function does not read
  VARIANT v;

 private:
  void Set(unsigned long long bits, VARTYPE tag);
  BSTR owned = nullptr;
};

// What one Execute gave.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  LONG type = 0;
  LONG subtype = 0;
  VARTYPE tag = VT_EMPTY;
  WideText text;
};

// Execute with the drawing text in record 1 and records 2 to 4 as given.
Outcome Execute(const ModuleFunction& f, const WideText& drawing, Record* more, LONG count, VARTYPE resultTag);

// The module's handle object a text names, or null when the text names none.
ITbAutoReleaseHandle* ModuleObjectOf(const std::string& text);

}  // namespace fuzz

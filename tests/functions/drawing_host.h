// Pictures in and out of the module through the host ABI: packed DIBs handed in through
// handle objects of the test's own making with the ITbAutoReleaseHandle layout, and
// Execute calls with argument records as the host passes them.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/common/picture_builder.h"
#include "tests/module/module_host.h"

namespace tbxtest {

using namespace tbx::positions;

// ---- handle objects of the host's making ------------------------------------------------

// The ITbAutoReleaseHandle layout (table, reference count, handle) with a counter of the
// module's calls; the module must never take or drop a reference on it.
class TestHandle : public ITbAutoReleaseHandle {
 public:
  TestHandle(HANDLE handle) : refCount(1), handle(handle) {}
  virtual ~TestHandle() {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    ++otherCalls;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++otherCalls;
    return ULONG(++refCount);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ++otherCalls;
    return ULONG(--refCount);
  }
  HANDLE STDMETHODCALLTYPE GetHandle() override {
    ++getHandleCalls;
    return handle;
  }
  LONG STDMETHODCALLTYPE GetType() override {
    ++otherCalls;
    return tbx::HandleTypePackedDib;
  }

  LONG refCount;
  HANDLE handle;
  int getHandleCalls = 0;
  int otherCalls = 0;
};

inline std::string HandleTextOf(unsigned long type, const void* object) {
  char text[64];
  snprintf(text, sizeof text, "<0x%08lx:0x%08llx>", type,
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

// The object a drawing handle text names, or null when the text is not one.
inline ITbAutoReleaseHandle* ObjectOf(const std::string& text) {
  if (text.size() < 4 || text[0] != '<') return nullptr;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return nullptr;
  return reinterpret_cast<ITbAutoReleaseHandle*>(
      static_cast<uintptr_t>(strtoull(text.c_str() + colon + 1, nullptr, 16)));
}

// ---- argument records -------------------------------------------------------------

// One argument record that frees its string.
class Arg {
 public:
  Arg() { VariantInit(&v); }
  static Arg Text(const std::string& text) {
    Arg a;
    a.v.vt = VT_BSTR;
    a.v.bstrVal = SysAllocString(Utf16(text).data());
    return a;
  }
  static Arg Number(double x) {
    Arg a;
    a.v.vt = VT_R8;
    a.v.dblVal = x;
    return a;
  }
  // A string record whose string is null.
  static Arg NullText() {
    Arg a;
    a.v.vt = VT_BSTR;
    a.v.bstrVal = nullptr;
    return a;
  }
  Arg(Arg&& other) : v(other.v) { VariantInit(&other.v); }
  Arg(const Arg&) = delete;
  ~Arg() { VariantClear(&v); }
  VARIANT v;
};

// What one Execute gave.
struct ExecuteResult {
  HRESULT hr = E_UNEXPECTED;
  LONG type = 0;
  LONG subtype = 0;
  VARTYPE tag = VT_EMPTY;
  std::string text;
};

// A module test that calls functions and keeps track of the handle texts received; each
// is released exactly once at the end (or earlier through Drop).
class DrawingTest : public ModuleTest {
 protected:
  void TearDown() override {
    for (const std::string& text : received) ObjectOf(text)->Release();
    received.clear();
    ModuleTest::TearDown();
  }

  // Execute with up to four arguments (records beyond them stay VT_EMPTY).
  // The argument count is that of the non-empty records unless given.
  ExecuteResult Execute(ITbXFunction* function, std::vector<Arg> args, VARIANT* result = nullptr, LONG count = -1) {
    while (args.size() < 4) args.emplace_back();
    VARIANT own;
    VariantInit(&own);
    VARIANT* r = result ? result : &own;
    ExecuteResult out;
    if (count < 0) {
      count = 0;
      for (const Arg& a : args) count += a.v.vt != VT_EMPTY ? 1 : 0;
    }
    out.hr = function->Execute(r, &out.type, &out.subtype, 0, count, args[0].v, args[1].v, args[2].v, args[3].v);
    out.tag = r->vt;
    if (r->vt == VT_BSTR) out.text = r->bstrVal ? Utf8(r->bstrVal, SysStringLen(r->bstrVal)) : std::string();
    if (SUCCEEDED(out.hr) && ObjectOf(out.text) && out.text != Input(args[0])) received.push_back(out.text);
    if (!result) VariantClear(&own);
    return out;
  }

  // Execute on a drawing text with further arguments.
  ExecuteResult Call(FunctionPosition position, const std::string& drawing, std::vector<Arg> more = {}) {
    Ref<ITbXFunction> function = Function(position);
    std::vector<Arg> args;
    args.push_back(Arg::Text(drawing));
    for (Arg& a : more) args.push_back(std::move(a));
    return Execute(function.get(), std::move(args));
  }

  // The packed DIB a received handle text holds.
  DibView Picture(const std::string& text) {
    ITbAutoReleaseHandle* object = ObjectOf(text);
    EXPECT_NE(object, nullptr) << text;
    if (!object) return DibView(std::vector<uint8_t>(64, 0));
    EXPECT_EQ(object->GetType(), tbx::HandleTypePackedDib);
    return DibView(GlobalBytes(static_cast<HGLOBAL>(object->GetHandle())));
  }

  // Releases one received handle now.
  void Drop(const std::string& text) {
    for (size_t i = 0; i < received.size(); ++i) {
      if (received[i] != text) continue;
      ObjectOf(text)->Release();
      received.erase(received.begin() + long(i));
      return;
    }
    ADD_FAILURE() << "not received: " << text;
  }

  // A function on a picture handed in through a handle object of the test's making.
  ExecuteResult CallOnDib(FunctionPosition position, const PictureBuilder& dib, std::vector<Arg> more = {}) {
    HGLOBAL block = dib.Global();
    TestHandle handle(block);
    ExecuteResult r = Call(position, HandleTextOf(tbx::HandleTypePackedDib, &handle), std::move(more));
    EXPECT_EQ(handle.getHandleCalls, 1);
    EXPECT_EQ(handle.otherCalls, 0);
    GlobalFree(block);
    return r;
  }

  std::vector<std::string> received;

 private:
  static std::string Input(const Arg& a) {
    return a.v.vt == VT_BSTR && a.v.bstrVal ? Utf8(a.v.bstrVal, SysStringLen(a.v.bstrVal)) : std::string();
  }
};

// ---- the trace viewer --------------------------------------------------------------------

// The trace viewer's side of its mailslot. The module opens its trace channel when it
// starts, so a test holds the viewer before it loads the module, and runs alone.
class Viewer {
 public:
  Viewer() : slot(CreateMailslotA("\\\\.\\mailslot\\logscope", 0, 0, nullptr)) {}
  ~Viewer() {
    if (Holds()) CloseHandle(slot);
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  bool Holds() const { return slot != INVALID_HANDLE_VALUE; }

  // The lines that arrived since the last call, in order, each without its line end.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (;;) {
      DWORD next = MAILSLOT_NO_MESSAGE, count = 0;
      if (!GetMailslotInfo(slot, nullptr, &next, &count, nullptr) || next == MAILSLOT_NO_MESSAGE) break;
      std::string line(next, '\0');
      DWORD read = 0;
      if (!ReadFile(slot, next ? &line[0] : nullptr, next, &read, nullptr)) break;
      line.resize(read);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

 private:
  HANDLE slot;
};

// A path as the platform's file functions take it: under Wine a Unix path is reached
// through the drive that maps the root.
inline std::string NativePath(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "rb")) {
    fclose(f);
    return path;
  }
  return path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
}

// The sample pictures of the project.
inline std::string Sample(const char* name) { return NativePath(std::string(TBX_SOURCE_DIR) + "/samples/" + name); }

}  // namespace tbxtest

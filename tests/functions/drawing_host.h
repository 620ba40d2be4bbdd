// Pictures in and out of the module through the host ABI: small packed DIBs built from
// pixel values, handle objects of the test's own making with the ITbAutoReleaseHandle
// layout, and Execute calls with argument records as the host passes them.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/module/module_host.h"

namespace tbxtest {

using namespace tbx::positions;

// ---- packed DIBs -------------------------------------------------------------------

inline uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A packed DIB described by its header fields; pixels are set and read by (x, y) from
// the top-left of the displayed picture, as values of the format (palette index, 16-bit
// word, 0xRRGGBB, 32-bit word). Pixel bytes and padding start as 0xCC. The header
// settings come first: the first Set or Fill lays the bytes out.
class Dib {
 public:
  Dib(int bitCount, int width, int height) : bitCount(bitCount), width(width), height(height) {}

  Dib& Core() { headerSize = 12; return *this; }
  Dib& V4() { headerSize = 108; return *this; }
  Dib& TopDown() { topDown = true; return *this; }
  Dib& Masks(uint32_t r, uint32_t g, uint32_t b) {
    masks = {r, g, b};
    return *this;
  }
  // Colour table entries as 0xRRGGBB.
  Dib& Palette(const std::vector<uint32_t>& entries) {
    palette = entries;
    return *this;
  }
  Dib& Fill(uint32_t value) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Set(x, y, value);
    return *this;
  }
  Dib& Set(int x, int y, uint32_t value) {
    if (bytes.empty()) Build();
    uint8_t* row = Row(y);
    switch (bitCount) {
      case 1: case 4: case 8: {
        const int shift = 8 - bitCount - (x * bitCount) % 8;
        uint8_t& b = row[x * bitCount / 8];
        const uint8_t mask = uint8_t(((1 << bitCount) - 1) << shift);
        b = uint8_t((b & ~mask) | ((value << shift) & mask));
        break;
      }
      case 16: Put16(row + 2 * x, value); break;
      case 24: row[3 * x] = uint8_t(value); row[3 * x + 1] = uint8_t(value >> 8); row[3 * x + 2] = uint8_t(value >> 16); break;
      case 32: Put32(row + 4 * x, value); break;
    }
    return *this;
  }

  int Stride() const { return (width * bitCount + 31) / 32 * 4; }
  size_t HeaderBlock() const {
    const size_t entry = headerSize == 12 ? 3 : 4;
    const size_t maskBytes = (headerSize == 40 && !masks.empty()) ? 12 : 0;
    return size_t(headerSize) + maskBytes + palette.size() * entry;
  }
  const std::vector<uint8_t>& Bytes() {
    if (bytes.empty()) Build();
    return bytes;
  }
  // The packed DIB in a new movable global block (the caller frees it).
  HGLOBAL Global() {
    const std::vector<uint8_t>& b = Bytes();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, b.size());
    memcpy(GlobalLock(g), b.data(), b.size());
    GlobalUnlock(g);
    return g;
  }

  int bitCount, width, height;
  int headerSize = 40;
  bool topDown = false;
  std::vector<uint32_t> masks;
  std::vector<uint32_t> palette;

 private:
  uint8_t* Row(int y) {
    const int stored = topDown ? y : height - 1 - y;
    return &bytes[HeaderBlock() + size_t(stored) * size_t(Stride())];
  }
  void Build() {
    bytes.assign(HeaderBlock() + size_t(Stride()) * size_t(height), 0xCC);
    memset(bytes.data(), 0, size_t(headerSize));
    Put32(&bytes[0], uint32_t(headerSize));
    if (headerSize == 12) {
      Put16(&bytes[4], uint32_t(width));
      Put16(&bytes[6], uint32_t(height));
      Put16(&bytes[8], 1);
      Put16(&bytes[10], uint32_t(bitCount));
    } else {
      Put32(&bytes[4], uint32_t(width));
      Put32(&bytes[8], uint32_t(topDown ? -height : height));
      Put16(&bytes[12], 1);
      Put16(&bytes[14], uint32_t(bitCount));
      Put32(&bytes[16], masks.empty() ? BI_RGB : BI_BITFIELDS);
      Put32(&bytes[32], uint32_t(palette.size()));
      for (size_t i = 0; i < masks.size(); ++i) Put32(&bytes[40 + 4 * i], masks[i]);
    }
    const size_t entry = headerSize == 12 ? 3 : 4;
    uint8_t* table = &bytes[HeaderBlock() - palette.size() * entry];
    for (size_t i = 0; i < palette.size(); ++i) {
      table[i * entry] = uint8_t(palette[i]);
      table[i * entry + 1] = uint8_t(palette[i] >> 8);
      table[i * entry + 2] = uint8_t(palette[i] >> 16);
      if (entry == 4) table[i * entry + 3] = 0;
    }
  }
  std::vector<uint8_t> bytes;
};

// Reads a packed DIB made by the module (info header, uncompressed).
struct DibView {
  explicit DibView(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  uint32_t HeaderSize() const { return Get32(&bytes[0]); }
  int Width() const { return int(Get32(&bytes[4])); }
  int Height() const { int h = int(Get32(&bytes[8])); return h < 0 ? -h : h; }
  bool TopDown() const { return int(Get32(&bytes[8])) < 0; }
  int BitCount() const { return bytes[14] | bytes[15] << 8; }
  uint32_t ColoursUsed() const { return Get32(&bytes[32]); }
  size_t TableEntries() const {
    const uint32_t used = ColoursUsed();
    return BitCount() <= 8 ? (used ? used : 1u << BitCount()) : used;
  }
  size_t HeaderBlock() const {
    const bool maskBytes = HeaderSize() == 40 && Get32(&bytes[16]) == BI_BITFIELDS;
    return HeaderSize() + (maskBytes ? 12 : 0) + 4 * TableEntries();
  }
  int Stride() const { return (Width() * BitCount() + 31) / 32 * 4; }
  // Colour table entry i as 0xRRGGBB.
  uint32_t Colour(size_t i) const {
    const uint8_t* e = &bytes[HeaderBlock() - 4 * TableEntries() + 4 * i];
    return e[0] | e[1] << 8 | e[2] << 16;
  }
  const uint8_t* Row(int y) const {
    const int stored = TopDown() ? y : Height() - 1 - y;
    return &bytes[HeaderBlock() + size_t(stored) * size_t(Stride())];
  }
  uint32_t Pixel(int x, int y) const {
    const uint8_t* row = Row(y);
    switch (BitCount()) {
      case 1: case 4: case 8: {
        const int bits = BitCount();
        return (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
      }
      case 16: return row[2 * x] | row[2 * x + 1] << 8;
      case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
      default: return Get32(row + 4 * x);
    }
  }
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> GlobalBytes(HGLOBAL g) {
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(g));
  std::vector<uint8_t> v;
  if (p) v.assign(p, p + GlobalSize(g));
  if (p) GlobalUnlock(g);
  return v;
}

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
  ExecuteResult CallOnDib(FunctionPosition position, Dib& dib, std::vector<Arg> more = {}) {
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

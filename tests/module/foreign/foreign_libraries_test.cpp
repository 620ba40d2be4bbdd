// The module among libraries that are not ours: this program lies in a folder of its own
// beside reduced qxUT10.dll and qxDW10.dll that export only the ten listed entry points
// (built from this folder), and a copy of the module. It loads the module as a host
// does, enumerates the functions and calls each once on a picture of a host handle
// object, and once on a drawing reference that the reduced drawing library resolves.
// Besides, the module's import table may name only those ten entry points of the two
// libraries and otherwise only the system's libraries.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/pe_file.h"
#include "host/utf.h"
#include "include/tbx/abi.h"
#include "include/tbx/client.h"
#include "platform/win32.h"
#include "tests/common/picture_builder.h"

namespace {

using tbxtest::DibView;
using tbxtest::PictureBuilder;

std::string OwnFolder() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  return path.substr(0, path.find_last_of("/\\") + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
  return text;
}

// A handle object of the host's making with the ITbAutoReleaseHandle layout.
class HostHandle : public ITbAutoReleaseHandle {
 public:
  explicit HostHandle(HANDLE handle) : handle(handle) {}
  virtual ~HostHandle() {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HANDLE STDMETHODCALLTYPE GetHandle() override {
    ++getHandleCalls;
    return handle;
  }
  LONG STDMETHODCALLTYPE GetType() override { return tbx::HandleTypePackedDib; }

  HANDLE handle;
  ULONG references = 1;
  int getHandleCalls = 0;
};

std::string HandleText(const void* object) {
  char text[64];
  snprintf(text, sizeof text, "<0x%08lx:0x%08llx>", static_cast<unsigned long>(tbx::HandleTypePackedDib),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

VARIANT Text(const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(Utf16(text).data());
  return v;
}

VARIANT Number(double x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = x;
  return v;
}

// Execute with a drawing text and one more argument (none when extra is VT_EMPTY); the
// width and height of the result's packed DIB, or -1 and -1 when there is none.
std::pair<int, int> Call(ITbXFunction* function, const std::string& drawing, VARIANT extra) {
  VARIANT args[4];
  args[0] = Text(drawing);
  args[1] = extra;
  VariantInit(&args[2]);
  VariantInit(&args[3]);
  VARIANT result;
  VariantInit(&result);
  LONG type = 0, subtype = 0;
  const LONG count = extra.vt == VT_EMPTY ? 1 : 2;
  const HRESULT hr = function->Execute(&result, &type, &subtype, 0, count, args[0], args[1], args[2], args[3]);
  std::pair<int, int> size(-1, -1);
  const std::string text = result.vt == VT_BSTR && result.bstrVal ? Utf8(result.bstrVal, SysStringLen(result.bstrVal)) : "";
  EXPECT_EQ(hr, S_OK);
  const size_t colon = text.find(':');
  if (SUCCEEDED(hr) && text != drawing && text.size() > 3 && text[0] == '<' && colon != std::string::npos) {
    auto* object = reinterpret_cast<ITbAutoReleaseHandle*>(
        static_cast<uintptr_t>(strtoull(text.c_str() + colon + 1, nullptr, 16)));
    DibView picture(tbxtest::GlobalBytes(static_cast<HGLOBAL>(object->GetHandle())));
    size = {picture.Width(), picture.Height()};
    object->Release();
  }
  VariantClear(&result);
  for (VARIANT& v : args) VariantClear(&v);
  return size;
}

TEST(ForeignLibraries, TheModuleRunsEveryFunctionBesideThem) {
  const std::string folder = OwnFolder();
  HMODULE module = LoadLibraryA((folder + "qxTB10BM.TBX").c_str());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();

  // The libraries bound are the reduced ones beside this program.
  for (const char* name : {"qxUT10.dll", "qxDW10.dll"}) {
    HMODULE library = GetModuleHandleA(name);
    ASSERT_NE(library, nullptr) << name;
    char path[MAX_PATH] = "";
    GetModuleFileNameA(library, path, MAX_PATH);
    EXPECT_EQ(Lower(path), Lower(folder + name));
  }
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("qxUT10.dll"), "UtilTestHeapStatsA"), nullptr);

  auto getClassObject = tbx::client::Export<tbx::client::GetClassObjectFunction>(module, "DllGetClassObject");
  auto canUnloadNow = tbx::client::Export<tbx::client::CanUnloadNowFunction>(module, "DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  ITbXENUMFct* enumerator = nullptr;
  ASSERT_EQ(tbx::client::OpenEnumerator(getClassObject, &enumerator), S_OK);
  std::map<std::string, ITbXFunction*> functions;
  for (;;) {
    ITbXFunction* function = nullptr;
    ULONG fetched = 0;
    if (enumerator->Next(1, &function, &fetched) != S_OK || fetched != 1) break;
    BSTR name = nullptr;
    EXPECT_EQ(function->GetName(&name), S_OK);
    functions[name ? Utf8(name, SysStringLen(name)) : ""] = function;
    SysFreeString(name);
  }
  enumerator->Release();
  const std::set<std::string> expected = {"BMP.Rotate", "BMP.MapToGray", "BMP.Mask", "BMP.Emboss", "BMP.Smoothe"};
  std::set<std::string> names;
  for (auto& f : functions) names.insert(f.first);
  ASSERT_EQ(names, expected);

  // Each function once on a picture of the host's, wide enough for the vector kernels
  // (whose buffers come from the foreign heap, aligned as HeapAlloc aligns).
  HGLOBAL block = PictureBuilder(24, 67, 41).Random(21).Global();
  HostHandle handle(block);
  const std::string picture = HandleText(&handle);
  VARIANT none;
  VariantInit(&none);
  const struct {
    const char* function;
    VARIANT extra;
    std::pair<int, int> size;
  } calls[] = {
      {"BMP.Rotate", Number(90), {41, 67}},       {"BMP.MapToGray", none, {67, 41}},
      {"BMP.Mask", Text("Circle"), {67, 41}},     {"BMP.Emboss", Number(45), {67, 41}},
      {"BMP.Smoothe", Text("gauss"), {67, 41}},
  };
  for (const auto& c : calls) {
    EXPECT_EQ(Call(functions[c.function], picture, c.extra), c.size) << c.function;
  }
  EXPECT_EQ(handle.getHandleCalls, 5);
  EXPECT_EQ(handle.references, 1u);
  GlobalFree(block);

  // A drawing reference: the reduced drawing library's fixed 4 x 3 picture, turned.
  EXPECT_EQ(Call(functions["BMP.Rotate"], "any picture.png", Number(90)), std::make_pair(3, 4));

  for (auto& f : functions) f.second->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleImports, OnlyTheListedEntryPointsAndTheSystemLibraries) {
  std::ifstream in(OwnFolder() + "qxTB10BM.TBX", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pe::File file;
  ASSERT_TRUE(pe::Read(bytes.data(), bytes.size(), &file));
  ASSERT_EQ(file.kind, pe::Kind::kPe32);
  const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll",
                                        "advapi32.dll", "oleaut32.dll", "msvcrt.dll"};
  const std::map<std::string, std::set<std::string>> listed = {
      {"qxut10.dll",
       {"UtilJobOpenA", "UtilHeapCreate", "UtilHeapObjectAlloc", "UtilHeapObjectFree", "UtilHeapDelete",
        "UtilJobClose"}},
      {"qxdw10.dll", {"DwgJobOpen", "DwgSetExtA", "DwgGetHandleToDIB", "DwgJobClose"}},
  };
  std::map<std::string, std::set<std::string>> imported;
  for (const pe::ImportedLibrary& library : file.imports) {
    const std::string name = Lower(library.name);
    if (system.count(name)) continue;
    EXPECT_TRUE(listed.count(name)) << "the module imports " << library.name;
    for (const pe::Import& entry : library.entries) {
      EXPECT_FALSE(entry.name.empty()) << library.name << " imported by ordinal " << entry.ordinal;
      imported[name].insert(entry.name);
    }
  }
  EXPECT_EQ(imported, listed);
}

}  // namespace

// Loads the built extension module the way a host does, for tests through the host ABI.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/utf.h"
#include "include/tbx/abi.h"
#include "include/tbx/client.h"
#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"
#include "tests/common/heap_balance.h"

namespace tbxtest {

// The module file next to the test program.
inline std::string ModulePath() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  size_t slash = path.find_last_of("/\\");
  return path.substr(0, slash + 1) + "qxTB10BM.TBX";
}

using tbx::client::CanUnloadNowFunction;
using tbx::client::Export;
using tbx::client::GetClassObjectFunction;

// The module a host loads, by the file name its heap is kept under.
struct LoadedModule {
  static const char* File() { return "qxTB10BM.TBX"; }
};

// The module heap's statistics; false when the heap does not exist.
inline bool ModuleHeapStats(UtilHeapStats* stats) { return HeapStatsOf(LoadedModule::File(), stats); }

inline DWORD LiveBlocks() {
  UtilHeapStats stats;
  return ModuleHeapStats(&stats) ? stats.liveBlocks : DWORD(-1);
}

// Makes the nth module-heap allocation from now on fail once.
inline void FailAllocation(LONG nth) { UtilTestFailAllocationA(LoadedModule::File(), "MainHeap", nth); }

// One reference on an interface, released at the end of the scope.
template <class T>
class Ref {
 public:
  Ref() : p(nullptr) {}
  explicit Ref(T* object) : p(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) : p(other.p) { other.p = nullptr; }
  Ref& operator=(Ref&& other) {
    if (this != &other) {
      Reset();
      p = other.p;
      other.p = nullptr;
    }
    return *this;
  }
  ~Ref() { Reset(); }
  void Reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p);
  }
  T** typed() {
    Reset();
    return &p;
  }

 private:
  T* p;
};


// A host string slot: starts null (or with a text), the module reallocates it.
class Slot {
 public:
  Slot() : value(nullptr) {}
  explicit Slot(const std::string& text) : value(SysAllocString(Utf16(text).data())) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() { SysFreeString(value); }
  BSTR* operator&() { return &value; }
  BSTR get() const { return value; }
  bool IsNull() const { return value == nullptr; }
  std::string Text() const { return value ? Utf8(value, SysStringLen(value)) : std::string(); }

 private:
  BSTR value;
};

// The module loaded for one test. At the end every test must have released everything:
// the module then allows its unload and its heap holds no block (a freshly loaded module
// holds none, so the balance of the heap fixture is back to zero).
class ModuleTest : public HeapBalancedOn<::testing::Test, LoadedModule> {
 protected:
  void SetUp() override {
    module = LoadLibraryA(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << ModulePath();
    getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
    canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    HeapBalancedOn::SetUp();
    ASSERT_EQ(blocksAtStart, 0u) << "module heap blocks live after the load";
  }

  void TearDown() override {
    if (!module) return;
    EXPECT_EQ(canUnloadNow(), S_OK) << "objects still alive at the end of the test";
    HeapBalancedOn::TearDown();
    FreeLibrary(module);
  }

  Ref<IClassFactory> Factory() {
    Ref<IClassFactory> factory;
    EXPECT_EQ(tbx::client::BindFactory(getClassObject, factory.typed()), S_OK);
    return factory;
  }

  Ref<ITbXBase> Extension() {
    Ref<ITbXBase> extension;
    Ref<IClassFactory> factory = Factory();
    if (factory.get()) {
      EXPECT_EQ(tbx::client::CreateExtension(factory.get(), extension.typed()), S_OK);
    }
    return extension;
  }

  Ref<ITbXENUMFct> Enumerator() {
    Ref<ITbXENUMFct> enumerator;
    Ref<ITbXBase> extension = Extension();
    if (extension.get()) {
      EXPECT_EQ(tbx::client::OpenEnumerator(extension.get(), enumerator.typed()), S_OK);
    }
    return enumerator;
  }

  // The function object at an enumerator position (0 BMPRotate ... 4 BMPSmoothe), in its
  // initial language.
  Ref<ITbXFunction> Function(LONG position) {
    Ref<ITbXFunction> function;
    Ref<ITbXENUMFct> enumerator = Enumerator();
    if (!enumerator.get()) return function;
    EXPECT_EQ(enumerator->Skip(position), S_OK);
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(1, function.typed(), &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    return function;
  }

  // The same, switched to a host language code.
  Ref<ITbXFunction> Function(LONG position, LONG language) {
    Ref<ITbXFunction> function = Function(position);
    if (function.get()) {
      EXPECT_EQ(function->SetOption(tbx::OptionLanguage, language), S_OK);
    }
    return function;
  }

  HMODULE module = nullptr;
  GetClassObjectFunction getClassObject = nullptr;
  CanUnloadNowFunction canUnloadNow = nullptr;
};

inline std::string NameOf(ITbXFunction* function) {
  Slot name;
  EXPECT_EQ(function->GetName(&name), S_OK);
  return name.Text();
}

}  // namespace tbxtest

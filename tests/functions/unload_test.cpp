// The handle-object count as a host sees it: after every result is released the module
// unloads silently with an empty heap; a result never released is reported at unload to
// the trace viewer. The test holds the viewer's mailslot before the module is loaded, so
// it runs alone.
#include <gtest/gtest.h>

#include "include/tbx/client.h"
#include "tests/functions/drawing_host.h"

namespace {

using namespace tbxtest;

const char kUnloadMessage[] = "qxTB10BM:clsTbAutoReleaseHandle::ObjectCount() = ";

class Unload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer.Holds()) << "another viewer holds the trace mailslot";
    module = LoadLibraryA(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
    ASSERT_EQ(tbx::client::BindFactory(getClassObject, &factory), S_OK);
    ITbXBase* extension = nullptr;
    ASSERT_EQ(tbx::client::CreateExtension(factory, &extension), S_OK);
    ITbXENUMFct* enumerator = nullptr;
    ASSERT_EQ(tbx::client::OpenEnumerator(extension, &enumerator), S_OK);
    extension->Release();
    enumerator->Skip(kMapToGray);
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &mapToGray, &fetched), S_OK);
    enumerator->Release();
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }

  // A new result picture of the sample.
  ITbAutoReleaseHandle* Result() {
    VARIANT result, args[4];
    VariantInit(&result);
    for (VARIANT& a : args) VariantInit(&a);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(Utf16(Sample("tiles.bmp")).data());
    LONG type = 0, subtype = 0;
    EXPECT_EQ(mapToGray->Execute(&result, &type, &subtype, 0, 1, args[0], args[1], args[2], args[3]), S_OK);
    const std::string text = Utf8(result.bstrVal, SysStringLen(result.bstrVal));
    VariantClear(&result);
    VariantClear(&args[0]);
    ITbAutoReleaseHandle* object = ObjectOf(text);
    EXPECT_NE(object, nullptr) << text;
    return object;
  }

  // Releases the host's objects and unloads the module; the messages that arrived, each
  // without its line end.
  std::vector<std::string> UnloadMessages() {
    mapToGray->Release();
    factory->Release();
    blocksAtUnload = LiveBlocks();
    FreeLibrary(module);
    module = nullptr;
    return viewer.Lines();
  }

  static int Reports(const std::vector<std::string>& messages, const std::string& count) {
    int n = 0;
    for (const std::string& m : messages) {
      if (m.find("ObjectCount") == std::string::npos) continue;
      EXPECT_EQ(m, kUnloadMessage + count);
      ++n;
    }
    return n;
  }

  DWORD blocksAtUnload = 0;
  Viewer viewer;
  HMODULE module = nullptr;
  IClassFactory* factory = nullptr;
  ITbXFunction* mapToGray = nullptr;
};

TEST_F(Unload, EverythingReleasedUnloadsSilentlyWithAnEmptyHeap) {
  ITbAutoReleaseHandle* first = Result();
  ITbAutoReleaseHandle* second = Result();
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(Reports(UnloadMessages(), ""), 0);
  EXPECT_EQ(blocksAtUnload, 0u);
}

TEST_F(Unload, OneUnreleasedResultIsReported) {
  ITbAutoReleaseHandle* kept = Result();
  ITbAutoReleaseHandle* released = Result();
  released->Release();
  // The object goes with the module heap at unload; its picture is freed here, so that
  // only the count is left over.
  GlobalFree(static_cast<HGLOBAL>(kept->GetHandle()));
  EXPECT_EQ(Reports(UnloadMessages(), "1"), 1);
  EXPECT_NE(blocksAtUnload, 0u);
}

}  // namespace

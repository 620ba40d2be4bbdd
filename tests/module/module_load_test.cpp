// Loading and unloading the extension module through the platform loader.
#include <gtest/gtest.h>

#include "tests/module/module_host.h"

namespace {

using namespace tbxtest;

// Checks that the module heap exists exactly as long as the module is loaded, and that the handle
// from the loader matches the module's address in memory. Exports are called only between
// LoadLibraryA and FreeLibrary, since their addresses are invalid after the unload.
TEST(ModuleLoad, LoadsWithEmptyHeapAndUnloadsWithHeapDeleted) {
  UtilHeapStats stats;
  ASSERT_FALSE(ModuleHeapStats(&stats)) << "module heap exists before load";

  HMODULE module = LoadLibraryA(ModulePath().c_str());
  ASSERT_NE(module, nullptr) << ModulePath();

  // The job is named after the module file, the heap is "MainHeap", and nothing is allocated yet.
  ASSERT_TRUE(ModuleHeapStats(&stats));
  EXPECT_EQ(stats.liveBlocks, 0u);
  EXPECT_EQ(stats.liveBytes, 0u);

  auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  ASSERT_NE(canUnloadNow, nullptr);
  EXPECT_NE(Export<GetClassObjectFunction>(module, "DllGetClassObject"), nullptr);
  EXPECT_EQ(canUnloadNow(), S_OK);  // all counters 0 right after load

  char path[MAX_PATH] = "";
  ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
  std::string loaded(path);
  // If the path has no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is compared.
  EXPECT_EQ(loaded.substr(loaded.find_last_of("/\\") + 1), "qxTB10BM.TBX");

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(ModuleHeapStats(&stats)) << "module heap survived the unload";
}

TEST(ModuleLoad, LoadsAgainAfterUnload) {
  // Repeated rounds show that an unload leaves nothing that stops the next load from creating the
  // heap again.
  for (int round = 0; round < 3; ++round) {
    HMODULE module = LoadLibraryA(ModulePath().c_str());
    ASSERT_NE(module, nullptr);
    UtilHeapStats stats;
    EXPECT_TRUE(ModuleHeapStats(&stats));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(ModuleHeapStats(&stats));
  }
}

TEST(ModuleLoad, ModuleHandleIsTheLoadAddress) {
  HMODULE module = LoadLibraryA(ModulePath().c_str());
  ASSERT_NE(module, nullptr);
  MEMORY_BASIC_INFORMATION info;
  auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  // VirtualQuery returns the number of bytes it filled in, so a full structure means success. Any
  // address inside the module would do; an exported function is a handy one.
  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(canUnloadNow), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(module));
  FreeLibrary(module);
}

}  // namespace

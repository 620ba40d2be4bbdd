// Module names, handles and loading, with a small library of our own that records the
// order of its static construction, DllMain calls and static destruction.
#include <gtest/gtest.h>

#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32.h"

namespace {

// Checks how modules are named, found, loaded and unloaded, first on the executable and KERNEL32,
// then on small probe libraries. Exports are fetched by name and cast to function types such as
// those declared here; through them a test reads the probe's load events and hands it a buffer for
// the unload events. Load counts belong to the whole process, so each successful load needs a
// matching FreeLibrary, or later lookups still find the library. Events at process exit cannot be
// checked from inside that process, so a separate host program runs and its log is compared.
typedef const char* (*LoadEventsFunction)();
typedef void (*SetSinkFunction)(char*);
// WINAPI must match the real function: on 32-bit x86 a wrong calling convention unbalances the
// stack.
typedef DWORD(WINAPI* SpinCountFunction)(LPCRITICAL_SECTION, DWORD);

// The returned length leaves out the terminator, and a failed call returns 0 and so gives an empty
// string.
std::string ExecutablePath() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

// Keeps the trailing separator: "a/b.dll" gives "a/". Without a separator, npos + 1 wraps to 0 and
// the result is empty.
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.find_last_of("/\\") + 1); }

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n);
}

// The casts check nothing, so F must match the export's signature and calling convention. A
// missing export gives a null F, and a pointer obtained here is valid only while the module stays
// loaded.
template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TEST(Modules, ExecutableNameAndHandle) {
  std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_NE(exe.find("platform_kernel_test"), std::string::npos) << exe;
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(ModulePath(GetModuleHandleA(nullptr)), exe);
}

TEST(Modules, LongNameIsCutToTheBuffer) {
  std::string exe = ExecutablePath();
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  SetLastError(0);
  // A result equal to the given size, 5, signals the cut. Only four characters of the path are
  // compared, as the fifth place is needed for the terminator, and buffer[5] is the first byte
  // outside the given size.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buffer, 4), exe.substr(0, 4));
  EXPECT_EQ(buffer[5], 'x') << "nothing written past the buffer";
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x10000), buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST(Modules, Kernel32ExportsTheSpinCountCall) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandleA("kernel32"), kernel);
  EXPECT_EQ(GetModuleHandleA("Kernel32.dll"), kernel);
  auto setSpinCount = Export<SpinCountFunction>(kernel, "SetCriticalSectionSpinCount");
  ASSERT_NE(setSpinCount, nullptr);
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  setSpinCount(&cs, 4000);
  // The call returns the previous spin count, so the 4000 set by the first call comes back here.
  EXPECT_EQ(setSpinCount(&cs, 10), 4000u) << "the pointer reaches the real call";
  DeleteCriticalSection(&cs);

  SetLastError(0);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunctionAnywhere"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
}

TEST(Modules, UnknownNamesAreNotFound) {
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST(Modules, LibraryLifecycleRunsConstructorsDllMainAndDestructorsInOrder) {
  // An earlier load would leave the count above zero, and the final FreeLibrary below would then
  // not unload the library.
  ASSERT_EQ(GetModuleHandleA(PROBE_LIBRARY), nullptr) << "loaded before the test";
  HMODULE library = LoadLibraryA(PROBE_LIBRARY);  // found next to the executable
  ASSERT_NE(library, nullptr);

  auto loadEvents = Export<LoadEventsFunction>(library, "ProbeLoadEvents");
  auto setSink = Export<SetSinkFunction>(library, "ProbeSetSink");
  ASSERT_NE(loadEvents, nullptr);
  ASSERT_NE(setSink, nullptr);
  EXPECT_STREQ(loadEvents(), "CA") << "static constructor, then DllMain(PROCESS_ATTACH)";
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(library, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);

  // The handle is the load address: VirtualQuery on its code gives it back.
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(loadEvents), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(library));
  EXPECT_EQ(info.Type, (DWORD)MEM_IMAGE);

  std::string path = ModulePath(library);
  EXPECT_EQ(DirectoryOf(path), DirectoryOf(ExecutablePath()));
  EXPECT_EQ(path.substr(path.find_last_of("/\\") + 1), PROBE_LIBRARY);
  EXPECT_EQ(GetModuleHandleA(PROBE_LIBRARY), library);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), library);
  std::string upper = PROBE_LIBRARY;
  for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_EQ(GetModuleHandleA(upper.c_str()), library) << "names match without case";
  HMODULE again = LoadLibraryA(upper.c_str());
  EXPECT_EQ(again, library) << "loading by the name in other case finds the same file";
  // The load under the upper-case name raised the count to 2; this brings it back to 1, on which
  // the counting below relies.
  if (again) FreeLibrary(again);
  std::string stem = std::string(PROBE_LIBRARY).substr(0, std::string(PROBE_LIBRARY).find('.'));
  EXPECT_EQ(GetModuleHandleA(stem.c_str()), library) << "and without extension";

  // A second load only counts.
  ASSERT_EQ(LoadLibraryA(PROBE_LIBRARY), library);
  EXPECT_STREQ(loadEvents(), "CA");
  char unload[16] = "";
  // The probe's own log disappears with the library, so the unload events go to memory of the
  // test. The buffer must be set before the last FreeLibrary.
  setSink(unload);
  // The count goes from 2 to 1, which runs neither DllMain nor a destructor.
  EXPECT_TRUE(FreeLibrary(library));
  EXPECT_STREQ(unload, "") << "still loaded once";
  EXPECT_EQ(GetModuleHandleA(PROBE_LIBRARY), library);

  // The count reaches 0 and the code is unmapped, so loadEvents and setSink must not be called
  // from here on.
  EXPECT_TRUE(FreeLibrary(library));
  EXPECT_STREQ(unload, "dD") << "DllMain(PROCESS_DETACH), then the static destructor";
  EXPECT_EQ(GetModuleHandleA(PROBE_LIBRARY), nullptr) << "unloaded";
}

// A process that ends without FreeLibrary: each library still loaded gets
// DllMain(PROCESS_DETACH) with a non-null lpReserved ('e'), the last loaded first, each
// before its own static destructor ('D'). One unloaded before gets the plain detach ('d').
TEST(Modules, ProcessExitDetachesTheLibrariesStillLoadedLastFirst) {
  // The log is read in pairs of library tag and event. "be bD ae aD" is b detached at exit and
  // destroyed, then a; "ad aD be bD" is a freed early, then b at exit.
  const struct {
    const char* options;
    const char* events;
  } cases[] = {
      {"", "bebDaeaD"},
      {"--free-first ", "adaDbebD"},
  };
  const std::string log = "platform_exit_host.log";
  for (const auto& c : cases) {
    // The probe appends to its log, so events left from an earlier run would stand before the new
    // ones.
    std::remove(log.c_str());
    const std::string command =
        std::string(EXIT_HOST) + " " + log + " " + c.options + PROBE_LIBRARY + " " + PROBE_SECOND_LIBRARY;
    // std::system returns after the host has ended, so the log already holds the exit events when
    // it is opened.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(log, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string events((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(events, c.events) << command;
  }
  std::remove(log.c_str());
}

TEST(Modules, LibraryThatRefusesAttachIsNotLoaded) {
  SetLastError(0);
  // This variant's DllMain returns FALSE on attach, so the load is undone and there is no handle
  // to free.
  EXPECT_EQ(LoadLibraryA(PROBE_REFUSE_LIBRARY), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(GetModuleHandleA(PROBE_REFUSE_LIBRARY), nullptr);
}

}  // namespace

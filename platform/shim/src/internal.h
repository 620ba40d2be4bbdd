// Helpers shared by the shim's subsystems; nothing here is exported from the library.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "win32shim/kernel.h"

namespace shim __attribute__((visibility("hidden"))) {

// One line of /proc/self/maps.
struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool read = false, write = false, execute = false, shared = false;
  uint64_t offset = 0;
  uint64_t inode = 0;
  std::string path;  // empty for anonymous memory
};
// The process's mappings in address order (read fresh on every call).
std::vector<Mapping> ReadMappings();

// A loaded ELF object: its handle (the address where its first byte is mapped), the
// bias of its addresses, its PT_LOAD segments and its path.
struct LoadedObject {
  uintptr_t base = 0;
  uintptr_t bias = 0;
  std::vector<std::pair<uintptr_t, uintptr_t>> segments;  // pages [start, end) of each PT_LOAD
  std::string path;                                       // full path; the executable's from /proc/self/exe
  bool isExecutable = false;
};

// The loader's counts of objects added and removed, when it reports them.
struct LoaderCounts {
  unsigned long long adds = 0, subs = 0;
  bool known = false;
};

// A snapshot of the mappings and loaded objects, shared and never changed once made; when
// it is replaced is written at the top of process_maps.cpp.
struct ProcessMap {
  std::vector<Mapping> mappings;  // address order
  std::vector<LoadedObject> objects;
  LoaderCounts counts;  // when objects was read
  size_t FirstMappingEndingAbove(uintptr_t address) const;  // mappings.size() when none
  const Mapping* MappingAt(uintptr_t address) const;
  const LoadedObject* ObjectContaining(uintptr_t address) const;
  const LoadedObject* ObjectAt(uintptr_t base) const;
};
// The snapshot, replaced first where it is stale for address.
std::shared_ptr<const ProcessMap> ProcessMapFor(uintptr_t address);
// Drops the snapshot after the shim changed the protection of mapped pages itself.
void ForgetProcessMap();

// The loaded objects as of the last load or unload.
std::vector<LoadedObject> LoadedObjects();
// The object whose PT_LOAD segments contain the address.
bool ObjectContaining(uintptr_t address, LoadedObject* out);
// The object whose handle is base.
bool ObjectAt(uintptr_t base, LoadedObject* out);
std::string ExecutablePath();
uintptr_t ShimBase();

// Kernel objects behind HANDLE values (files, mailslots). A handle is looked up in a
// checked table, so a stale or invented handle fails the call instead of crashing it.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual BOOL Read(void* data, DWORD bytes, DWORD* read);
  virtual BOOL Write(const void* data, DWORD bytes, DWORD* written);
  // Called once when the last handle is closed, before the object is released.
  virtual void Close() {}
};
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);  // null + ERROR_INVALID_HANDLE when unknown
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

// Code-page services used by other subsystems.
UINT ResolveCodePage(UINT codePage);  // CP_ACP/CP_OEMCP to numbers
// Converts ANSI text to UTF-16 (no terminator handling); unmappable bytes follow Windows.
std::u16string AnsiToUtf16(UINT codePage, const char* text, size_t bytes);

// The folder for the shim's sockets: $WIN32SHIM_RUNTIME_DIR, else $XDG_RUNTIME_DIR/win32shim,
// else /tmp/win32shim-<uid>; created with mode 0700. Empty when it cannot be created.
std::string RuntimeDir();

// Maps an errno value to a Win32 error code.
DWORD ErrorFromErrno(int error);

}  // namespace shim

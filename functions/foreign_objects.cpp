// Foreign handle objects (see foreign_objects.h).
#include "functions/foreign_objects.h"

#include "functions/own_objects.h"
#include "maker/qxDW10/qxDW10.h"
#include "maker/qxUT10/qxUT10.h"
#include "platform/fault_guard.h"
#include "platform/host_image.h"
#include "platform/page_access.h"

namespace {

// The slots the module relies on: the three of IUnknown and GetHandle.
const int kSlotCount = 4;
const int kGetHandleSlot = 3;

bool Aligned(const void* p) { return (reinterpret_cast<UINT_PTR>(p) & (sizeof(void*) - 1)) == 0; }

// A pointer read from memory the module does not own, byte by byte and outside the
// address sanitizer's view: the memory is readable (checked before), but a host may
// name memory it has already freed.
__attribute__((no_sanitize_address)) const void* ReadForeignPointer(const void* at) {
  const volatile BYTE* p = static_cast<const volatile BYTE*>(at);
  UINT_PTR value = 0;
  for (size_t i = sizeof value; i-- > 0;) value = (value << 8) | p[i];
  return reinterpret_cast<const void*>(value);
}

// The object's first word lies in committed memory that may be read and written. The
// read probe comes first: it is the cheaper answer for an address where nothing is.
bool WritableWord(const void* object) {
  if (!object || !Aligned(object) || IsBadReadPtr(object, sizeof(void*))) return false;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(object, &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && PageReadable(info.Protect) && PageWritable(info.Protect);
}

// What the fault guard runs: GetHandle, in a guard of its own, then for a packed DIB the
// global block locked, its first and last byte read, and unlocked. The lock is noted so
// that it is given back after a fault. The inner guard finds the outer one's handlers in
// place, so the two cost about what one does.
struct ForeignRead {
  ITbAutoReleaseHandle* object;
  DWORD type;
  HANDLE handle;
  bool faulted;
  HGLOBAL locked;
};

__attribute__((no_sanitize_address)) void* STDMETHODCALLTYPE ReadUnderGuard(void* context) {
  ForeignRead* read = static_cast<ForeignRead*>(context);
  const void* const* table = static_cast<const void* const*>(ReadForeignPointer(read->object));
  void* got = nullptr;
  if (!GuardedCall(ReadForeignPointer(table + kGetHandleSlot), read->object, &got)) {
    read->faulted = true;
    return nullptr;
  }
  read->handle = static_cast<HANDLE>(got);
  if (read->type != DWORD(tbx::HandleTypePackedDib) || !got) return nullptr;
  HGLOBAL block = static_cast<HGLOBAL>(got);
  const volatile BYTE* bytes = static_cast<const volatile BYTE*>(GlobalLock(block));
  if (!bytes) return nullptr;
  read->locked = block;
  const SIZE_T size = GlobalSize(block);
  if (size != 0) {
    (void)bytes[0];
    (void)bytes[size - 1];
  }
  read->locked = nullptr;
  GlobalUnlock(block);
  return nullptr;
}

// The images of the module and of the two libraries it binds to, which make no handle
// objects: a table in them belongs to an object of theirs (a filter, a heap), and its
// slots do what that object does. Found once, through code of each.
bool InOwnOrLibraryImage(const BYTE* image) {
  static const BYTE* images[3];
  static bool found = false;
  if (!found) {
    const void* code[3] = {reinterpret_cast<const void*>(&CheckForeignObject),
                           reinterpret_cast<const void*>(&UtilHeapObjectAlloc),
                           reinterpret_cast<const void*>(&DwgJobOpen)};
    for (int i = 0; i < 3; ++i) images[i] = ImageOfFunction(code[i]);
    // Where the module's code is linked into the host program itself (the fuzz targets),
    // its image is the host's, whose objects are the host's.
    if (images[0] == reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr))) images[0] = nullptr;
    found = true;
  }
  for (const BYTE* own : images) {
    if (own && own == image) return true;
  }
  return false;
}

}  // namespace

ForeignVerdict CheckForeignObject(const void* object) {
  ForeignVerdict verdict = {ForeignCheck::kObject, 0};
  if (!WritableWord(object)) return verdict;
  const void* const* table = static_cast<const void* const*>(ReadForeignPointer(object));
  verdict.failed = ForeignCheck::kOwnObject;
  if (IsOwnInterfaceTable(table)) return verdict;

  // The table: an aligned run of the slots inside one read-only section of an image.
  verdict.failed = ForeignCheck::kTableInImage;
  ImageSection section, last;
  if (!Aligned(table) || !FindImageSection(table, &section) || !FindImageSection(table + kSlotCount - 1, &last) ||
      last.start != section.start || reinterpret_cast<const BYTE*>(table + kSlotCount) > section.end)
    return verdict;
  verdict.failed = ForeignCheck::kTableResources;
  if (section.resources) return verdict;
  verdict.failed = ForeignCheck::kTableOfModule;
  if (InOwnOrLibraryImage(section.image)) return verdict;
  verdict.failed = ForeignCheck::kTableWritable;
  if (section.writable || last.writable) return verdict;

  verdict.failed = ForeignCheck::kSlotInCode;
  for (int i = 0; i < kSlotCount; ++i) {
    verdict.slot = i;
    ImageSection code;
    if (!FindImageSection(ReadForeignPointer(table + i), &code) || code.image != section.image || !code.executable)
      return verdict;
  }
  verdict.failed = ForeignCheck::kPassed;
  verdict.slot = 0;
  return verdict;
}

const char* DescribeVerdict(const ForeignVerdict& verdict) {
  switch (verdict.failed) {
    case ForeignCheck::kPassed: return "it passes every test";
    case ForeignCheck::kObject: return "the object is not in committed, readable, writable memory";
    case ForeignCheck::kOwnObject: return "it is an object of the module that is no live handle object";
    case ForeignCheck::kTableInImage: return "its interface table lies in no section of a loaded image";
    case ForeignCheck::kTableWritable: return "its interface table lies in writable memory";
    case ForeignCheck::kTableOfModule: return "its interface table lies in the module or in a library it binds to";
    case ForeignCheck::kTableResources: return "its interface table lies in the resources of an image";
    case ForeignCheck::kSlotInCode: break;
  }
  static const char* const kSlotTexts[kSlotCount] = {
      "its QueryInterface slot leads into no code of the table's image",
      "its AddRef slot leads into no code of the table's image",
      "its Release slot leads into no code of the table's image",
      "its GetHandle slot leads into no code of the table's image",
  };
  return kSlotTexts[verdict.slot >= 0 && verdict.slot < kSlotCount ? verdict.slot : kGetHandleSlot];
}

bool ReadForeignHandle(ITbAutoReleaseHandle* object, DWORD type, HANDLE* handle) {
  ForeignRead read = {object, type, nullptr, false, nullptr};
  void* ignored = nullptr;
  const bool returned = GuardedCall(reinterpret_cast<const void*>(&ReadUnderGuard), &read, &ignored);
  if (!returned || read.faulted) {
    if (read.locked) GlobalUnlock(read.locked);
    return false;
  }
  *handle = read.handle;
  return true;
}

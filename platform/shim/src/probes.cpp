// VirtualQuery over the snapshot of the mappings and loaded objects (process_maps.cpp says
// when it is read again), and the read probes.
//
// The probes never fault and install no signal handler: they copy one byte of every page
// concerned through process_vm_readv on the own process, which fails with EFAULT where a
// page cannot be read. Where the kernel refuses that call, they check the ranges against
// /proc/self/maps instead.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "internal.h"

namespace shim {
bool QueryAllocatedRegion(uintptr_t address, MEMORY_BASIC_INFORMATION* info);
}

namespace {

// Highest user address + 1 on x86-64 with 4-level paging; VirtualQuery beyond it fails.
constexpr uintptr_t kUserLimit = uintptr_t(1) << 47;

uintptr_t PageSize() {
  static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
  return size;
}

// The process id for process_vm_readv without a system call per probe (a third of a
// probe's cost): kept in a page that the kernel clears in a forked child
// (MADV_WIPEONFORK), so that a child asks again. Where the kernel lacks that advice, each
// probe asks.
pid_t OwnPid() {
  static pid_t* const cached = []() -> pid_t* {
    void* page = mmap(nullptr, PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return nullptr;
    if (madvise(page, PageSize(), MADV_WIPEONFORK) != 0) {
      munmap(page, PageSize());
      return nullptr;
    }
    return static_cast<pid_t*>(page);
  }();
  if (!cached) return getpid();
  pid_t pid = __atomic_load_n(cached, __ATOMIC_RELAXED);
  if (pid == 0) {
    pid = getpid();
    __atomic_store_n(cached, pid, __ATOMIC_RELAXED);
  }
  return pid;
}

DWORD ProtectOf(const shim::Mapping& m) {
  if (m.execute) return m.write ? PAGE_EXECUTE_READWRITE : (m.read ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
  if (m.write) return PAGE_READWRITE;
  return m.read ? PAGE_READONLY : PAGE_NOACCESS;
}

bool SameAccess(const shim::Mapping& a, const shim::Mapping& b) {
  return a.read == b.read && a.write == b.write && a.execute == b.execute;
}

// The ranges of [start, end) that readable mappings cover, checked against the maps.
bool RangeReadableByMaps(uintptr_t start, uintptr_t end) {
  std::vector<shim::Mapping> maps = shim::ReadMappings();
  uintptr_t at = start;
  for (const shim::Mapping& m : maps) {
    if (m.end <= at) continue;
    if (m.start > at || !m.read) return false;
    at = m.end;
    if (at >= end) return true;
  }
  return false;
}

enum class Probe { kReadable, kUnreadable, kUnavailable };

// Copies bytes from the own address space without faulting.
Probe CopyOwn(void* to, uintptr_t from, size_t bytes) {
  iovec local = {to, bytes};
  iovec remote = {reinterpret_cast<void*>(from), bytes};
  ssize_t got = process_vm_readv(OwnPid(), &local, 1, &remote, 1, 0);
  if (got == ssize_t(bytes)) return Probe::kReadable;
  if (got >= 0 || errno == EFAULT) return Probe::kUnreadable;
  return Probe::kUnavailable;
}

bool SafeCopy(void* to, uintptr_t from, size_t bytes) {
  switch (CopyOwn(to, from, bytes)) {
    case Probe::kReadable: return true;
    case Probe::kUnreadable: return false;
    case Probe::kUnavailable: break;
  }
  if (!RangeReadableByMaps(from, from + bytes)) return false;
  memcpy(to, reinterpret_cast<const void*>(from), bytes);
  return true;
}

// One byte of every page of [start, start + bytes), in batches of single-byte pieces.
bool RangeReadable(uintptr_t start, size_t bytes) {
  const uintptr_t page = PageSize();
  const uintptr_t last = start + bytes - 1;
  constexpr int kBatch = 256;
  unsigned char sink[kBatch];
  iovec local[kBatch], remote[kBatch];
  uintptr_t at = start;
  bool done = false;
  while (!done) {
    int n = 0;
    while (n < kBatch && !done) {
      local[n] = {&sink[n], 1};
      remote[n] = {reinterpret_cast<void*>(at), 1};
      ++n;
      uintptr_t next = (at & ~(page - 1)) + page;
      if (next == 0 || next > last) done = true;  // this page holds the last byte
      else at = next;
    }
    ssize_t got = process_vm_readv(OwnPid(), local, n, remote, n, 0);
    if (got < 0 && errno != EFAULT) return RangeReadableByMaps(start, last + 1);
    if (got != n) return false;
  }
  return true;
}

// Reads units of unitSize bytes from p until a zero unit or max units; false when a byte
// on the way cannot be read.
bool StringReadable(uintptr_t p, size_t unitSize, UINT_PTR max) {
  const uintptr_t page = PageSize();
  unsigned char buffer[8192];
  unsigned char carry[2];
  size_t carried = 0;
  UINT_PTR units = 0;
  uintptr_t at = p;
  while (units < max) {
    size_t chunk = size_t((at & ~(page - 1)) + page - at);
    if (chunk > sizeof buffer) chunk = sizeof buffer;
    if (max - units <= chunk) {
      size_t needBytes = size_t(max - units) * unitSize - carried;
      if (needBytes < chunk) chunk = needBytes;
    }
    if (!SafeCopy(buffer, at, chunk)) return false;
    size_t i = 0;
    if (carried) {  // a unit split across two chunks
      carry[1] = buffer[0];
      if (carry[0] == 0 && carry[1] == 0) return true;
      ++units;
      i = 1;
      carried = 0;
    }
    for (; i + unitSize <= chunk && units < max; i += unitSize, ++units) {
      if (buffer[i] == 0 && (unitSize == 1 || buffer[i + 1] == 0)) return true;
    }
    if (i < chunk) {
      carry[0] = buffer[i];
      carried = 1;
    }
    at += chunk;
    if (at < p) return false;  // wrapped around the address space
  }
  return true;
}

}  // namespace

extern "C" SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  const uintptr_t page = PageSize();
  const uintptr_t at = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  if (at >= kUserLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (shim::QueryAllocatedRegion(at, info)) return sizeof(MEMORY_BASIC_INFORMATION);

  const std::shared_ptr<const shim::ProcessMap> snapshot = shim::ProcessMapFor(at);
  const std::vector<shim::Mapping>& maps = snapshot->mappings;
  const size_t i = snapshot->FirstMappingEndingAbove(at);
  if (i == maps.size() || maps[i].start > at) {
    info->BaseAddress = reinterpret_cast<LPVOID>(at);
    info->AllocationBase = nullptr;
    info->AllocationProtect = 0;
    info->RegionSize = (i == maps.size() ? kUserLimit : maps[i].start) - at;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    info->Type = 0;
    return sizeof(MEMORY_BASIC_INFORMATION);
  }

  // An image is one allocation from its handle to the end of its last segment; other
  // memory is grouped with the contiguous mappings of the same file (or of no file)
  // before it.
  const shim::LoadedObject* object = snapshot->ObjectContaining(at);
  if (!object) object = snapshot->ObjectAt(maps[i].start);
  uintptr_t groupStart, groupEnd;
  DWORD type, allocationProtect;
  if (object) {
    groupStart = object->base;
    groupEnd = 0;
    for (const auto& s : object->segments) groupEnd = std::max(groupEnd, s.second);
    type = MEM_IMAGE;
    allocationProtect = PAGE_EXECUTE_WRITECOPY;
  } else {
    size_t first = i;
    while (first > 0 && maps[first - 1].end == maps[first].start && maps[first - 1].inode == maps[i].inode &&
           maps[first - 1].path == maps[i].path)
      --first;
    size_t last = i;
    while (last + 1 < maps.size() && maps[last + 1].start == maps[last].end && maps[last + 1].inode == maps[i].inode &&
           maps[last + 1].path == maps[i].path)
      ++last;
    groupStart = maps[first].start;
    groupEnd = maps[last].end;
    type = (maps[i].inode != 0 && !maps[i].path.empty() && maps[i].path[0] == '/') ? MEM_MAPPED : MEM_PRIVATE;
    allocationProtect = ProtectOf(maps[first]);
  }
  size_t last = i;
  while (last + 1 < maps.size() && maps[last + 1].start == maps[last].end && maps[last + 1].end <= groupEnd &&
         SameAccess(maps[last + 1], maps[i]))
    ++last;
  uintptr_t end = std::min(maps[last].end, std::max(groupEnd, maps[i].end));
  bool reserved = !maps[i].read && !maps[i].write && !maps[i].execute;
  info->BaseAddress = reinterpret_cast<LPVOID>(at);
  info->AllocationBase = reinterpret_cast<LPVOID>(groupStart);
  info->AllocationProtect = allocationProtect;
  info->RegionSize = end - at;
  info->State = reserved ? MEM_RESERVE : MEM_COMMIT;
  info->Protect = reserved ? 0 : ProtectOf(maps[i]);
  info->Type = type;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

// Zero bytes are never bad; a null pointer with a size is.
extern "C" BOOL WINAPI IsBadReadPtr(const void* p, UINT_PTR bytes) {
  if (bytes == 0) return FALSE;
  uintptr_t start = reinterpret_cast<uintptr_t>(p);
  if (!p || start + bytes - 1 < start) return TRUE;
  return RangeReadable(start, size_t(bytes)) ? FALSE : TRUE;
}

// A null pointer is bad even for 0 units; otherwise reads up to max characters or the
// terminator, whichever comes first.
extern "C" BOOL WINAPI IsBadStringPtrA(LPCSTR p, UINT_PTR max) {
  if (!p) return TRUE;
  return StringReadable(reinterpret_cast<uintptr_t>(p), 1, max) ? FALSE : TRUE;
}

extern "C" BOOL WINAPI IsBadStringPtrW(LPCWSTR p, UINT_PTR max) {
  if (!p) return TRUE;
  return StringReadable(reinterpret_cast<uintptr_t>(p), 2, max) ? FALSE : TRUE;
}

// Global memory (fixed and movable blocks) and the virtual-memory calls over mmap.
//
// Every global block is an entry of a table keyed by its handle, so that a bad or freed
// handle fails the call instead of touching memory. A fixed block's handle is its address,
// as on Windows. A movable block's handle is an address inside a reserved, inaccessible
// range of address space, so it can never be confused with a block's address and never be
// dereferenced by mistake; handle slots are handed out round-robin, so a freed handle stays
// invalid for as long as possible before its slot is reused.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "platform/large_blocks.h"

namespace {

struct GlobalBlock {
  void* data = nullptr;  // null for a discarded (zero-size movable) block
  SIZE_T size = 0;       // the requested size
  UINT flags = 0;
  UINT locks = 0;
  bool moveable = false;
};

constexpr size_t kHandleSlots = size_t(1) << 20;
constexpr uintptr_t kSlotBytes = 8;

struct GlobalTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, GlobalBlock> byHandle;
  std::unordered_map<uintptr_t, uintptr_t> handleOfData;  // movable blocks only
  uintptr_t slotBase = 0;  // reserved range for movable handles
  size_t nextSlot = 0;

  uintptr_t NewMoveableHandle() {
    if (!slotBase) {
      void* range = mmap(nullptr, kHandleSlots * kSlotBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (range == MAP_FAILED) return 0;
      slotBase = reinterpret_cast<uintptr_t>(range);
    }
    for (size_t tried = 0; tried < kHandleSlots; ++tried) {
      // +4: movable handles are 4 modulo 8, as Windows hands them out.
      uintptr_t handle = slotBase + nextSlot * kSlotBytes + 4;
      nextSlot = (nextSlot + 1) % kHandleSlots;
      if (!byHandle.count(handle)) return handle;
    }
    return 0;
  }
};

GlobalTable& Globals() {
  static GlobalTable* table = new GlobalTable;  // never destroyed: usable during static destruction
  return *table;
}

// Picture-sized blocks on huge pages; free() releases them as any other.
void* AllocateData(size_t bytes) {
  return largeblocks::Large(bytes) ? largeblocks::AllocateOnHugePages(bytes) : malloc(bytes);
}

GlobalBlock* FindBlock(GlobalTable& table, HGLOBAL mem) {
  auto it = table.byHandle.find(reinterpret_cast<uintptr_t>(mem));
  if (it == table.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  GlobalTable& table = Globals();
  bool moveable = (flags & GMEM_MOVEABLE) != 0;
  void* data = nullptr;
  if (!moveable || bytes > 0) {
    data = (flags & GMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : AllocateData(bytes ? bytes : 1);
    if (!data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> hold(table.mutex);
  uintptr_t handle = moveable ? table.NewMoveableHandle() : reinterpret_cast<uintptr_t>(data);
  if (!handle) {
    free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  GlobalBlock block;
  block.data = data;
  block.size = bytes;
  block.flags = flags;
  block.moveable = moveable;
  table.byHandle[handle] = block;
  if (moveable && data) table.handleOfData[reinterpret_cast<uintptr_t>(data)] = handle;
  return reinterpret_cast<HGLOBAL>(handle);
}

extern "C" HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  if (bytes == 0 || (flags & GMEM_MODIFY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> hold(table.mutex);
  GlobalBlock* block = FindBlock(table, mem);
  if (!block) return nullptr;
  const bool mayMove = block->locks == 0 || (flags & GMEM_MOVEABLE);
  void* data = block->data;
  if (!mayMove || (!block->moveable && !(flags & GMEM_MOVEABLE))) {
    // In place only: a smaller size is kept in the same bytes, a larger one is refused.
    if (!data || bytes > block->size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    block->size = bytes;
    return mem;
  }
  const uintptr_t oldData = reinterpret_cast<uintptr_t>(data);
  void* moved = realloc(data, bytes);  // a discarded block (no data) comes back to life
  if (!moved) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T kept = oldData ? block->size : 0;
  if ((flags & GMEM_ZEROINIT) && bytes > kept) memset(static_cast<char*>(moved) + kept, 0, bytes - kept);
  block->data = moved;
  block->size = bytes;
  if (!block->moveable) {
    GlobalBlock fixed = *block;
    table.byHandle.erase(reinterpret_cast<uintptr_t>(mem));
    table.byHandle[reinterpret_cast<uintptr_t>(moved)] = fixed;
    return reinterpret_cast<HGLOBAL>(moved);
  }
  if (oldData) table.handleOfData.erase(oldData);
  table.handleOfData[reinterpret_cast<uintptr_t>(moved)] = reinterpret_cast<uintptr_t>(mem);
  return mem;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> hold(table.mutex);
  GlobalBlock* block = FindBlock(table, mem);
  if (!block) return nullptr;
  if (!block->moveable) return block->data;
  if (!block->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  ++block->locks;
  return block->data;
}

// TRUE while the block stays locked; FALSE with NO_ERROR when the count reached 0. A fixed
// block has no lock count and always answers TRUE.
extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> hold(table.mutex);
  GlobalBlock* block = FindBlock(table, mem);
  if (!block) return FALSE;
  if (!block->moveable) return TRUE;
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> hold(table.mutex);
  GlobalBlock* block = FindBlock(table, mem);
  if (!block || !block->data) return 0;
  return block->size;
}

extern "C" UINT WINAPI GlobalFlags(HGLOBAL mem) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> hold(table.mutex);
  GlobalBlock* block = FindBlock(table, mem);
  if (!block) return GMEM_INVALID_HANDLE;
  UINT flags = (block->locks > GMEM_LOCKCOUNT ? GMEM_LOCKCOUNT : block->locks) | (block->flags & GMEM_DISCARDABLE);
  if (block->moveable && !block->data) flags |= GMEM_DISCARDED;
  return flags;
}

// Null on success (locked blocks are freed too, as on Windows); the handle itself when it
// names no block.
extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  GlobalTable& table = Globals();
  void* data;
  {
    std::lock_guard<std::mutex> hold(table.mutex);
    GlobalBlock* block = FindBlock(table, mem);
    if (!block) return mem;
    data = block->data;
    if (block->moveable && data) table.handleOfData.erase(reinterpret_cast<uintptr_t>(data));
    table.byHandle.erase(reinterpret_cast<uintptr_t>(mem));
  }
  free(data);
  return nullptr;
}

extern "C" HGLOBAL WINAPI GlobalHandle(LPCVOID address) {
  GlobalTable& table = Globals();
  std::lock_guard<std::mutex> hold(table.mutex);
  uintptr_t key = reinterpret_cast<uintptr_t>(address);
  auto moveable = table.handleOfData.find(key);
  if (moveable != table.handleOfData.end()) return reinterpret_cast<HGLOBAL>(moveable->second);
  auto fixed = table.byHandle.find(key);
  if (fixed != table.byHandle.end() && !fixed->second.moveable) return reinterpret_cast<HGLOBAL>(key);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// ---- Virtual memory ------------------------------------------------------------------
// Regions made by VirtualAlloc are remembered page by page (reserved or committed, and the
// protection), so that VirtualQuery reports them exactly as Windows would even where the
// kernel has merged neighbouring mappings.

namespace {

struct Region {
  SIZE_T size = 0;
  DWORD allocationProtect = 0;
  std::vector<DWORD> protect;  // per page; 0 = reserved, not committed
};

struct RegionTable {
  std::mutex mutex;
  std::map<uintptr_t, Region> regions;
};

RegionTable& Regions() {
  static RegionTable* table = new RegionTable;
  return *table;
}

uintptr_t PageSize() {
  static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
  return size;
}

bool ProtectionToPosix(DWORD protect, int* out) {
  switch (protect & 0xFF) {
    case PAGE_NOACCESS: *out = PROT_NONE; return true;
    case PAGE_READONLY: *out = PROT_READ; return true;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: *out = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *out = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *out = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: *out = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

// Pages outside the shim's regions (an image's, say), as Windows lets VirtualProtect
// change them: every page of the range must be committed; the old protection is that of
// the first page.
BOOL ProtectMappedPages(uintptr_t start, uintptr_t end, int posix, PDWORD oldProtect) {
  MEMORY_BASIC_INFORMATION info;
  for (uintptr_t p = start; p < end; p += PageSize()) {
    if (VirtualQuery(reinterpret_cast<LPCVOID>(p), &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    if (p == start) *oldProtect = info.Protect;
  }
  if (mprotect(reinterpret_cast<void*>(start), end - start, posix) != 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  shim::ForgetProcessMap();
  return TRUE;
}

// The region holding address, or null.
std::map<uintptr_t, Region>::iterator RegionOf(RegionTable& table, uintptr_t address) {
  auto it = table.regions.upper_bound(address);
  if (it == table.regions.begin()) return table.regions.end();
  --it;
  return address < it->first + it->second.size ? it : table.regions.end();
}

}  // namespace

namespace shim {

// Fills info for an address inside a VirtualAlloc region; false when it lies in none.
bool QueryAllocatedRegion(uintptr_t address, MEMORY_BASIC_INFORMATION* info) {
  RegionTable& table = Regions();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto it = RegionOf(table, address);
  if (it == table.regions.end()) return false;
  const uintptr_t page = PageSize();
  const Region& region = it->second;
  size_t first = (address - it->first) / page;
  size_t last = first;
  while (last + 1 < region.protect.size() && region.protect[last + 1] == region.protect[first]) ++last;
  info->BaseAddress = reinterpret_cast<LPVOID>(it->first + first * page);
  info->AllocationBase = reinterpret_cast<LPVOID>(it->first);
  info->AllocationProtect = region.allocationProtect;
  info->RegionSize = (last - first + 1) * page;
  info->State = region.protect[first] ? MEM_COMMIT : MEM_RESERVE;
  info->Protect = region.protect[first];
  info->Type = MEM_PRIVATE;
  return true;
}

}  // namespace shim

extern "C" LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
  int posix;
  if (bytes == 0 || !(type & (MEM_COMMIT | MEM_RESERVE)) || !ProtectionToPosix(protect, &posix)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uintptr_t page = PageSize();
  uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(address) + bytes + page - 1) & ~(page - 1);
  RegionTable& table = Regions();
  std::lock_guard<std::mutex> hold(table.mutex);
  if (address && !(type & MEM_RESERVE)) {
    // Commit pages of a region reserved earlier.
    auto it = RegionOf(table, start);
    if (it == table.regions.end() || end > it->first + it->second.size) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(start), end - start, posix) != 0) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    for (uintptr_t p = start; p < end; p += page) it->second.protect[(p - it->first) / page] = protect;
    return reinterpret_cast<LPVOID>(start);
  }
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (address ? MAP_FIXED_NOREPLACE : 0);
  if (!(type & MEM_COMMIT)) flags |= MAP_NORESERVE;
  void* mapped = mmap(address ? reinterpret_cast<void*>(start) : nullptr, end - start,
                      (type & MEM_COMMIT) ? posix : PROT_NONE, flags, -1, 0);
  if (mapped == MAP_FAILED || (address && reinterpret_cast<uintptr_t>(mapped) != start)) {
    if (mapped != MAP_FAILED) munmap(mapped, end - start);
    SetLastError(address ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Region region;
  region.size = end - start;
  region.allocationProtect = protect;
  region.protect.assign((end - start) / page, (type & MEM_COMMIT) ? protect : 0);
  table.regions[reinterpret_cast<uintptr_t>(mapped)] = region;
  return mapped;
}

extern "C" BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD type) {
  const uintptr_t page = PageSize();
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  RegionTable& table = Regions();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto it = RegionOf(table, start);
  if (it == table.regions.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (type == MEM_RELEASE) {
    if (bytes != 0 || start != it->first) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, it->second.size);
    table.regions.erase(it);
    return TRUE;
  }
  if (type == MEM_DECOMMIT) {
    uintptr_t first = start & ~(page - 1);
    uintptr_t end = bytes ? (start + bytes + page - 1) & ~(page - 1) : it->first + it->second.size;
    if (end > it->first + it->second.size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    mprotect(reinterpret_cast<void*>(first), end - first, PROT_NONE);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    for (uintptr_t p = first; p < end; p += page) it->second.protect[(p - it->first) / page] = 0;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Changes the protection of committed pages of a VirtualAlloc region.
extern "C" BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protect, PDWORD oldProtect) {
  int posix;
  if (!oldProtect || !ProtectionToPosix(protect, &posix)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uintptr_t page = PageSize();
  uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(address) + bytes + page - 1) & ~(page - 1);
  if (end == start) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  RegionTable& table = Regions();
  std::unique_lock<std::mutex> hold(table.mutex);
  auto it = RegionOf(table, start);
  if (it == table.regions.end()) {
    hold.unlock();
    return ProtectMappedPages(start, end, posix, oldProtect);
  }
  if (end > it->first + it->second.size) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  for (uintptr_t p = start; p < end; p += page) {
    if (!it->second.protect[(p - it->first) / page]) {
      SetLastError(ERROR_INVALID_ADDRESS);  // reserved, not committed
      return FALSE;
    }
  }
  if (mprotect(reinterpret_cast<void*>(start), end - start, posix) != 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  *oldProtect = it->second.protect[(start - it->first) / page];
  for (uintptr_t p = start; p < end; p += page) it->second.protect[(p - it->first) / page] = protect;
  return TRUE;
}

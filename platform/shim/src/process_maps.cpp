// The process's mappings (/proc/self/maps) and its loaded ELF objects (dl_iterate_phdr),
// read fresh or through one cached snapshot of both.
//
// Reading both costs about 150 us, and VirtualQuery runs on every call that checks a host's
// handle object, so VirtualQuery and the object lookups work on a snapshot, which is
// replaced
//   - when the loader's counts of objects added and removed differ from the snapshot's
//     (every dlopen and dlclose, LoadLibraryA and FreeLibrary among them): the object
//     list is never older than the last load or unload;
//   - when an address lies in no mapping of the snapshot (mapped since it was taken);
//   - when an address lies in a mapping of the snapshot whose page is no longer mapped
//     (msync fails: unmapped since);
//   - when VirtualProtect changed pages outside the shim's own regions.
// Until then it can lag what others do to memory that stays mapped: a mapping replaced in
// place, split, grown or given another protection shows in VirtualQuery's Protect,
// RegionSize and AllocationBase of memory outside loaded objects. Nothing the module
// checks depends on that: it asks whether code lies in a loaded image (committed,
// executable, MEM_IMAGE) and for the base of an image, and inside a loaded object only
// the loader maps, unmaps and protects pages, counted as above (a snapshot that another
// thread takes while an object is being relocated may show its read-only-after-relocation
// data pages as writable). The shim's own VirtualAlloc regions are answered from its
// region table, and the read probes read memory or fresh maps, never the snapshot.
#include <limits.h>
#include <link.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "internal.h"

namespace shim {

std::vector<Mapping> ReadMappings() {
  std::vector<Mapping> maps;
  FILE* file = fopen("/proc/self/maps", "re");
  if (!file) return maps;
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, file) > 0) {
    unsigned long long start, end, offset, inode;
    char perms[8] = {};
    unsigned devMajor, devMinor;
    int pathAt = 0;
    if (sscanf(line, "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, perms, &offset, &devMajor, &devMinor, &inode,
               &pathAt) < 7)
      continue;
    Mapping m;
    m.start = uintptr_t(start);
    m.end = uintptr_t(end);
    m.read = perms[0] == 'r';
    m.write = perms[1] == 'w';
    m.execute = perms[2] == 'x';
    m.shared = perms[3] == 's';
    m.offset = offset;
    m.inode = inode;
    if (pathAt > 0) {
      m.path = line + pathAt;
      while (!m.path.empty() && (m.path.back() == '\n' || m.path.back() == ' ')) m.path.pop_back();
    }
    maps.push_back(std::move(m));
  }
  free(line);
  fclose(file);
  return maps;
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, size_t(n));
}

namespace {

uintptr_t PageSize() {
  static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
  return size;
}

// Unknown counts never match: the objects are then read again every time.
bool SameCounts(const LoaderCounts& a, const LoaderCounts& b) {
  return a.known && b.known && a.adds == b.adds && a.subs == b.subs;
}

// The loader's counts as this entry reports them (the same in every entry).
LoaderCounts CountsOf(const dl_phdr_info* info, size_t size) {
  LoaderCounts counts;
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    counts.adds = info->dlpi_adds;
    counts.subs = info->dlpi_subs;
    counts.known = true;
  }
  return counts;
}

struct Collection {
  std::vector<LoadedObject> objects;
  LoaderCounts counts;
};

int CollectObject(dl_phdr_info* info, size_t size, void* data) {
  auto* collection = static_cast<Collection*>(data);
  std::vector<LoadedObject>* objects = &collection->objects;
  if (objects->empty()) collection->counts = CountsOf(info, size);
  LoadedObject object;
  object.bias = uintptr_t(info->dlpi_addr);
  const uintptr_t page = PageSize();
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = (object.bias + ph.p_vaddr) & ~(page - 1);
    uintptr_t end = (object.bias + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
    object.segments.emplace_back(start, end);
    if (start < lowest) lowest = start;
  }
  if (object.segments.empty()) return 0;
  object.base = lowest;
  object.isExecutable = objects->empty();  // the executable comes first
  object.path = info->dlpi_name ? info->dlpi_name : "";
  objects->push_back(std::move(object));
  return 0;
}

int CollectCounts(dl_phdr_info* info, size_t size, void* data) {
  *static_cast<LoaderCounts*>(data) = CountsOf(info, size);
  return 1;  // the first entry is enough
}

LoaderCounts CurrentCounts() {
  LoaderCounts counts;
  dl_iterate_phdr(CollectCounts, &counts);
  return counts;
}

Collection CollectObjects() {
  Collection collection;
  dl_iterate_phdr(CollectObject, &collection);
  for (LoadedObject& object : collection.objects) {
    if (object.isExecutable) {
      object.path = ExecutablePath();
    } else if (!object.path.empty() && object.path[0] != '/') {
      char full[PATH_MAX];
      if (realpath(object.path.c_str(), full)) object.path = full;
    }
  }
  return collection;
}

// False when the page holding address is no longer mapped. msync with MS_ASYNC writes
// nothing back; it only fails with ENOMEM on a range that is not all mapped, at less than
// half the cost of mincore.
bool PageMapped(uintptr_t address) {
  return msync(reinterpret_cast<void*>(address & ~(PageSize() - 1)), PageSize(), MS_ASYNC) == 0;
}

struct SnapshotCache {
  std::mutex mutex;
  std::shared_ptr<const ProcessMap> current;
};

SnapshotCache& TheCache() {
  static SnapshotCache* cache = new SnapshotCache;
  return *cache;
}

// The cached snapshot, replaced when the loader's counts moved on, or, with an address,
// when the address lies in no mapping of it or in one no longer mapped.
std::shared_ptr<const ProcessMap> Snapshot(const uintptr_t* address) {
  const LoaderCounts counts = CurrentCounts();
  SnapshotCache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  const ProcessMap* old = cache.current.get();
  const bool objectsCurrent = old && SameCounts(old->counts, counts);
  if (objectsCurrent && (!address || (old->MappingAt(*address) && PageMapped(*address)))) return cache.current;
  auto fresh = std::make_shared<ProcessMap>();
  if (objectsCurrent) {
    fresh->objects = old->objects;
    fresh->counts = old->counts;
  } else {
    Collection collection = CollectObjects();
    fresh->objects = std::move(collection.objects);
    fresh->counts = collection.counts;
  }
  fresh->mappings = ReadMappings();
  cache.current = std::move(fresh);
  return cache.current;
}

}  // namespace

size_t ProcessMap::FirstMappingEndingAbove(uintptr_t address) const {
  return size_t(std::upper_bound(mappings.begin(), mappings.end(), address,
                                 [](uintptr_t a, const Mapping& m) { return a < m.end; }) -
                mappings.begin());
}

const Mapping* ProcessMap::MappingAt(uintptr_t address) const {
  const size_t i = FirstMappingEndingAbove(address);
  return i < mappings.size() && mappings[i].start <= address ? &mappings[i] : nullptr;
}

const LoadedObject* ProcessMap::ObjectContaining(uintptr_t address) const {
  for (const LoadedObject& object : objects)
    for (const auto& segment : object.segments)
      if (address >= segment.first && address < segment.second) return &object;
  return nullptr;
}

const LoadedObject* ProcessMap::ObjectAt(uintptr_t base) const {
  if (!base) return nullptr;
  for (const LoadedObject& object : objects)
    if (object.base == base) return &object;
  return nullptr;
}

std::shared_ptr<const ProcessMap> ProcessMapFor(uintptr_t address) { return Snapshot(&address); }

void ForgetProcessMap() {
  SnapshotCache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  cache.current.reset();
}

std::vector<LoadedObject> LoadedObjects() { return Snapshot(nullptr)->objects; }

bool ObjectContaining(uintptr_t address, LoadedObject* out) {
  std::shared_ptr<const ProcessMap> map = Snapshot(nullptr);
  const LoadedObject* object = map->ObjectContaining(address);
  if (object) *out = *object;
  return object != nullptr;
}

bool ObjectAt(uintptr_t base, LoadedObject* out) {
  std::shared_ptr<const ProcessMap> map = Snapshot(nullptr);
  const LoadedObject* object = map->ObjectAt(base);
  if (object) *out = *object;
  return object != nullptr;
}

uintptr_t ShimBase() {
  static const uintptr_t base = [] {
    LoadedObject object;
    return ObjectContaining(reinterpret_cast<uintptr_t>(&ShimBase), &object) ? object.base : uintptr_t(0);
  }();
  return base;
}

}  // namespace shim

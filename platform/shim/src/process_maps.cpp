// The process's mappings (/proc/self/maps) and its loaded ELF objects (dl_iterate_phdr).
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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

int CollectObject(dl_phdr_info* info, size_t, void* data) {
  auto* objects = static_cast<std::vector<LoadedObject>*>(data);
  LoadedObject object;
  object.bias = uintptr_t(info->dlpi_addr);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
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

}  // namespace

std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> objects;
  dl_iterate_phdr(CollectObject, &objects);
  for (LoadedObject& object : objects) {
    if (object.isExecutable) {
      object.path = ExecutablePath();
    } else if (!object.path.empty() && object.path[0] != '/') {
      char full[PATH_MAX];
      if (realpath(object.path.c_str(), full)) object.path = full;
    }
  }
  return objects;
}

bool ObjectContaining(uintptr_t address, LoadedObject* out) {
  for (LoadedObject& object : LoadedObjects()) {
    for (const auto& segment : object.segments) {
      if (address >= segment.first && address < segment.second) {
        *out = std::move(object);
        return true;
      }
    }
  }
  return false;
}

bool ObjectAt(uintptr_t base, LoadedObject* out) {
  if (!base) return false;
  for (LoadedObject& object : LoadedObjects()) {
    if (object.base == base) {
      *out = std::move(object);
      return true;
    }
  }
  return false;
}

uintptr_t ShimBase() {
  static const uintptr_t base = [] {
    LoadedObject object;
    return ObjectContaining(reinterpret_cast<uintptr_t>(&ShimBase), &object) ? object.base : uintptr_t(0);
  }();
  return base;
}

}  // namespace shim

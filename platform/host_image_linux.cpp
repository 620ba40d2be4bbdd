// Image facts on Linux: the module's own ELF image found through the dynamic
// loader, and the process's stack limit in place of an image's stack reserve.
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <sys/resource.h>

#include "platform/host_image.h"
#include "platform/page_access.h"
#include "win32shim/resource_table.h"

namespace {

const char kBadElf[] = " bad ELF signature!";
const char kEntryOutside[] = " entry point outside the code!";

// Where an object is mapped: its lowest loadable segment, which holds the ELF header.
const unsigned char* ObjectStart(const struct dl_phdr_info* info) {
  const unsigned char* start = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const unsigned char* segment = reinterpret_cast<const unsigned char*>(info->dlpi_addr + (ph.p_vaddr & ~(ph.p_align - 1)));
    if (!start || segment < start) start = segment;
  }
  return start;
}

struct CodeQuery {
  const unsigned char* image;  // the module handle: where the object is mapped
  const unsigned char* entry;
  bool objectFound;
  bool entryInCode;
};

int VisitObject(struct dl_phdr_info* info, size_t, void* data) {
  CodeQuery* query = static_cast<CodeQuery*>(data);
  if (ObjectStart(info) != query->image) return 0;
  query->objectFound = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    const unsigned char* segment = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    if (query->entry >= segment && query->entry < segment + ph.p_memsz) query->entryInCode = true;
  }
  return 1;
}

// The sections of one object: each PT_LOAD segment, cut where a PT_GNU_RELRO range lies
// in it (the loader makes that range read-only once it has been relocated).
template <class Visit>
bool ForEachSegmentPiece(const struct dl_phdr_info* info, Visit visit) {
  const BYTE* relroStart = nullptr;
  const BYTE* relroEnd = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_GNU_RELRO) continue;
    relroStart = reinterpret_cast<const BYTE*>(info->dlpi_addr + ph.p_vaddr);
    relroEnd = relroStart + ph.p_memsz;
  }
  const BYTE* image = ObjectStart(info);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    ImageSection s = {image, reinterpret_cast<const BYTE*>(info->dlpi_addr + ph.p_vaddr), nullptr,
                      (ph.p_flags & PF_W) != 0, (ph.p_flags & PF_X) != 0, false};
    s.end = s.start + ph.p_memsz;
    if (s.writable && relroStart && relroStart < s.end && relroEnd > s.start) {
      ImageSection relro = s;
      relro.start = relroStart > s.start ? relroStart : s.start;
      relro.end = relroEnd < s.end ? relroEnd : s.end;
      relro.writable = false;
      ImageSection before = s, after = s;
      before.end = relro.start;
      after.start = relro.end;
      if (before.start < before.end && !visit(before)) return false;
      if (!visit(relro)) return false;
      if (after.start < after.end && !visit(after)) return false;
    } else if (!visit(s)) {
      return false;
    }
  }
  return true;
}

struct SectionQuery {
  const BYTE* address;
  ImageSection section;
  bool found;
  unsigned long long loads;  // the loader's count of objects loaded so far
  char name[512];            // the object's path, empty for the executable
};

int FindSection(struct dl_phdr_info* info, size_t, void* data) {
  SectionQuery* query = static_cast<SectionQuery*>(data);
  ForEachSegmentPiece(info, [query](const ImageSection& s) {
    if (query->address < s.start || query->address >= s.end) return true;
    query->section = s;
    query->found = true;
    return false;
  });
  if (!query->found) return 0;
  snprintf(query->name, sizeof query->name, "%s", info->dlpi_name ? info->dlpi_name : "");
  query->loads = info->dlpi_adds;
  return 1;
}

// The span of an object's resources: the data of the table that tools/rcstrings compiles
// into a module. Kept for the last few objects asked about, until the next load.
bool InResources(const SectionQuery& query) {
  struct Span {
    const BYTE* image;
    unsigned long long loads;
    const BYTE* first;
    const BYTE* last;
  };
  static Span spans[8];
  static unsigned next = 0;
  Span* span = nullptr;
  for (Span& s : spans) {
    if (s.image == query.section.image && s.loads == query.loads) span = &s;
  }
  if (!span) {
    span = &spans[next++ % (sizeof spans / sizeof spans[0])];
    *span = {query.section.image, query.loads, nullptr, nullptr};
    void* handle = query.name[0] ? dlopen(query.name, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    const Win32ShimResourceTable* table =
        handle ? static_cast<const Win32ShimResourceTable*>(dlsym(handle, WIN32SHIM_RESOURCE_TABLE_SYMBOL)) : nullptr;
    for (DWORD i = 0; table && i < table->count; ++i) {
      const BYTE* data = static_cast<const BYTE*>(table->entries[i].data);
      if (!span->first || data < span->first) span->first = data;
      if (!span->last || data + table->entries[i].size > span->last) span->last = data + table->entries[i].size;
    }
    if (handle) dlclose(handle);
  }
  return span->first && query.address >= span->first && query.address < span->last;
}

}  // namespace

// The loader's segments first: they cost no system call, and most addresses asked about
// lie in none.
bool FindImageSection(const void* address, ImageSection* section) {
  SectionQuery query;
  query.address = static_cast<const BYTE*>(address);
  query.found = false;
  query.name[0] = '\0';
  dl_iterate_phdr(&FindSection, &query);
  if (!query.found) return false;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
      !PageReadable(info.Protect))
    return false;
  *section = query.section;
  section->writable = section->writable || PageWritable(info.Protect);
  section->executable = section->executable && PageExecutable(info.Protect);
  section->resources = !section->writable && !section->executable && InResources(query);
  return true;
}

namespace {

// One round of sections: those numbered from skip on, as many as there is room for.
struct SectionRound {
  static const int kRoom = 128;
  int skip;
  int seen;
  int count;
  ImageSection sections[kRoom];
};

int CollectSections(struct dl_phdr_info* info, size_t, void* data) {
  SectionRound* round = static_cast<SectionRound*>(data);
  ForEachSegmentPiece(info, [round](const ImageSection& s) {
    if (round->seen++ < round->skip) return true;
    if (round->count == SectionRound::kRoom) return false;
    round->sections[round->count++] = s;
    return true;
  });
  return round->count == SectionRound::kRoom ? 1 : 0;
}

}  // namespace

// The sections are gathered in rounds and visited after the loader's lock is given back,
// so that a visitor may call into the module and the loader.
void ForEachImageSection(bool (*visit)(const ImageSection& section, void* context), void* context) {
  SectionRound round;
  round.skip = 0;
  do {
    round.seen = round.count = 0;
    dl_iterate_phdr(&CollectSections, &round);
    for (int i = 0; i < round.count; ++i) {
      ImageSection section;
      if (!FindImageSection(round.sections[i].start, &section) || section.start != round.sections[i].start) continue;
      if (!visit(section, context)) return;
    }
    round.skip += round.count;
  } while (round.count == SectionRound::kRoom);
}

// Position-independent code takes a function's address from the global offset table:
// it is already the exporting object's.
const BYTE* ImageOfFunction(const void* function) {
  ImageSection section;
  return FindImageSection(function, &section) ? section.image : nullptr;
}

const char* CheckOwnImage(HMODULE module, const void* entryRoutine) {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(module);
  if (!image || image[EI_MAG0] != ELFMAG0 || image[EI_MAG1] != ELFMAG1 || image[EI_MAG2] != ELFMAG2 ||
      image[EI_MAG3] != ELFMAG3)
    return kBadElf;
  CodeQuery query = {image, static_cast<const unsigned char*>(entryRoutine), false, false};
  dl_iterate_phdr(&VisitObject, &query);
  if (!query.objectFound) return kBadElf;
  if (entryRoutine && !query.entryInCode) return kEntryOutside;
  return nullptr;
}

// The stack of the host's main thread may grow up to the process's soft limit.
const char* HostStackReserve(const char*, DWORD* reserve) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 0xFFFFFFFFu) {
    *reserve = 0xFFFFFFFFu;
  } else {
    *reserve = static_cast<DWORD>(limit.rlim_cur);
  }
  return nullptr;
}

// Image facts on Linux: the module's own ELF image found through the dynamic
// loader, and the process's stack limit in place of an image's stack reserve.
#include <link.h>
#include <sys/resource.h>

#include "platform/host_image.h"

namespace {

const char kBadElf[] = " bad ELF signature!";
const char kEntryOutside[] = " entry point outside the code!";

struct CodeQuery {
  const unsigned char* image;  // the module handle: where the object is mapped
  const unsigned char* entry;
  bool objectFound;
  bool entryInCode;
};

int VisitObject(struct dl_phdr_info* info, size_t, void* data) {
  CodeQuery* query = static_cast<CodeQuery*>(data);
  // The object is mapped from its lowest loadable segment, which holds the ELF header.
  const unsigned char* start = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const unsigned char* segment = reinterpret_cast<const unsigned char*>(info->dlpi_addr + (ph.p_vaddr & ~(ph.p_align - 1)));
    if (!start || segment < start) start = segment;
  }
  if (start != query->image) return 0;
  query->objectFound = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    const unsigned char* segment = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    if (query->entry >= segment && query->entry < segment + ph.p_memsz) query->entryInCode = true;
  }
  return 1;
}

}  // namespace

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

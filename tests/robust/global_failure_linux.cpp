// The module's import slots on Linux: the relocations of its dynamic section that bind
// a function of another object (jump slots and global data entries of its global offset
// table) name the function; the slot is the entry they write.
#include <elf.h>
#include <link.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/robust/global_failure.h"

namespace globalfail {

namespace {

struct Found {
  uintptr_t base;           // the module handle: the lowest address the object maps
  ElfW(Addr) bias = 0;      // what its addresses are relative to
  const ElfW(Dyn)* dynamic = nullptr;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
  Found* found = static_cast<Found*>(data);
  const ElfW(Dyn)* dynamic = nullptr;
  ElfW(Addr) lowest = ~ElfW(Addr)(0);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && segment.p_vaddr < lowest) lowest = segment.p_vaddr;
    if (segment.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + segment.p_vaddr);
  }
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  if (((info->dlpi_addr + lowest) & ~(page - 1)) != found->base || !dynamic) return 0;
  found->bias = info->dlpi_addr;
  found->dynamic = dynamic;
  return 1;
}

}  // namespace

bool PatchImport(HMODULE module, const char* name, void* replacement) {
  Found found;
  found.base = reinterpret_cast<uintptr_t>(module);
  if (!dl_iterate_phdr(&FindObject, &found)) return false;
  // The loader has made the table addresses absolute; an unrelocated one is relative.
  auto address = [&](ElfW(Addr) a) { return a < found.bias ? a + found.bias : a; };
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* tables[2] = {nullptr, nullptr};
  size_t sizes[2] = {0, 0};
  for (const ElfW(Dyn)* d = found.dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
      case DT_STRTAB: strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
      case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
      case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
      case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
      case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
      default: break;
    }
  }
  if (!symbols || !strings) return false;
  bool patched = false;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  for (int t = 0; t < 2; ++t) {
    if (!tables[t]) continue;
    for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& r = tables[t][i];
      const unsigned type = ELF64_R_TYPE(r.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      if (strcmp(strings + symbols[ELF64_R_SYM(r.r_info)].st_name, name) != 0) continue;
      void** slot = reinterpret_cast<void**>(found.bias + r.r_offset);
      // The table may lie in the part made read-only after relocation; it stays writable.
      const uintptr_t start = reinterpret_cast<uintptr_t>(slot) & ~(page - 1);
      if (mprotect(reinterpret_cast<void*>(start), page, PROT_READ | PROT_WRITE) != 0) return false;
      *slot = replacement;
      patched = true;
    }
  }
  return patched;
}

}  // namespace globalfail

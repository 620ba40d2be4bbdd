// Resources: FindResourceExA finds the loaded object whose image starts at the module
// handle (null: the program), looks up the resource table it exports (resource_table.h)
// and picks an entry. Language rule: the exact language, else the same primary language
// in any sublanguage (the first such entry of the table), else none.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "win32shim/kernel.h"
#include "win32shim/resource_table.h"

namespace {

struct Search {
  ULONG_PTR module;  // wanted load address; 0 for the program
  bool found;
  std::string name;  // file name as the loader knows it ("" for the program)
  ULONG_PTR base;
};

ULONG_PTR ImageBase(const dl_phdr_info* info) {
  ULONG_PTR lowest = ~ULONG_PTR(0);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    if (h.p_type == PT_LOAD && info->dlpi_addr + h.p_vaddr < lowest) lowest = info->dlpi_addr + h.p_vaddr;
  }
  ULONG_PTR page = ULONG_PTR(sysconf(_SC_PAGESIZE));
  return lowest & ~(page - 1);
}

int Visit(dl_phdr_info* info, size_t, void* context) {
  Search* search = static_cast<Search*>(context);
  ULONG_PTR base = ImageBase(info);
  bool program = !info->dlpi_name || !info->dlpi_name[0];
  bool match = search->module == 0 ? program : (base == search->module || info->dlpi_addr == search->module);
  if (!match) return 0;
  search->found = true;
  search->name = program ? std::string() : std::string(info->dlpi_name);
  search->base = base;
  return 1;
}

// The resource table of the object at the module handle; null when it has none.
const Win32ShimResourceTable* TableOf(HMODULE module) {
  Search search{reinterpret_cast<ULONG_PTR>(module), false, std::string(), 0};
  dl_iterate_phdr(&Visit, &search);
  if (!search.found) return nullptr;
  void* handle = dlopen(search.name.empty() ? nullptr : search.name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* symbol = dlsym(handle, WIN32SHIM_RESOURCE_TABLE_SYMBOL);
  // dlsym also searches the object's dependencies: take only the object's own table.
  Dl_info where;
  if (symbol && (!dladdr(symbol, &where) || reinterpret_cast<ULONG_PTR>(where.dli_fbase) != search.base)) symbol = nullptr;
  dlclose(handle);  // the object stays loaded: RTLD_NOLOAD only added a reference
  return static_cast<const Win32ShimResourceTable*>(symbol);
}

// An integer resource id, or "#123"; false for names.
bool IntegerId(LPCSTR id, WORD* out) {
  if (IS_INTRESOURCE(id)) {
    *out = WORD(reinterpret_cast<ULONG_PTR>(id));
    return true;
  }
  if (id[0] != '#' || id[1] < '0' || id[1] > '9') return false;
  char* end = nullptr;
  unsigned long n = strtoul(id + 1, &end, 10);
  if (*end || n > 0xFFFF) return false;
  *out = WORD(n);
  return true;
}

}  // namespace

extern "C" {

HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  const Win32ShimResourceTable* table = TableOf(module);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  WORD typeId, nameId;
  if (!type || !IntegerId(type, &typeId)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  bool typeSeen = false, nameSeen = false;
  const Win32ShimResource* primaryMatch = nullptr;
  if (name && IntegerId(name, &nameId)) {
    for (DWORD i = 0; i < table->count; ++i) {
      const Win32ShimResource& r = table->entries[i];
      if (r.type != typeId) continue;
      typeSeen = true;
      if (r.name != nameId) continue;
      nameSeen = true;
      if (r.language == language) return reinterpret_cast<HRSRC>(const_cast<Win32ShimResource*>(&r));
      if (!primaryMatch && PRIMARYLANGID(r.language) == PRIMARYLANGID(language)) primaryMatch = &r;
    }
  } else {
    for (DWORD i = 0; i < table->count && !typeSeen; ++i) typeSeen = table->entries[i].type == typeId;
  }
  if (primaryMatch) return reinterpret_cast<HRSRC>(const_cast<Win32ShimResource*>(primaryMatch));
  SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                         : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return nullptr;
  return const_cast<void*>(reinterpret_cast<const Win32ShimResource*>(resource)->data);
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) return 0;
  return reinterpret_cast<const Win32ShimResource*>(resource)->size;
}

}  // extern "C"

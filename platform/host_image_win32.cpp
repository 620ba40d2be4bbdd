// Image facts from the PE headers of images mapped in memory.
#include "platform/host_image.h"

#include "platform/page_access.h"

namespace {

const char kBadDos[] = " bad DOS signature!";
const char kBadNt[] = " bad NT signature!";
const char kBadOptional[] = " bad OptHeader signature!";
const char kEntryOutside[] = " entry point outside the code!";

// The NT headers of a 32-bit image, or null with *finding set. Every header is
// probed before it is read, so a damaged image gives a finding, not a fault.
const IMAGE_NT_HEADERS32* NtHeaders(const BYTE* image, const char** finding) {
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  if (!image || IsBadReadPtr(dos, sizeof *dos) || dos->e_magic != IMAGE_DOS_SIGNATURE) {
    *finding = kBadDos;
    return nullptr;
  }
  const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
  if (dos->e_lfanew < 0 || IsBadReadPtr(nt, sizeof *nt) || nt->Signature != IMAGE_NT_SIGNATURE) {
    *finding = kBadNt;
    return nullptr;
  }
  if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    *finding = kBadOptional;
    return nullptr;
  }
  return nt;
}

// True when the address lies in an executable section of the image.
bool InCode(const BYTE* image, const IMAGE_NT_HEADERS32* nt, const void* address) {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const WORD count = nt->FileHeader.NumberOfSections;
  if (IsBadReadPtr(section, sizeof *section * count)) return false;
  const BYTE* a = static_cast<const BYTE*>(address);
  for (WORD i = 0; i < count; ++i, ++section) {
    if (!(section->Characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE))) continue;
    const BYTE* start = image + section->VirtualAddress;
    if (a >= start && a < start + section->Misc.VirtualSize) return true;
  }
  return false;
}

// The PE limit on the number of sections; a header claiming more is damaged.
const WORD kMostSections = 96;

// The section table of an image, or null when it does not lie readable inside the headers.
const IMAGE_SECTION_HEADER* SectionTable(const IMAGE_NT_HEADERS32* nt, const BYTE* image, WORD* count) {
  const IMAGE_SECTION_HEADER* table = IMAGE_FIRST_SECTION(nt);
  *count = nt->FileHeader.NumberOfSections;
  const BYTE* tableEnd = reinterpret_cast<const BYTE*>(table + *count);
  if (*count == 0 || *count > kMostSections || tableEnd > image + nt->OptionalHeader.SizeOfHeaders ||
      IsBadReadPtr(table, sizeof *table * *count))
    return nullptr;
  return table;
}

DWORD SpanOf(const IMAGE_SECTION_HEADER& section) {
  return section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
}

// The section's kind from its header, joined with the protection of one of its pages.
ImageSection Describe(const BYTE* image, const IMAGE_NT_HEADERS32* nt, const IMAGE_SECTION_HEADER& header,
                      DWORD protect) {
  ImageSection section;
  section.image = image;
  section.start = image + header.VirtualAddress;
  section.end = section.start + SpanOf(header);
  section.writable = (header.Characteristics & IMAGE_SCN_MEM_WRITE) != 0 || PageWritable(protect);
  section.executable =
      (header.Characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE)) != 0 && PageExecutable(protect);
  section.resources = false;
  if (nt->OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_RESOURCE) {
    const IMAGE_DATA_DIRECTORY& rsrc = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    section.resources = rsrc.Size != 0 && rsrc.VirtualAddress >= header.VirtualAddress &&
                        rsrc.VirtualAddress - header.VirtualAddress < SpanOf(header);
  }
  return section;
}

// The committed, readable page of an image that holds address: its protection and image.
bool ImagePage(const void* address, const BYTE** image, DWORD* protect) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || info.Type != MEM_IMAGE || !PageReadable(info.Protect)) return false;
  *image = static_cast<const BYTE*>(info.AllocationBase);
  *protect = info.Protect;
  return *image != nullptr;
}

}  // namespace

bool FindImageSection(const void* address, ImageSection* section) {
  const BYTE* image = nullptr;
  DWORD protect = 0;
  if (!ImagePage(address, &image, &protect)) return false;
  const char* finding = nullptr;
  const IMAGE_NT_HEADERS32* nt = NtHeaders(image, &finding);
  WORD count = 0;
  const IMAGE_SECTION_HEADER* table = nt ? SectionTable(nt, image, &count) : nullptr;
  if (!table) return false;
  const UINT_PTR rva = reinterpret_cast<UINT_PTR>(address) - reinterpret_cast<UINT_PTR>(image);
  for (WORD i = 0; i < count; ++i) {
    if (rva >= table[i].VirtualAddress && rva - table[i].VirtualAddress < SpanOf(table[i])) {
      *section = Describe(image, nt, table[i], protect);
      return true;
    }
  }
  return false;
}

void ForEachImageSection(bool (*visit)(const ImageSection& section, void* context), void* context) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const BYTE* at = static_cast<const BYTE*>(system.lpMinimumApplicationAddress);
  const BYTE* const top = static_cast<const BYTE*>(system.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION info;
  while (at < top && VirtualQuery(at, &info, sizeof info) == sizeof info && info.RegionSize != 0) {
    const BYTE* next = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    // An image's first region starts at its handle.
    if (info.Type == MEM_IMAGE && info.BaseAddress == info.AllocationBase && info.State == MEM_COMMIT) {
      const BYTE* image = static_cast<const BYTE*>(info.AllocationBase);
      const char* finding = nullptr;
      const IMAGE_NT_HEADERS32* nt = NtHeaders(image, &finding);
      WORD count = 0;
      const IMAGE_SECTION_HEADER* table = nt ? SectionTable(nt, image, &count) : nullptr;
      for (WORD i = 0; table && i < count; ++i) {
        const BYTE* start = image + table[i].VirtualAddress;
        const BYTE* page = nullptr;
        DWORD protect = 0;
        if (SpanOf(table[i]) == 0 || !ImagePage(start, &page, &protect) || page != image) continue;
        if (!visit(Describe(image, nt, table[i], protect), context)) return;
      }
    }
    if (next <= at) break;
    at = next;
  }
}

const BYTE* ImageOfFunction(const void* function) {
  const BYTE* code = static_cast<const BYTE*>(function);
  // jmp dword ptr [slot]: the thunk of a function imported without dllimport.
  if (!IsBadReadPtr(code, 6) && code[0] == 0xFF && code[1] == 0x25) {
    const void* const* slot = *reinterpret_cast<const void* const* const*>(code + 2);
    if (!IsBadReadPtr(slot, sizeof *slot)) code = static_cast<const BYTE*>(*slot);
  }
  ImageSection section;
  return FindImageSection(code, &section) ? section.image : nullptr;
}

const char* CheckOwnImage(HMODULE module, const void* entryRoutine) {
  const BYTE* image = reinterpret_cast<const BYTE*>(module);
  const char* finding = nullptr;
  const IMAGE_NT_HEADERS32* nt = NtHeaders(image, &finding);
  if (!nt) return finding;
  if (!InCode(image, nt, image + nt->OptionalHeader.AddressOfEntryPoint)) return kEntryOutside;
  if (entryRoutine && !InCode(image, nt, entryRoutine)) return kEntryOutside;
  return nullptr;
}

const char* HostStackReserve(const char* hostPath, DWORD* reserve) {
  HMODULE host = GetModuleHandleA(hostPath);
  if (!host) host = GetModuleHandleA(nullptr);
  const char* finding = nullptr;
  const IMAGE_NT_HEADERS32* nt = NtHeaders(reinterpret_cast<const BYTE*>(host), &finding);
  if (!nt) return finding;
  *reserve = nt->OptionalHeader.SizeOfStackReserve;
  return nullptr;
}

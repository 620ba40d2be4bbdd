// Image facts from the PE headers of images mapped in memory.
#include "platform/host_image.h"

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

}  // namespace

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

// The relocation hint's reading of PE headers, by their documented offsets, so that the
// same code reads them on both builds (an ELF image has none).
#include "module/relocation.h"

#include <string.h>

namespace {

const WORD kDosSignature = 0x5A4D;       // "MZ"
const size_t kNtHeadersOffset = 0x3C;    // e_lfanew in the DOS header
const DWORD kNtSignature = 0x00004550;   // "PE\0\0"
const size_t kOptionalHeader = 24;       // after the signature and the 20-byte file header
const WORD kOptionalMagic32 = 0x10B;
const size_t kDllCharacteristics = 70;   // in the 32-bit optional header

template <class T>
bool ReadAt(const BYTE* at, T* value) {
  if (IsBadReadPtr(at, sizeof *value)) return false;
  memcpy(value, at, sizeof *value);
  return true;
}

}  // namespace

RelocationFacts ReadRelocationFacts(const void* image) {
  RelocationFacts facts = {false, 0};
  const BYTE* start = static_cast<const BYTE*>(image);
  WORD dosSignature = 0, magic = 0, characteristics = 0;
  LONG ntOffset = 0;
  DWORD ntSignature = 0;
  if (!start || !ReadAt(start, &dosSignature) || dosSignature != kDosSignature ||
      !ReadAt(start + kNtHeadersOffset, &ntOffset) || ntOffset < 0) {
    return facts;
  }
  const BYTE* nt = start + ntOffset;
  if (!ReadAt(nt, &ntSignature) || ntSignature != kNtSignature || !ReadAt(nt + kOptionalHeader, &magic) ||
      magic != kOptionalMagic32 || !ReadAt(nt + kOptionalHeader + kDllCharacteristics, &characteristics)) {
    return facts;
  }
  facts.peImage = true;
  facts.dllCharacteristics = characteristics;
  return facts;
}

bool RelocationHintDue(const RelocationFacts& facts, UINT_PTR base, unsigned preferredHigh) {
  if (!facts.peImage || (facts.dllCharacteristics & kDynamicBase)) return false;
  return ((base >> 16) & 0xFFFF) != preferredHigh;
}

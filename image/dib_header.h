// Reading fields of bitmap headers in place: header kinds by their size field, and
// little-endian field reads that need no alignment.
#pragma once
#include <string.h>

#include "platform/win32.h"

namespace dibheader {

constexpr DWORD kCoreSize = 12;   // BITMAPCOREHEADER
constexpr DWORD kInfoSize = 40;   // BITMAPINFOHEADER
constexpr DWORD kV4Size = 108;    // BITMAPV4HEADER

inline DWORD Dword(const void* p, size_t offset) {
  DWORD v;
  memcpy(&v, static_cast<const BYTE*>(p) + offset, sizeof v);
  return v;
}

inline WORD Word(const void* p, size_t offset) {
  WORD v;
  memcpy(&v, static_cast<const BYTE*>(p) + offset, sizeof v);
  return v;
}

inline void SetDword(void* p, size_t offset, DWORD v) { memcpy(static_cast<BYTE*>(p) + offset, &v, sizeof v); }

inline bool MasksAre(const DWORD* masks, DWORD red, DWORD green, DWORD blue) {
  return masks && Dword(masks, 0) == red && Dword(masks, 4) == green && Dword(masks, 8) == blue;
}

}  // namespace dibheader

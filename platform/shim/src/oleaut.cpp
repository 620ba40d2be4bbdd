// BSTR and VARIANT. A BSTR block is [byte length: 4][text][terminator: 2] from malloc;
// the BSTR points just past the length.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "win32shim/oleaut.h"

namespace {

// Allocates, resizes and frees length-prefixed strings and clears the variants that may own them.
// New strings all come from Allocate, which writes the prefix that SysStringByteLen reads back,
// and SysFreeString steps back over that prefix to reach the malloc block. A BSTR must therefore
// never be passed to free directly.
const size_t kPrefix = sizeof(uint32_t);
// Lengths whose byte count still fits the 32-bit prefix.
const UINT kMaxLength = (0xFFFFFFFFu - 8) / sizeof(OLECHAR);

size_t TextLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

BSTR Allocate(const OLECHAR* text, UINT length) {
  if (length > kMaxLength) return nullptr;
  size_t bytes = size_t(length) * sizeof(OLECHAR);
  // For "abc" this is 4 + 6 + 2 = 12 bytes, with 6 stored in the prefix.
  char* block = static_cast<char*>(malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  uint32_t prefix = uint32_t(bytes);
  memcpy(block, &prefix, kPrefix);
  BSTR string = reinterpret_cast<BSTR>(block + kPrefix);
  // Without a source the text is zero-filled, so SysAllocStringLen with null still returns a
  // string of the full length.
  if (text) memcpy(string, text, bytes);
  else memset(string, 0, bytes);
  string[length] = 0;
  return string;
}

}  // namespace

extern "C" {

BSTR WINAPI SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t length = TextLength(text);
  return length > kMaxLength ? nullptr : Allocate(text, UINT(length));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) { return Allocate(text, length); }

INT WINAPI SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length) {
  if (!string) return FALSE;
  // Copy first: text may point into the old string.
  BSTR fresh = Allocate(text, length);
  // On failure the caller's old string stays valid and unchanged.
  if (!fresh) return FALSE;
  SysFreeString(*string);
  *string = fresh;
  return TRUE;
}

INT WINAPI SysReAllocString(BSTR* string, const OLECHAR* text) {
  if (!string) return FALSE;
  // Null text frees the string and leaves null, which counts as success.
  if (!text) {
    SysFreeString(*string);
    *string = nullptr;
    return TRUE;
  }
  size_t length = TextLength(text);
  return length > kMaxLength ? FALSE : SysReAllocStringLen(string, text, UINT(length));
}

void WINAPI SysFreeString(BSTR string) {
  if (string) free(reinterpret_cast<char*>(string) - kPrefix);
}

UINT WINAPI SysStringByteLen(BSTR string) {
  if (!string) return 0;
  uint32_t prefix;
  memcpy(&prefix, reinterpret_cast<char*>(string) - kPrefix, kPrefix);
  return prefix;
}

// Comes from the prefix, so embedded zero characters count; a null string gives 0.
UINT WINAPI SysStringLen(BSTR string) { return SysStringByteLen(string) / sizeof(OLECHAR); }

// Does not release or clear the old value, so a variant that owns something needs VariantClear
// instead.
void WINAPI VariantInit(VARIANTARG* variant) {
  variant->vt = VT_EMPTY;
  variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
}

HRESULT WINAPI VariantClear(VARIANTARG* variant) {
  if (!variant) return E_INVALIDARG;
  // A by-reference variant owns nothing.
  if (!(variant->vt & VT_BYREF)) {
    switch (variant->vt) {
      case VT_BSTR:
        SysFreeString(variant->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (variant->punkVal) variant->punkVal->Release();
        break;
      default:
        break;
    }
  }
  // Resetting type and value makes a second VariantClear harmless.
  variant->vt = VT_EMPTY;
  variant->llVal = 0;
  return S_OK;
}

}  // extern "C"

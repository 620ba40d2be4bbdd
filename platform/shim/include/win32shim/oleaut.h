// OLEAUT32 subset: length-prefixed strings (BSTR) and variants.
// A BSTR points at its first WCHAR; the 4 bytes before it hold the length in bytes
// (without the terminator), and a null WCHAR follows the text.
#pragma once
#include "win32shim/types.h"

typedef WORD VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef double DATE;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

// 16 bytes on every platform: tag at 0, three reserved words, the value at 8.
typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    BYTE bVal;
    FLOAT fltVal;
    double dblVal;
    DATE date;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    void* byref;
  };
} VARIANT, VARIANTARG, *LPVARIANT;

extern "C" {

// Null for a null text or when memory runs out.
BSTR WINAPI SysAllocString(const OLECHAR* text);
// length units copied from text (zeros when text is null), then a terminator.
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
// Replaces *string by a new copy of text (text may lie inside *string); FALSE, with
// *string unchanged, when memory runs out.
INT WINAPI SysReAllocString(BSTR* string, const OLECHAR* text);
INT WINAPI SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length);
void WINAPI SysFreeString(BSTR string);
// Length in WCHARs; 0 for null.
UINT WINAPI SysStringLen(BSTR string);
UINT WINAPI SysStringByteLen(BSTR string);

void WINAPI VariantInit(VARIANTARG* variant);
// Frees what the variant owns (a BSTR, a reference on an interface) and leaves it VT_EMPTY.
HRESULT WINAPI VariantClear(VARIANTARG* variant);

}  // extern "C"

// Win32 base types, constants and COM basics with their Windows widths and layouts.
// LONG/DWORD/BOOL/HRESULT are 32-bit and WCHAR is 16-bit on every platform.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT
// Default visibility keeps a symbol exported even when the module is built with hidden visibility,
// so a lookup by name can still find it.
#define DECLSPEC_EXPORT __attribute__((visibility("default")))

// Fixed-width types are needed because long is 64 bits on 64-bit Linux; plain long here would
// change structure layouts and the sign tests on HRESULT.
typedef int32_t LONG;
typedef uint32_t ULONG, DWORD, UINT;
typedef int32_t INT, BOOL, HRESULT;
typedef uint16_t WORD, USHORT, LANGID, ATOM;
typedef int16_t SHORT;
typedef uint8_t BYTE, BOOLEAN;
typedef char CHAR;
// char16_t rather than wchar_t, which is 4 bytes on Linux. Literals therefore need the u"" prefix;
// L"" does not convert to these types.
typedef char16_t WCHAR, OLECHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG, DWORDLONG;
typedef float FLOAT;
typedef uintptr_t UINT_PTR, ULONG_PTR, DWORD_PTR, SIZE_T, WPARAM;
typedef intptr_t INT_PTR, LONG_PTR, SSIZE_T, LPARAM, LRESULT;
typedef DWORD LCID, COLORREF;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
// To the compiler this is the same type as LPWSTR, so it cannot catch an ordinary WCHAR pointer
// passed where the length prefix of a BSTR is expected.
typedef OLECHAR* BSTR;
typedef const OLECHAR* LPCOLESTR;
typedef BOOL* LPBOOL;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
// Each handle becomes a pointer to its own dummy structure, so passing an HWND where an HDC is
// wanted fails to compile.
#define TBX_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
TBX_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
TBX_DECLARE_HANDLE(HWND);
TBX_DECLARE_HANDLE(HDC);
TBX_DECLARE_HANDLE(HKEY);
TBX_DECLARE_HANDLE(HRSRC);
TBX_DECLARE_HANDLE(HBITMAP);
TBX_DECLARE_HANDLE(HBRUSH);
TBX_DECLARE_HANDLE(HPEN);
TBX_DECLARE_HANDLE(HPALETTE);
TBX_DECLARE_HANDLE(HFONT);
TBX_DECLARE_HANDLE(HRGN);
// As void*, it accepts HBITMAP, HBRUSH, HPEN and the like without a cast; converting back needs
// one.
typedef void* HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
// The empty parentheses mean no parameters in C++, so cast to the real signature before calling a
// function that takes arguments.
typedef INT_PTR (*FARPROC)();

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
// The high half is widened to DWORD before the shift, since a promoted WORD of 0x8000 or more
// would shift into the sign bit of an int. MAKELONG(0x5678, 0x1234) gives 0x12345678.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// Tests every bit above the low 16, so a null pointer also counts as an integer identifier (0).
// Check this before reading a resource name as text.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// Red is in the low byte: RGB(0x11, 0x22, 0x33) is 0x00332211. Each component is cut to 8 bits, so
// 256 becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// Status codes.
#define S_OK ((HRESULT)0)
// Not negative, so SUCCEEDED accepts it; compare with S_OK where the two outcomes differ.
#define S_FALSE ((HRESULT)1)
// Where long is 64 bits the literal is positive; the cast to 32-bit HRESULT makes it negative,
// which FAILED relies on.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Error codes of GetLastError.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_LENGTH 24L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DISCARDED 157L
#define ERROR_NOT_LOCKED 158L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_NOACCESS 998L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L

// COM identifiers and the root interfaces.
typedef struct _GUID {
  // The fields take 4 + 2 + 2 + 8 = 16 bytes without padding, which lets IsEqualGUID compare raw
  // memory.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const GUID& REFGUID;
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IClassFactory;

// The declaration order fixes the vtable slots that separately built modules share, so do not
// reorder or insert methods. There is no virtual destructor: objects end through Release, not by
// delete on an interface pointer.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

// The exports of an in-process component.
extern "C" DECLSPEC_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
// By COM convention S_OK permits unloading and S_FALSE means still in use, so SUCCEEDED cannot
// tell the answers apart.
extern "C" DECLSPEC_EXPORT HRESULT DllCanUnloadNow();

// Rectangles and points.
typedef struct tagRECT { LONG left, top, right, bottom; } RECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT { LONG x, y; } POINT, *LPPOINT;
typedef struct tagSIZE { LONG cx, cy; } SIZE;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
// Left incomplete: pointers can be passed around, but sizeof or member access does not compile.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// KERNEL32 subset: memory, modules, code pages, locks, files and mailslots, resources.
#pragma once
#include "win32shim/types.h"

extern "C" {

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);

// Global memory. GMEM_MOVEABLE blocks are handles distinct from their addresses;
// GlobalLock counts and returns the address, GlobalUnlock counts down.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DISCARDABLE 0x0100
#define GMEM_DISCARDED 0x4000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// New sizes above 0. A block may move when it is unlocked or flags hold GMEM_MOVEABLE
// (a movable block keeps its handle and lock count, a fixed one gets the new address as
// its handle), else it changes in place or not at all; GMEM_ZEROINIT zeroes what it grows
// by. GMEM_MODIFY is not part of the subset.
#define GMEM_MODIFY 0x0080
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID WINAPI GlobalLock(HGLOBAL mem);
BOOL WINAPI GlobalUnlock(HGLOBAL mem);
SIZE_T WINAPI GlobalSize(HGLOBAL mem);
UINT WINAPI GlobalFlags(HGLOBAL mem);
HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
HGLOBAL WINAPI GlobalHandle(LPCVOID address);

// Virtual memory. VirtualQuery describes any address of the process; regions made with
// VirtualAlloc are described page by page as Windows does.
#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_DECOMMIT 0x4000
#define MEM_RELEASE 0x8000
#define MEM_FREE 0x10000
#define MEM_PRIVATE 0x20000
#define MEM_MAPPED 0x40000
#define MEM_IMAGE 0x1000000
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
#define PAGE_GUARD 0x100
typedef struct _MEMORY_BASIC_INFORMATION {
  LPVOID BaseAddress;
  LPVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;
SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);
LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect);
BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD type);
BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protect, PDWORD oldProtect);
// Read probes: they never fault. A null pointer is bad (IsBadReadPtr: unless 0 bytes).
BOOL WINAPI IsBadReadPtr(const void* p, UINT_PTR bytes);
BOOL WINAPI IsBadStringPtrA(LPCSTR p, UINT_PTR max);
BOOL WINAPI IsBadStringPtrW(LPCWSTR p, UINT_PTR max);

// Modules. A module handle is the load address of the image. LoadLibraryA calls the
// exported `extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID)` of a library it loads first
// with DLL_PROCESS_ATTACH (after its static constructors), FreeLibrary of the last load
// with DLL_PROCESS_DETACH (before its static destructors). A name without a directory is
// looked for next to the executable, then by dlopen's rules; KERNEL32 and the other
// system names stand for this library itself.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Code pages. The ANSI code page follows the POSIX locale (LC_ALL, then LC_CTYPE, then
// LANG): ja 932, zh_CN/zh_SG 936, ko 949, zh_TW/zh_HK 950, Central European 1250,
// Cyrillic 1251, el 1253, tr 1254, he 1255, ar 1256, Baltic 1257, vi 1258, th 874,
// everything else, C and POSIX 1252. The environment variable WIN32SHIM_ACP=<number>
// overrides it. Conversions use iconv's tables; characters that a code page lacks become
// its default character ('?'), without best-fit replacements.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2
typedef struct _cpinfo {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;
UINT WINAPI GetACP();
UINT WINAPI GetOEMCP();
BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO info);
BOOL WINAPI IsDBCSLeadByte(BYTE c);
BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE c);
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units);
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes,
                               LPCSTR defaultChar, LPBOOL usedDefault);

// Locales and comparison. The user default locale follows the POSIX locale variables
// (LC_ALL, then LC_CTYPE, then LANG; C and POSIX are 0x0409); the environment variable
// WIN32SHIM_LCID=<hex> overrides it. CompareStringA orders by base character (symbols,
// digits, letters), then accents, then case (lower first), as described in compare.cpp.
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SORT_DEFAULT 0x0
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define SORT_STRINGSORT 0x00001000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
LCID WINAPI GetUserDefaultLCID();
LANGID WINAPI GetUserDefaultLangID();
int WINAPI CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength);

// Critical sections: recursive for the owning thread, as on Windows.
typedef struct _RTL_CRITICAL_SECTION {
  void* DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
  void* impl;  // the shim's mutex
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);

// Files and mailslots. A mailslot "\\.\mailslot\NAME" is a Unix datagram socket
// <runtime dir>/mailslot/name (the name in lower case), where the runtime dir is
// $WIN32SHIM_RUNTIME_DIR if set, else $XDG_RUNTIME_DIR/win32shim, else /tmp/win32shim-UID
// (created with mode 0700, refused when another user owns it); one message is one
// datagram. CreateFileA of a mailslot name succeeds only while a reader holds it.
#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define MAILSLOT_WAIT_FOREVER ((DWORD)-1)
#define MAILSLOT_NO_MESSAGE ((DWORD)-1)
HANDLE WINAPI CreateMailslotA(LPCSTR name, DWORD maxMessageSize, DWORD readTimeout, LPSECURITY_ATTRIBUTES security);
BOOL WINAPI GetMailslotInfo(HANDLE mailslot, LPDWORD maxMessageSize, LPDWORD nextSize, LPDWORD messageCount,
                            LPDWORD readTimeout);
BOOL WINAPI SetMailslotInfo(HANDLE mailslot, DWORD readTimeout);
// win32shim's own: the messages a reader's mailslot turned away since it was created,
// its queue being full (a fixed bound, for a reader slower than its writers).
ULONGLONG WINAPI MailslotMessagesDropped(HANDLE mailslot);
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                          DWORD flags, HANDLE templateFile);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI ReadFile(HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE object);

// Resources (string tables compiled into the module by the build).
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_VERSION MAKEINTRESOURCEA(16)
HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL data);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

// Time and process.
void WINAPI Sleep(DWORD milliseconds);
DWORD WINAPI GetTickCount();
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetCurrentThreadId();

// The process environment, which is the Unix one; names match exactly (Windows ignores
// their letter case). GetEnvironmentVariableA returns the length of the value when it fits
// with its terminator, else the size it needs, terminator included, writing nothing; 0 for
// a missing variable (ERROR_ENVVAR_NOT_FOUND) and for an empty one. A null value deletes.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

}  // extern "C"

// ADVAPI32 subset: the registry, kept in a text file in the format of registry exports
// ("Windows Registry Editor Version 5.00", [HKEY_CURRENT_USER\...] sections,
// "name"="text", "name"=dword:0000000a, "name"=hex:..., "name"=hex(N):...).
// The file is $WIN32SHIM_REGISTRY, else $XDG_CONFIG_HOME/win32shim/registry.reg, else
// $HOME/.config/win32shim/registry.reg. Every call reads the file; every change rewrites
// it (through a temporary file and a rename). A missing file is an empty registry.
// Names are compared without regard to ASCII case; texts are kept as the bytes given.
#pragma once
#include "win32shim/types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005u)

typedef DWORD REGSAM;
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x0
#define REG_CREATED_NEW_KEY 0x1
#define REG_OPENED_EXISTING_KEY 0x2

#define ERROR_BAD_PATHNAME 161L
#define ERROR_KEY_DELETED 1018L

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS WINAPI RegCloseKey(HKEY key);
// data null: only *size (and *type) are reported. A buffer smaller than the value gives
// ERROR_MORE_DATA with the needed size in *size.
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD size);
LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED for one that has some).
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);

}  // extern "C"

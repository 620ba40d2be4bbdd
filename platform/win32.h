// The one header through which project code reaches the Win32 API.
// Windows: the real system headers. Linux: win32shim, our own implementation of
// exactly the subset the code calls, with Win32 names, widths and layouts.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#ifndef DECLSPEC_EXPORT
#define DECLSPEC_EXPORT __declspec(dllexport)
#endif
// The DLL entry routine: Windows finds it as the image's entry point.
#define DLL_ENTRY_EXPORT
// A Windows mailslot's queue is the system's, which counts no message it turns away;
// win32shim's bounded queue counts them.
inline ULONGLONG MailslotMessagesDropped(HANDLE) { return 0; }
#else
#include "win32shim/types.h"
#include "win32shim/kernel.h"
#include "win32shim/user.h"
#include "win32shim/gdi.h"
#include "win32shim/oleaut.h"
#include "win32shim/advapi.h"
// The DLL entry routine: the shim's LoadLibraryA looks it up by name.
#define DLL_ENTRY_EXPORT DECLSPEC_EXPORT
#endif

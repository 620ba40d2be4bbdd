// The DLL entry routine. The two component exports are declared by the platform headers.
#pragma once
#include "platform/win32.h"

extern "C" DLL_ENTRY_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

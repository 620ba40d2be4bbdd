// The DLL entry routine; runs after the module start at load and before the module end at unload.
#include "module/exports.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

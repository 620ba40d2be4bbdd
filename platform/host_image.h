// Facts about loaded images that the module's DLL entry checks read. A PE image
// (Windows) has a preferred load address and carries its stack reserve in its
// headers; an ELF shared object (Linux) has no preferred address, and the stack
// limit that applies there is the process's.
#pragma once
#include "platform/win32.h"

// Checks the headers of the module's own image and that its entry point and its
// entry routine lie in its code. Null when sound, else the finding (" ...!").
const char* CheckOwnImage(HMODULE module, const void* entryRoutine);

// The stack reserve that applies to the host: SizeOfStackReserve of the image that
// GetModuleHandleA(hostPath) gives (Windows), or the process's stack limit (Linux).
// Null with *reserve set, or the header finding: " bad DOS signature!",
// " bad NT signature!" or " bad OptHeader signature!".
const char* HostStackReserve(const char* hostPath, DWORD* reserve);

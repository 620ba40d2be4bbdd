// The module's global memory as a test sees it: the loaded module's calls of
// GlobalAlloc, GlobalReAlloc and GlobalFree (and CreateDIBSection) are routed through the test (their slots in
// the module's import table, or its global offset table on Linux, are patched), which
// keeps the blocks the module holds and can make one of its allocations fail.
#pragma once
#include "platform/win32.h"

namespace globalfail {

// Routes the loaded module's calls through the test; false when its import slots for
// them were not found. A module loaded again needs it again.
bool Install(HMODULE module);

// Makes the nth GlobalAlloc or GlobalReAlloc of the module from now on fail once
// (null, the block of a reallocation left as it was); 0 disarms.
void FailNth(LONG nth);
// True when the failure armed last has happened.
bool Fired();
// True when, after the failure armed last, the module freed a block and then asked again
// for the bytes refused, and got them: the failure did not refuse the result.
bool Retried();

// Blocks the module has allocated and not freed, and their bytes (GlobalSize).
size_t LiveBlocks();
// Whether block is one of them.
bool Live(HGLOBAL block);
size_t LiveBytes();

// The module's DIB sections (its calls of CreateDIBSection, routed as the global memory
// calls are by Install): the nth from now on fails once (null, no bits); 0 disarms.
void FailNthSection(LONG nth);
bool SectionFired();

// The platform's half: points the module's import slot of a function of the system at
// replacement. False when the module has no such slot.
bool PatchImport(HMODULE module, const char* name, void* replacement);

}  // namespace globalfail

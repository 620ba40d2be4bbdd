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

// A section of a loaded image (Windows: a section of the PE headers; Linux: a PT_LOAD
// segment, its PT_GNU_RELRO part counted as a read-only section of its own), as far as
// the module can tell without reading beyond the image's headers.
struct ImageSection {
  const BYTE* image;  // the image's handle: where it is loaded
  const BYTE* start;
  const BYTE* end;
  bool writable;    // the section, or the page asked about, may be written
  bool executable;  // the section holds code and the page asked about may be executed
  bool resources;   // the section holds the image's resources
};

// The section of a loaded image that holds address, judged with the protection of the
// page it lies in. False when the address lies in no section of a loaded image (heap,
// stack, private or mapped memory, an image's headers), or its page is not committed
// and readable. Headers are read through probes and bounded, so a damaged image is in
// no section rather than a fault.
bool FindImageSection(const void* address, ImageSection* section);

// Visits every section of every loaded image until visit returns false; the protection
// is that of each section's first page. For tests that scan the process's memory.
void ForEachImageSection(bool (*visit)(const ImageSection& section, void* context), void* context);

// The image that holds a function's code, following an import thunk (Windows: the jump
// through the import address table that an imported function's address may name) to the
// image that exports it. Null when the code lies in no loaded image.
const BYTE* ImageOfFunction(const void* function);

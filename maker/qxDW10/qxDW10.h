// The maker's drawing library: a drawing job turns a drawing reference (the path of
// an image file) into a packed DIB in movable global memory.
//
// BMP files are handed over as their packed DIB, with the header kinds a reader of
// 12-, 40- and 108-byte headers does not know rewritten to the 40-byte form; PNG,
// JPEG, GIF and TGA files are decoded into a bottom-up 24-bit DIB, or 32-bit when the
// picture has alpha. packed_dib.h describes the rules and limits exactly.
#pragma once
#include "win32.h"

#ifdef QXDW10_BUILD
#define QXDW10_API DECLSPEC_EXPORT
#else
#define QXDW10_API
#endif

extern "C" {

// A new drawing job, or null when out of memory.
QXDW10_API HANDLE WINAPI DwgJobOpen();
// Frees the job's current DIB and the job. A handle that is not an open job is ignored.
QXDW10_API void WINAPI DwgJobClose(HANDLE job);
// Frees the job's current DIB, then makes the one of the drawing. FALSE, and no DIB,
// when the job is not open or the drawing cannot be read or decoded. Flags are not used.
QXDW10_API BOOL WINAPI DwgSetExtA(HANDLE job, LPCSTR drawing, DWORD flags);
// The job's current DIB (unlocked; it stays the job's), or null when it has none or
// the handle is not an open job.
QXDW10_API HGLOBAL WINAPI DwgGetHandleToDIB(HANDLE job);

}  // extern "C"

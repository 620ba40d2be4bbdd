// A qxUT10.dll that is not ours: only the six entry points the module imports, each
// written the plain way over the platform's heap functions (blocks aligned as HeapAlloc
// aligns them, nothing counted, nothing checked).
#include "platform/win32.h"

extern "C" {

HANDLE WINAPI UtilJobOpenA(LPCSTR, DWORD) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 16);
}

void WINAPI UtilJobClose(HANDLE job) {
  if (job) HeapFree(GetProcessHeap(), 0, job);
}

HANDLE WINAPI UtilHeapCreate(HANDLE, LPCSTR, DWORD) { return HeapCreate(0, 0, 0); }

void* WINAPI UtilHeapObjectAlloc(HANDLE heap, SIZE_T size, DWORD) {
  return heap ? HeapAlloc(heap, 0, size ? size : 1) : nullptr;
}

void WINAPI UtilHeapObjectFree(HANDLE heap, void* block) {
  if (heap && block) HeapFree(heap, 0, block);
}

void WINAPI UtilHeapDelete(HANDLE heap) {
  if (heap) HeapDestroy(heap);
}

}  // extern "C"

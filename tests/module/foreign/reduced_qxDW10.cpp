// A qxDW10.dll that is not ours: only the four entry points the module imports. It
// decodes nothing: every drawing reference gives the one fixed picture, 4 x 3 pixels of
// 24 bits (each pixel's blue, green and red are its column, row and 0x80).
#include <string.h>

#include "platform/win32.h"

namespace {

const LONG kWidth = 4, kHeight = 3;
const DWORD kStride = 12;  // 4 pixels of 3 bytes, already a multiple of 4

struct Job {
  HGLOBAL dib;
};

HGLOBAL FixedPicture() {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + kStride * kHeight);
  BYTE* bytes = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
  if (!bytes) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  BITMAPINFOHEADER header;
  memset(&header, 0, sizeof header);
  header.biSize = sizeof header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  memcpy(bytes, &header, sizeof header);
  BYTE* pixels = bytes + sizeof header;
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      BYTE* p = pixels + DWORD(y) * kStride + DWORD(x) * 3;
      p[0] = BYTE(x);
      p[1] = BYTE(y);
      p[2] = 0x80;
    }
  }
  GlobalUnlock(block);
  return block;
}

void Clear(Job* job) {
  if (job->dib) GlobalFree(job->dib);
  job->dib = nullptr;
}

}  // namespace

extern "C" {

HANDLE WINAPI DwgJobOpen() { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Job)); }

void WINAPI DwgJobClose(HANDLE handle) {
  if (!handle) return;
  Clear(static_cast<Job*>(handle));
  HeapFree(GetProcessHeap(), 0, handle);
}

BOOL WINAPI DwgSetExtA(HANDLE handle, LPCSTR drawing, DWORD) {
  if (!handle) return FALSE;
  Job* job = static_cast<Job*>(handle);
  Clear(job);
  if (!drawing || !*drawing) return FALSE;
  job->dib = FixedPicture();
  return job->dib != nullptr;
}

HGLOBAL WINAPI DwgGetHandleToDIB(HANDLE handle) { return handle ? static_cast<Job*>(handle)->dib : nullptr; }

}  // extern "C"

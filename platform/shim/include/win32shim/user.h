// USER32 subset: window lookup, messages, screen device contexts, character case.
#pragma once
#include "win32shim/types.h"

extern "C" {

// There are no windows on Linux: FindWindowA finds none.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
#define WM_COPYDATA 0x004A
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Plays the sound for the given type; 0 and 0xFFFFFFFF are the simple beep.
BOOL WINAPI MessageBeep(UINT type);
#define MB_OK 0x00000000L

// Case conversion in the ANSI code page. CharLowerA and CharUpperA convert a
// zero-terminated text in place and return it; a pointer whose high-order bits
// are zero instead carries one character in its low byte and the converted
// character is returned the same way. The Buff forms convert length bytes and
// return that count. A character whose other case needs a different number of
// bytes in the code page is left as it is.
LPSTR WINAPI CharLowerA(LPSTR text);
LPSTR WINAPI CharUpperA(LPSTR text);
DWORD WINAPI CharLowerBuffA(LPSTR text, DWORD length);
DWORD WINAPI CharUpperBuffA(LPSTR text, DWORD length);

// Device contexts of the screen: GetDC(NULL) gives a context of a 32-bit true-colour
// screen (there are no windows, so any other window gives null); ReleaseDC ends it.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);

// Fills left <= x < right, top <= y < bottom of the context's bitmap with a solid brush,
// clipped to the bitmap (reversed edges: see gdi_shapes.cpp); always returns 1. The mix
// mode does not apply.
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);

}  // extern "C"

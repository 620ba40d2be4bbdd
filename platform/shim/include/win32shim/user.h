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

}  // extern "C"

// Window lookup and messages. There are no windows on Linux: no window is ever found,
// and a message to one is not delivered.
#include "win32shim/user.h"

extern "C" HWND WINAPI FindWindowA(LPCSTR, LPCSTR) { return nullptr; }

extern "C" LRESULT WINAPI SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }

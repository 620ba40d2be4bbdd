// Scoped device contexts and their remembered selections.
#include "support/dc.h"

clsBaseDC::~clsBaseDC() {
  if (hdc) ReleaseDC(nullptr, hdc);
  hdc = nullptr;
}

void clsBaseDC::RestoreBitmap() {
  if (!savedBitmap) return;
  SelectObject(hdc, savedBitmap);
  savedBitmap = nullptr;
}

void clsBaseDC::RestoreBrush() {
  if (savedBrush) SelectObject(hdc, savedBrush);
  savedBrush = nullptr;
}

void clsBaseDC::RestorePen() {
  if (savedPen) SelectObject(hdc, savedPen);
  savedPen = nullptr;
}

clsWndDC::clsWndDC(HWND window) : hwnd(window) { hdc = GetDC(window); }

clsWndDC::~clsWndDC() {
  if (hdc) ReleaseDC(hwnd, hdc);
  // The base destructor runs next and releases any non-null context, so clearing it here prevents
  // a second release.
  hdc = nullptr;
  hwnd = nullptr;
}

// A reference whose context is null yields a context compatible with the screen.
clsCompatDC::clsCompatDC(const clsBaseDC& reference) { hdc = CreateCompatibleDC(reference.Handle()); }

clsCompatDC::clsCompatDC() { hdc = CreateCompatibleDC(nullptr); }

clsCompatDC::~clsCompatDC() {
  if (hdc) DeleteDC(hdc);
  // Without this the base destructor would pass the deleted memory context to ReleaseDC.
  hdc = nullptr;
}

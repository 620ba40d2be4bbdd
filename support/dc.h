// Scoped device contexts: a wrapper obtains its context when constructed and gives it
// back when destroyed, and remembers what each Select replaced so that the matching
// Restore can put it back. The wrappers never own the objects selected into them.
#pragma once
#include "support/heap.h"
#include "platform/win32.h"

class clsBaseDC : public HeapAllocated {
 public:
  clsBaseDC() : savedBitmap(nullptr), savedBrush(nullptr), savedPen(nullptr), hdc(nullptr) {}
  // Releases a context still held as a window context of the screen.
  virtual ~clsBaseDC();
  clsBaseDC(const clsBaseDC&) = delete;
  clsBaseDC& operator=(const clsBaseDC&) = delete;

  // Each Select remembers the object it replaced, overwriting what an earlier Select of
  // the same kind remembered, and returns it (null when the select failed); callers
  // restore once per select. On a null context nothing is selected and nothing
  // remembered.
  HGDIOBJ SelectBitmap(HBITMAP bitmap) { return savedBitmap = SelectObject(hdc, bitmap); }
  HGDIOBJ SelectBrush(HBRUSH brush) { return savedBrush = SelectObject(hdc, brush); }
  HGDIOBJ SelectPen(HPEN pen) { return savedPen = SelectObject(hdc, pen); }
  // Put the remembered object back and forget it; nothing when none is remembered.
  void RestoreBitmap();
  void RestoreBrush();
  void RestorePen();

  // The wrapped context for drawing calls; null when none could be had.
  HDC Handle() const { return hdc; }

 protected:
  HGDIOBJ savedBitmap;
  HGDIOBJ savedBrush;
  HGDIOBJ savedPen;
  HDC hdc;
};

// The context of a window, or of the screen for a null window (GetDC / ReleaseDC).
class clsWndDC : public clsBaseDC {
 public:
  explicit clsWndDC(HWND window);
  ~clsWndDC() override;

 private:
  HWND hwnd;
};

// A memory context compatible with another wrapper's context, or with the screen
// (CreateCompatibleDC / DeleteDC).
class clsCompatDC : public clsBaseDC {
 public:
  explicit clsCompatDC(const clsBaseDC& reference);
  clsCompatDC();
  ~clsCompatDC() override;
};

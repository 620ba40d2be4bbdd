// clsTbAutoReleaseHandle: the handle object behind every result picture. It owns a
// packed DIB in movable global memory until the host's last Release frees the object and
// lets the block go (support/kept_blocks.h: kept for the next result, or freed).
//
// Layout as the host sees it: interface table, reference count, handle. The live
// objects are also linked into a list of the module's own, so that an address read
// back from a drawing handle text can be recognised as one of them without calling it.
#pragma once
#include "functions/unknown.h"

class clsTbAutoReleaseHandle
    : public clsUnknown<ITbAutoReleaseHandle, tbx::IID_ITbAutoReleaseHandle, Counted::kHandleObject> {
 public:
  // Takes over block; reference count 0, handle-object count up by one.
  explicit clsTbAutoReleaseHandle(HGLOBAL block);

  // The packed DIB; the object keeps owning it.
  HANDLE STDMETHODCALLTYPE GetHandle() override;
  // Always the type number of a packed DIB in global memory.
  LONG STDMETHODCALLTYPE GetType() override;

  // Lets the global block go (KeepOrFreeResultGlobal); handle-object count down by one.
  ~clsTbAutoReleaseHandle() override;

  // Handle objects alive.
  static LONG ObjectCount();
  // The live handle object whose interface pointer is address, or null.
  static clsTbAutoReleaseHandle* Find(const void* address);

 private:
  HGLOBAL handle;
  // The list of live objects, newest first.
  clsTbAutoReleaseHandle* next;
  clsTbAutoReleaseHandle* previous;
  static clsTbAutoReleaseHandle* newest;
};

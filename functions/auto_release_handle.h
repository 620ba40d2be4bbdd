// clsTbAutoReleaseHandle: the handle object behind every result picture. It owns a
// packed DIB in movable global memory until the host's last Release frees both.
//
// Layout as the host sees it: interface table, reference count, handle. The live
// objects are also linked into a list of the module's own, so that an address read
// back from a drawing handle text can be recognised as one of them without calling it.
#pragma once
#include "include/tbx/abi.h"
#include "support/heap.h"

class clsTbAutoReleaseHandle : public ITbAutoReleaseHandle, public HeapAllocated {
 public:
  // Takes over block; reference count 0, handle-object count up by one.
  explicit clsTbAutoReleaseHandle(HGLOBAL block);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  // The last Release frees the global block and the object.
  ULONG STDMETHODCALLTYPE Release() override;
  // The packed DIB; the object keeps owning it.
  HANDLE STDMETHODCALLTYPE GetHandle() override;
  // Always the type number of a packed DIB in global memory.
  LONG STDMETHODCALLTYPE GetType() override;

  // Handle-object count down by one.
  virtual ~clsTbAutoReleaseHandle();

  // Handle objects alive.
  static LONG ObjectCount();
  // The live handle object whose interface pointer is address, or null.
  static clsTbAutoReleaseHandle* Find(const void* address);

  clsTbAutoReleaseHandle(const clsTbAutoReleaseHandle&) = delete;
  clsTbAutoReleaseHandle& operator=(const clsTbAutoReleaseHandle&) = delete;

 private:
  LONG refCount;
  HGLOBAL handle;
  // The list of live objects, newest first.
  clsTbAutoReleaseHandle* next;
  clsTbAutoReleaseHandle* previous;
  static clsTbAutoReleaseHandle* newest;
};

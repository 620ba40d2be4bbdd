// The handle object of result pictures and the list of the live ones.
#include "functions/auto_release_handle.h"

#include "support/counters.h"
#include "support/kept_blocks.h"

// Constructor and destructor keep a doubly linked list in step with the objects' lifetimes, and
// Find walks it from the newest.
clsTbAutoReleaseHandle* clsTbAutoReleaseHandle::newest = nullptr;

clsTbAutoReleaseHandle::clsTbAutoReleaseHandle(HGLOBAL block)
    : handle(block), next(newest), previous(nullptr) {
  if (newest) newest->previous = this;
  newest = this;
}

clsTbAutoReleaseHandle::~clsTbAutoReleaseHandle() {
  KeepOrFreeResultGlobal(handle);
  // Without a predecessor the object is the head, so newest moves to its successor, or to null
  // when the list empties.
  if (previous) previous->next = next;
  else newest = next;
  if (next) next->previous = previous;
}

HANDLE STDMETHODCALLTYPE clsTbAutoReleaseHandle::GetHandle() { return handle; }

LONG STDMETHODCALLTYPE clsTbAutoReleaseHandle::GetType() { return tbx::HandleTypePackedDib; }

LONG clsTbAutoReleaseHandle::ObjectCount() { return gHandleObjectCount; }

clsTbAutoReleaseHandle* clsTbAutoReleaseHandle::Find(const void* address) {
  for (clsTbAutoReleaseHandle* object = newest; object; object = object->next) {
    // Compares as the interface pointer, the form PackResult writes into handle texts; address is
    // never dereferenced, so it may be stale.
    if (static_cast<const void*>(static_cast<ITbAutoReleaseHandle*>(object)) == address) return object;
  }
  return nullptr;
}

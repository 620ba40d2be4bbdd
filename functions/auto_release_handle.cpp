// The handle object of result pictures and the list of the live ones.
#include "functions/auto_release_handle.h"

#include "support/counters.h"

clsTbAutoReleaseHandle* clsTbAutoReleaseHandle::newest = nullptr;

clsTbAutoReleaseHandle::clsTbAutoReleaseHandle(HGLOBAL block)
    : refCount(0), handle(block), next(newest), previous(nullptr) {
  if (newest) newest->previous = this;
  newest = this;
  ++gHandleObjectCount;
}

clsTbAutoReleaseHandle::~clsTbAutoReleaseHandle() {
  if (previous) previous->next = next;
  else newest = next;
  if (next) next->previous = previous;
  --gHandleObjectCount;
}

HRESULT STDMETHODCALLTYPE clsTbAutoReleaseHandle::QueryInterface(REFIID iid, void** out) {
  *out = nullptr;
  if (tbx::SameId(iid, tbx::IID_Unknown) || tbx::SameId(iid, tbx::IID_ITbAutoReleaseHandle)) {
    *out = static_cast<ITbAutoReleaseHandle*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE clsTbAutoReleaseHandle::AddRef() { return ULONG(++refCount); }

ULONG STDMETHODCALLTYPE clsTbAutoReleaseHandle::Release() {
  const LONG count = --refCount;
  if (count == 0) {
    GlobalFree(handle);
    delete this;
  }
  return ULONG(count);
}

HANDLE STDMETHODCALLTYPE clsTbAutoReleaseHandle::GetHandle() { return handle; }

LONG STDMETHODCALLTYPE clsTbAutoReleaseHandle::GetType() { return tbx::HandleTypePackedDib; }

LONG clsTbAutoReleaseHandle::ObjectCount() { return gHandleObjectCount; }

clsTbAutoReleaseHandle* clsTbAutoReleaseHandle::Find(const void* address) {
  for (clsTbAutoReleaseHandle* object = newest; object; object = object->next) {
    if (static_cast<const void*>(static_cast<ITbAutoReleaseHandle*>(object)) == address) return object;
  }
  return nullptr;
}

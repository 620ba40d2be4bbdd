// The extension object.
#include "module/extension.h"

#include "support/counters.h"
#include "module/enumerator.h"
#include "module/hand_out.h"

clsITbXBase::clsITbXBase() : refCount(0) { ++gLiveObjectCount; }

clsITbXBase::~clsITbXBase() { --gLiveObjectCount; }

HRESULT STDMETHODCALLTYPE clsITbXBase::QueryInterface(REFIID iid, void** out) {
  *out = nullptr;
  if (tbx::SameId(iid, tbx::IID_Unknown) || tbx::SameId(iid, tbx::IID_ITbXBase)) {
    *out = static_cast<ITbXBase*>(this);
    AddRef();
    return S_OK;
  }
  if (tbx::SameId(iid, tbx::IID_ITbXENUMFct)) return HandOut(new clsITbXENUMFct, iid, out);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE clsITbXBase::AddRef() { return ULONG(++refCount); }

ULONG STDMETHODCALLTYPE clsITbXBase::Release() {
  LONG count = --refCount;
  if (count == 0) delete this;
  return ULONG(count);
}

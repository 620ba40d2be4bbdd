// The class factory. Aggregation is never performed.
#include "module/class_factory.h"

#include "include/tbx/abi.h"
#include "support/counters.h"
#include "module/extension.h"
#include "functions/hand_out.h"

HRESULT STDMETHODCALLTYPE clsClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  *out = nullptr;
  if (outer && !tbx::SameId(iid, tbx::IID_Unknown)) return CLASS_E_NOAGGREGATION;
  // Only ITbXBase is handed out here, so IUnknown (with or without an outer object) is refused.
  if (!tbx::SameId(iid, tbx::IID_ITbXBase)) return E_NOINTERFACE;
  return HandOut(new clsITbXBase, iid, out);
}

HRESULT STDMETHODCALLTYPE clsClassFactory::LockServer(BOOL lock) {
  if (lock) ++gLockCount;
  else --gLockCount;
  return S_OK;
}

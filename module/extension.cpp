// The extension object.
#include "module/extension.h"

#include "module/enumerator.h"
#include "functions/hand_out.h"

// Answers enumerator requests itself and leaves other interfaces to clsUnknown.
HRESULT STDMETHODCALLTYPE clsITbXBase::QueryInterface(REFIID iid, void** out) {
  if (!tbx::SameId(iid, tbx::IID_ITbXENUMFct)) return clsUnknown::QueryInterface(iid, out);
  *out = nullptr;
  // HandOut turns a null object into E_OUTOFMEMORY, leaving *out null.
  return HandOut(new clsITbXENUMFct, iid, out);
}

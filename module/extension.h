// The extension object: the host's entry to the module's formula functions. It owns
// nothing; each request for ITbXENUMFct creates a fresh enumerator.
#pragma once
#include "functions/unknown.h"

class clsITbXBase : public clsUnknown<ITbXBase, tbx::IID_ITbXBase, Counted::kLiveObject> {
 public:
  // IUnknown and ITbXBase give the object itself, ITbXENUMFct a new enumerator.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
};

// The extension object: the host's entry to the module's formula functions. It owns
// nothing; each request for ITbXENUMFct creates a fresh enumerator.
#pragma once
#include "include/tbx/abi.h"
#include "support/heap.h"

class clsITbXBase : public ITbXBase, public HeapAllocated {
 public:
  clsITbXBase();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  virtual ~clsITbXBase();

 private:
  LONG refCount;
};

// The function enumerator: hands out one new function object per formula function, in
// the order BMPRotate, BMPMapToGray, BMPMask, BMPEmboss, BMPSmoothe.
#pragma once
#include "include/tbx/abi.h"
#include "support/heap.h"

class clsITbXENUMFct : public ITbXENUMFct, public HeapAllocated {
 public:
  clsITbXENUMFct();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, ITbXFunction** functions, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(LONG distance) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(ITbXENUMFct** clone) override;

  virtual ~clsITbXENUMFct();

 private:
  LONG refCount;
  LONG position;  // index of the function the next Next hands out; 5 after the last
};

// The function enumerator: hands out one new function object per formula function, in
// the order BMPRotate, BMPMapToGray, BMPMask, BMPEmboss, BMPSmoothe.
#pragma once
#include "functions/unknown.h"

class clsITbXENUMFct : public clsUnknown<ITbXENUMFct, tbx::IID_ITbXENUMFct, Counted::kLiveObject> {
 public:
  clsITbXENUMFct() : position(0) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, ITbXFunction** functions, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(LONG distance) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(ITbXENUMFct** clone) override;

 private:
  LONG position;  // index of the function the next Next hands out; 5 after the last
};

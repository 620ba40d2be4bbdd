// The class factory: creates the extension object for the host.
#pragma once
#include "functions/unknown.h"
#include "platform/win32.h"

// Not counted in any module counter: a factory does not keep the module loaded.
class clsClassFactory : public clsUnknown<IClassFactory, tbx::IID_ClassFactory, Counted::kNot> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};

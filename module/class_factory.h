// The class factory: creates the extension object for the host.
#pragma once
#include "support/heap.h"
#include "platform/win32.h"

class clsClassFactory : public IClassFactory, public HeapAllocated {
 public:
  clsClassFactory() : refCount(0) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  // Not counted in any module counter: a factory does not keep the module loaded.
  virtual ~clsClassFactory() {}

 private:
  LONG refCount;
};

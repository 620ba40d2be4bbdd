// clsUnknown: IUnknown written once for the module's host-visible classes. An object
// answers IUnknown and its one interface, starts at reference count 0, is destroyed by
// its last Release, and moves the module counter its class is counted in.
#pragma once
#include "include/tbx/abi.h"
#include "support/counters.h"
#include "support/heap.h"

// The module counter a class's objects move while they exist.
enum class Counted {
  kNot,            // class factories: they do not keep the module loaded
  kLiveObject,     // extension objects, enumerators, function objects (DllCanUnloadNow)
  kHandleObject,   // result handle objects (reported at unload)
};

inline LONG* CounterOf(Counted counted) {
  switch (counted) {
    case Counted::kLiveObject: return &gLiveObjectCount;
    case Counted::kHandleObject: return &gHandleObjectCount;
    default: return nullptr;
  }
}

// Interface: the host interface the class implements; kInterfaceId its identifier. The
// interface's slots come first in the table, the virtual destructor right after them,
// then the derived class's own virtual operations.
template <class Interface, const IID& kInterfaceId, Counted kCounted>
class clsUnknown : public Interface, public HeapAllocated {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!tbx::SameId(iid, tbx::IID_Unknown) && !tbx::SameId(iid, kInterfaceId)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refCount); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = --refCount;
    if (count == 0) delete this;
    return ULONG(count);
  }

  // Runs after the derived class's destructor: the counter goes down last.
  virtual ~clsUnknown() {
    if (LONG* counter = CounterOf(kCounted)) --*counter;
  }

  clsUnknown(const clsUnknown&) = delete;
  clsUnknown& operator=(const clsUnknown&) = delete;

 protected:
  clsUnknown() : refCount(0) {
    if (LONG* counter = CounterOf(kCounted)) ++*counter;
  }

 private:
  LONG refCount;
};

// The module's exports: the class factory and the unload question.
#include "include/tbx/abi.h"
#include "module/class_factory.h"
#include "support/counters.h"
#include "module/exports.h"
#include "functions/hand_out.h"

namespace {

// The classes this module serves, each with the factory that creates its objects.
struct ServedClass {
  const CLSID* clsid;
  clsClassFactory* (*createFactory)();
};

clsClassFactory* CreateExtensionFactory() { return new clsClassFactory; }

const ServedClass kServedClasses[] = {
    {&tbx::CLSID_qxTB10BM, &CreateExtensionFactory},
};

}  // namespace

// A class identifier other than the module's gives E_FAIL.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  *object = nullptr;
  for (const ServedClass& served : kServedClasses) {
    if (tbx::SameId(clsid, *served.clsid)) return HandOut(served.createFactory(), iid, object);
  }
  return E_FAIL;
}

// Class factories and handle objects do not keep the module loaded; a negative lock
// count counts as none.
STDAPI DllCanUnloadNow() { return (gLiveObjectCount > 0 || gLockCount > 0) ? S_FALSE : S_OK; }

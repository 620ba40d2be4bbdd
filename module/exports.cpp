// The module's exports: the class factory and the unload question.
#include "module/counters.h"
#include "module/exports.h"

STDAPI DllGetClassObject(REFCLSID, REFIID, LPVOID* object) {
  *object = nullptr;
  return E_FAIL;
}

STDAPI DllCanUnloadNow() { return (gLiveObjectCount > 0 || gLockCount > 0) ? S_FALSE : S_OK; }

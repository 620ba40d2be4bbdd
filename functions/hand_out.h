// Handing a newly created host object out through its own QueryInterface.
#pragma once
#include "functions/own_objects.h"
#include "platform/win32.h"

// object: just created (reference count 0) or null when its allocation failed. The first
// reference comes from the object's own QueryInterface; when that refuses the interface,
// nobody holds the object and it is destroyed again. The table of the interface handed
// out is noted as one of the module's own.
template <class T>
HRESULT HandOut(T* object, REFIID iid, void** out) {
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(iid, out);
  if (FAILED(hr)) delete object;
  else NoteOwnInterface(*out);
  return hr;
}

// The checked table of GDI objects and the calls that work on any object or on
// device contexts as such: DeleteObject, GetObjectA, GetDC / ReleaseDC of the screen,
// GetDeviceCaps, SelectPalette. A handle that was never issued or has been deleted
// fails the call; it never reaches freed memory.
#include <memory>
#include <vector>

#include "gdi_internal.h"

namespace shim {

int GdiObject::Describe(int, void*) const { return 0; }

namespace {

// Handles are slot numbers with a generation count in the high bits, so a stale handle
// does not reach an object that reuses its slot. Slot 0 is never used: no handle is 0.
constexpr uintptr_t kSlotBits = 20;
constexpr uintptr_t kSlotMask = (uintptr_t(1) << kSlotBits) - 1;
constexpr uintptr_t kGenerationMask = 0x7FF;

struct Slot {
  std::unique_ptr<GdiObject> object;
  uintptr_t generation = 1;
};

struct GdiTable {
  std::vector<Slot> slots = std::vector<Slot>(1);
  std::vector<uintptr_t> freeSlots;
};

GdiTable& Table() {
  static GdiTable* table = new GdiTable;  // never destroyed: calls may come at exit
  return *table;
}

Slot* SlotOf(HGDIOBJ handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  uintptr_t index = value & kSlotMask;
  uintptr_t generation = value >> kSlotBits;
  GdiTable& t = Table();
  if (index == 0 || index >= t.slots.size()) return nullptr;
  Slot& slot = t.slots[index];
  if (!slot.object || slot.generation != generation) return nullptr;
  return &slot;
}

}  // namespace

std::recursive_mutex& GdiMutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex;
  return *mutex;
}

HGDIOBJ GdiInsert(GdiObject* object) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiTable& t = Table();
  uintptr_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else if (t.slots.size() <= kSlotMask) {
    index = t.slots.size();
    t.slots.emplace_back();
  } else {
    delete object;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Slot& slot = t.slots[index];
  slot.object.reset(object);
  return reinterpret_cast<HGDIOBJ>(slot.generation << kSlotBits | index);
}

GdiObject* GdiLookupAny(HGDIOBJ handle) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  Slot* slot = SlotOf(handle);
  if (!slot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return slot->object.get();
}

GdiObject* GdiLookup(HGDIOBJ handle, GdiKind kind) {
  GdiObject* object = GdiLookupAny(handle);
  if (object && object->Kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

bool GdiRemove(HGDIOBJ handle) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  Slot* slot = SlotOf(handle);
  if (!slot) return false;
  slot->object.reset();
  slot->generation = (slot->generation + 1) & kGenerationMask;
  if (slot->generation == 0) slot->generation = 1;
  Table().freeSlots.push_back(reinterpret_cast<uintptr_t>(handle) & kSlotMask);
  return true;
}

}  // namespace shim

using shim::GdiDC;
using shim::GdiKind;
using shim::GdiMutex;

// Stock objects report success and stay; an object still selected into a context
// cannot be deleted.
extern "C" BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  shim::GdiObject* o = shim::GdiLookupAny(object);
  if (!o || o->Kind() == GdiKind::DC) return FALSE;
  if (o->stock) return TRUE;
  if (!o->Deletable()) return FALSE;
  return shim::GdiRemove(object) ? TRUE : FALSE;
}

extern "C" int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  shim::GdiObject* o = shim::GdiLookupAny(object);
  if (!o || size < 0) return 0;
  return o->Describe(size, buffer);
}

extern "C" HDC WINAPI GetDC(HWND window) {
  if (window) {  // there are no windows
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<HDC>(shim::GdiInsert(new GdiDC));
}

extern "C" int WINAPI ReleaseDC(HWND, HDC dc) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  if (!context || !context->screen) return 0;
  return shim::GdiRemove(dc) ? 1 : 0;
}

extern "C" int WINAPI GetDeviceCaps(HDC dc, int index) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  if (!context) return 0;
  switch (index) {
    case BITSPIXEL: return context->bitsPerPixel;
    case PLANES: return 1;
    case NUMCOLORS: return -1;    // more than 256 colours
    case RASTERCAPS: return 0;    // no palette device
    case SIZEPALETTE: return 0;
    default: return 0;
  }
}

// A true-colour screen has no palette to realise; the selection is remembered so that
// it can be selected back.
extern "C" HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  GdiDC* context = shim::GdiGet<GdiDC>(dc, GdiKind::DC);
  if (!context) return nullptr;
  if (palette && !shim::GdiLookup(palette, GdiKind::Palette)) return nullptr;
  HPALETTE previous = context->palette;
  context->palette = palette;
  return previous;
}

// The interface tables of the module's host-visible classes, noted as they are handed out.
#include "functions/own_objects.h"

namespace {

// Room for every host-visible class: class factory, extension object, enumerator, the five
// function objects and the handle object.
const int kTableRoom = 16;
const void* tables[kTableRoom];
int tableCount = 0;

}  // namespace

bool IsOwnInterfaceTable(const void* table) {
  for (int i = 0; i < tableCount; ++i) {
    if (tables[i] == table) return true;
  }
  return false;
}

void NoteOwnInterface(const void* interfacePointer) {
  const void* table = *static_cast<const void* const*>(interfacePointer);
  if (!IsOwnInterfaceTable(table) && tableCount < kTableRoom) tables[tableCount++] = table;
}

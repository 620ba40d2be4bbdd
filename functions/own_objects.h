// The interface tables of the module's own host-visible classes. Every object the module
// hands to the host has its table noted here, so that an address that comes back from
// outside (in a drawing handle text) can be recognised as one of the module's objects
// from its first word alone, without calling it, even when the object is gone.
#pragma once

// Notes the table of an interface pointer that the module hands to the host.
void NoteOwnInterface(const void* interfacePointer);

// True when table is the interface table of a class the module has handed out objects of.
bool IsOwnInterfaceTable(const void* table);

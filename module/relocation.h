// The relocation hint of the DLL entry checks: whether an image's headers make a load
// away from the preferred base worth a word.
#pragma once
#include "platform/win32.h"

// What the hint reads of an image's headers.
struct RelocationFacts {
  bool peImage;             // the headers are those of a 32-bit PE image
  WORD dllCharacteristics;  // of its optional header; 0 when peImage is false
};

// DllCharacteristics flag of an image the loader may place at any address (ASLR).
const WORD kDynamicBase = 0x0040;

// The facts of an image mapped at image. Every header is probed before it is read:
// headers that cannot be read or are no PE image's (an ELF shared object) give peImage
// false.
RelocationFacts ReadRelocationFacts(const void* image);

// True when the hint is due for an image loaded at base: a PE image that is not marked
// for relocation (no kDynamicBase) and whose high 16 bits differ from preferredHigh. An
// image the loader may place anywhere (ASLR, or position-independent code without PE
// headers) tells nothing by its address.
bool RelocationHintDue(const RelocationFacts& facts, UINT_PTR base, unsigned preferredHigh);

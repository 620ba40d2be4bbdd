// The module heap "MainHeap": every object and buffer of the module comes from it.
#pragma once
#include <stddef.h>

#include "platform/win32.h"

// The heap that ModuleAlloc and ModuleFree use; module start sets it and clears it at
// module end.
void UseModuleHeap(HANDLE moduleHeap);

// Null when the heap cannot supply the block.
void* ModuleAlloc(size_t bytes);
// Ignores null.
void ModuleFree(void* block);
// How many allocations the module heap has refused since the module started. Code that
// builds a result out of many allocations (texts) compares it before and after, so that
// a result cut short by a refused block is reported as a failure instead.
unsigned long ModuleAllocationFailures();

// Base of every module class that is created with new: class-level allocation on
// the module heap. The operators do not throw, so a failed new yields null and
// the constructor does not run.
struct HeapAllocated {
  static void* operator new(size_t bytes) noexcept { return ModuleAlloc(bytes); }
  static void* operator new[](size_t bytes) noexcept { return ModuleAlloc(bytes); }
  static void operator delete(void* block) noexcept { ModuleFree(block); }
  static void operator delete[](void* block) noexcept { ModuleFree(block); }
};

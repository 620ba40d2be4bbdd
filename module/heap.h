// The module heap "MainHeap": every object and buffer of the module comes from it.
#pragma once
#include <stddef.h>

// Null when the heap cannot supply the block.
void* ModuleAlloc(size_t bytes);
// Ignores null.
void ModuleFree(void* block);

// Base of every module class that is created with new: class-level allocation on
// the module heap. The operators do not throw, so a failed new yields null and
// the constructor does not run.
struct HeapAllocated {
  static void* operator new(size_t bytes) noexcept { return ModuleAlloc(bytes); }
  static void* operator new[](size_t bytes) noexcept { return ModuleAlloc(bytes); }
  static void operator delete(void* block) noexcept { ModuleFree(block); }
  static void operator delete[](void* block) noexcept { ModuleFree(block); }
};

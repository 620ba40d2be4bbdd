// Module start and end: the maker-library job and the module heap.
#pragma once
#include "platform/win32.h"

// Job and heap handles as returned by the utility library (null before start and after end).
HANDLE ModuleJob();
HANDLE ModuleHeap();

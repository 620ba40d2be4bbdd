// Blocks on 16-byte boundaries from the system's allocator, for qxUT10's heaps: the C
// run-time's aligned heap on Windows, aligned_alloc on Linux (there, blocks of 4 MiB and
// more on huge pages, large_blocks.h).
#pragma once
#include <stddef.h>

namespace alignedblocks {

// A block of bytes (a multiple of 16, more than 0) on a 16-byte boundary, or null.
void* Allocate(size_t bytes);
// Releases a block of Allocate.
void Free(void* block);

}  // namespace alignedblocks

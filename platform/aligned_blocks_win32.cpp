// Aligned blocks on Windows: the C run-time's aligned heap.
#include "platform/aligned_blocks.h"

#include <malloc.h>

namespace alignedblocks {

void* Allocate(size_t bytes) { return _aligned_malloc(bytes, 16); }

void Free(void* block) { _aligned_free(block); }

}  // namespace alignedblocks

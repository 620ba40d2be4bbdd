// Aligned blocks on Windows: the C run-time's aligned heap.
#include "platform/aligned_blocks.h"

#include <malloc.h>

namespace alignedblocks {

// The run-time adds the alignment and room for a pointer to the size; under Wine that sum
// is not checked, so a size within a few bytes of the address space came back as a tiny
// block. No such size can be met: it fails here.
void* Allocate(size_t bytes) { return bytes <= ~size_t(0) - 64 ? _aligned_malloc(bytes, 16) : nullptr; }

void Free(void* block) { _aligned_free(block); }

}  // namespace alignedblocks

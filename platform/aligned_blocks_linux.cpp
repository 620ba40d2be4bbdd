// Aligned blocks on Linux: aligned_alloc, picture-sized blocks on huge pages; free()
// releases both.
#include "platform/aligned_blocks.h"

#include <stdlib.h>

#include "platform/large_blocks.h"

namespace alignedblocks {

void* Allocate(size_t bytes) {
  if (largeblocks::Large(bytes)) return largeblocks::AllocateOnHugePages(bytes);
  return aligned_alloc(16, bytes);
}

void Free(void* block) { free(block); }

}  // namespace alignedblocks

// Picture-sized blocks on transparent huge pages (Linux). The first touch of such a
// block then costs a few dozen page faults instead of thousands (a 36 MB block: about
// 25 ms less). Header-only, for the Linux sources of qxUT10 and win32shim, which are
// separate binaries.
#pragma once
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>

namespace largeblocks {

constexpr size_t kHugePage = size_t(2) << 20;

// Sizes that AllocateOnHugePages serves: 4 MiB and more, and small enough to round up
// to whole huge pages.
inline bool Large(size_t bytes) { return bytes >= 2 * kHugePage && bytes <= ~size_t(0) - kHugePage; }

// A block of bytes (Large) that starts on a 2 MiB boundary and spans whole huge pages,
// which it asks for; null when memory is out. free() releases it.
inline void* AllocateOnHugePages(size_t bytes) {
  const size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = aligned_alloc(kHugePage, whole);
  if (p) madvise(p, whole, MADV_HUGEPAGE);
  return p;
}

// A zeroed mapping of its own of bytes (more than 0), on huge pages where the system
// offers them; null when memory is out. UnmapZeroed(p, bytes) releases it.
inline void* MapZeroed(size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
  madvise(pages, bytes, MADV_HUGEPAGE);
  return pages;
}

inline void UnmapZeroed(void* pages, size_t bytes) { munmap(pages, bytes); }

}  // namespace largeblocks

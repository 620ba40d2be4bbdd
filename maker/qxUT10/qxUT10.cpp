// Jobs and named heaps. Every handle and every block is looked up in the library's
// own tables before it is used, so a wrong handle or block is ignored, never followed.
// The library's own bookkeeping comes from the C run time's allocator and may run out of
// memory; the call then fails. It is built without exceptions and without the C++
// run time's containers and locks, so that loading and freeing it takes nothing that
// stays behind (see maker/CMakeLists.txt).
#include "qxUT10.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "platform/aligned_blocks.h"
#include "platform/section_lock.h"

namespace {

// The live blocks of a heap and their sizes: open addressing, linear probing, a power of
// two of slots kept at most half full; a null key is a free slot.
class BlockTable {
 public:
  ~BlockTable() { free(slots); }

  // False when the table cannot grow.
  bool Insert(void* block, SIZE_T size) {
    if ((used + 1) * 2 > capacity && !Grow()) return false;
    Place(block, size);
    return true;
  }

  // The size of a live block, removed from the table; false when it is not live.
  bool Remove(void* block, SIZE_T* size) {
    if (!capacity) return false;
    size_t i = Home(block);
    while (slots[i].block != block) {
      if (!slots[i].block) return false;
      i = (i + 1) & (capacity - 1);
    }
    *size = slots[i].size;
    slots[i].block = nullptr;
    --used;
    // Moves the entries behind the freed slot that it would otherwise cut off from
    // their home slot.
    for (size_t j = (i + 1) & (capacity - 1); slots[j].block; j = (j + 1) & (capacity - 1)) {
      const size_t home = Home(slots[j].block);
      const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (between) continue;
      slots[i] = slots[j];
      slots[j].block = nullptr;
      i = j;
    }
    return true;
  }

  template <class Visit>
  void ForEach(Visit visit) const {
    for (size_t i = 0; i < capacity; ++i)
      if (slots[i].block) visit(slots[i].block);
  }

 private:
  struct Slot {
    void* block;
    SIZE_T size;
  };

  size_t Home(const void* block) const {
    // Blocks are 16-byte aligned: the low bits say nothing.
    const size_t key = reinterpret_cast<size_t>(block) >> 4;
    return ((key * size_t(0x9E3779B97F4A7C15ull)) >> 7) & (capacity - 1);
  }

  void Place(void* block, SIZE_T size) {
    size_t i = Home(block);
    while (slots[i].block) i = (i + 1) & (capacity - 1);
    slots[i].block = block;
    slots[i].size = size;
    ++used;
  }

  bool Grow() {
    const size_t bigger = capacity ? capacity * 2 : 16;
    if (bigger > size_t(-1) / sizeof(Slot)) return false;
    Slot* fresh = static_cast<Slot*>(calloc(bigger, sizeof(Slot)));
    if (!fresh) return false;
    Slot* old = slots;
    const size_t oldCapacity = capacity;
    slots = fresh;
    capacity = bigger;
    used = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i].block) Place(old[i].block, old[i].size);
    free(old);
    return true;
  }

  Slot* slots = nullptr;
  size_t capacity = 0;
  size_t used = 0;
};

struct Job;

struct Heap {
  Job* job;
  char* name;
  Heap* next;  // in the job's list
  BlockTable blocks;
  UtilHeapStats stats{};
  LONG failCountdown = 0;  // > 0: that many allocations from now, one fails
};

struct Job {
  char* name;
  Job* next;  // in the list of open jobs
  Heap* heaps;
};

SectionLock lock;
Job* jobs = nullptr;

// A copy of text (null taken as empty) from the C run time's heap, or null.
char* CopyName(const char* text) {
  if (!text) text = "";
  const size_t bytes = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(bytes));
  if (copy) memcpy(copy, text, bytes);
  return copy;
}

// Sizes rounded up to whole 16-byte units, at least one.
void* AlignedAlloc(SIZE_T size) {
  // 17 becomes 32 and 16 stays 16. A size within 15 of the type's maximum wraps round to 0, which
  // the next line refuses before the zero-size case could turn it into 16.
  SIZE_T rounded = (size + 15) & ~SIZE_T(15);
  if (rounded < size) return nullptr;
  if (rounded == 0) rounded = 16;
  return alignedblocks::Allocate(rounded);
}

// Under the lock.
Job* LiveJob(HANDLE handle) {
  for (Job* job = jobs; job; job = job->next)
    if (job == handle) return job;
  return nullptr;
}

Heap* LiveHeap(HANDLE handle) {
  if (!handle) return nullptr;
  for (Job* job = jobs; job; job = job->next)
    for (Heap* heap = job->heaps; heap; heap = heap->next)
      if (heap == handle) return heap;
  return nullptr;
}

void DestroyHeap(Heap* heap) {
  heap->blocks.ForEach([](void* block) { alignedblocks::Free(block); });
  for (Heap** link = &heap->job->heaps; *link; link = &(*link)->next) {
    if (*link == heap) {
      *link = heap->next;
      break;
    }
  }
  free(heap->name);
  heap->~Heap();
  free(heap);
}

Heap* FindHeap(LPCSTR jobName, LPCSTR heapName) {
  if (!jobName || !heapName) return nullptr;
  for (Job* job = jobs; job; job = job->next) {
    if (strcasecmp(job->name, jobName) != 0) continue;
    for (Heap* heap = job->heaps; heap; heap = heap->next) {
      if (strcasecmp(heap->name, heapName) == 0) return heap;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

HANDLE WINAPI UtilJobOpenA(LPCSTR name, DWORD) {
  SectionLock::Guard guard(lock);
  Job* job = static_cast<Job*>(malloc(sizeof(Job)));
  char* copy = CopyName(name);
  if (!job || !copy) {
    free(job);
    free(copy);
    return nullptr;
  }
  job->name = copy;
  job->heaps = nullptr;
  job->next = jobs;
  jobs = job;
  return job;
}

void WINAPI UtilJobClose(HANDLE handle) {
  SectionLock::Guard guard(lock);
  Job* job = LiveJob(handle);
  if (!job) return;
  while (job->heaps) DestroyHeap(job->heaps);
  for (Job** link = &jobs; *link; link = &(*link)->next) {
    if (*link == job) {
      *link = job->next;
      break;
    }
  }
  free(job->name);
  free(job);
}

HANDLE WINAPI UtilHeapCreate(HANDLE handle, LPCSTR name, DWORD) {
  SectionLock::Guard guard(lock);
  Job* job = LiveJob(handle);
  if (!job) return nullptr;
  void* room = malloc(sizeof(Heap));
  char* copy = CopyName(name);
  if (!room || !copy) {
    free(room);
    free(copy);
    return nullptr;
  }
  Heap* heap = new (room) Heap;
  heap->job = job;
  heap->name = copy;
  heap->next = job->heaps;
  job->heaps = heap;
  return heap;
}

void* WINAPI UtilHeapObjectAlloc(HANDLE handle, SIZE_T size, DWORD) {
  SectionLock::Guard guard(lock);
  Heap* heap = LiveHeap(handle);
  if (!heap) return nullptr;
  if (heap->failCountdown > 0 && --heap->failCountdown == 0) {
    ++heap->stats.failures;
    return nullptr;
  }
  void* block = AlignedAlloc(size);
  if (block && !heap->blocks.Insert(block, size)) {
    alignedblocks::Free(block);
    block = nullptr;
  }
  if (!block) {
    ++heap->stats.failures;
    return nullptr;
  }
  ++heap->stats.liveBlocks;
  heap->stats.liveBytes += size;
  ++heap->stats.allocations;
  return block;
}

void WINAPI UtilHeapObjectFree(HANDLE handle, void* block) {
  SectionLock::Guard guard(lock);
  Heap* heap = LiveHeap(handle);
  if (!heap || !block) return;
  SIZE_T size = 0;
  if (!heap->blocks.Remove(block, &size)) {
    ++heap->stats.badFrees;
    return;
  }
  --heap->stats.liveBlocks;
  heap->stats.liveBytes -= size;
  alignedblocks::Free(block);
}

void WINAPI UtilHeapDelete(HANDLE handle) {
  SectionLock::Guard guard(lock);
  if (Heap* heap = LiveHeap(handle)) DestroyHeap(heap);
}

BOOL WINAPI UtilTestHeapStatsA(LPCSTR jobName, LPCSTR heapName, UtilHeapStats* stats) {
  SectionLock::Guard guard(lock);
  Heap* heap = FindHeap(jobName, heapName);
  if (!heap) return FALSE;
  if (stats) *stats = heap->stats;
  return TRUE;
}

BOOL WINAPI UtilTestFailAllocationA(LPCSTR jobName, LPCSTR heapName, LONG nth) {
  SectionLock::Guard guard(lock);
  Heap* heap = FindHeap(jobName, heapName);
  if (!heap) return FALSE;
  heap->failCountdown = nth > 0 ? nth : 0;
  return TRUE;
}

}  // extern "C"

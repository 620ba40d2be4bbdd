// Jobs and named heaps. Every handle and every block is looked up in the library's
// own tables before it is used, so a wrong handle or block is ignored, never followed.
// The library's own bookkeeping may run out of memory; that never escapes as an
// exception into the caller (the module is built without them): the call fails instead.
#include "qxUT10.h"

#include <strings.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/aligned_blocks.h"

namespace {

struct Heap;

// A job owns its heaps: the list holds plain pointers, in order of creation, and closing the job
// destroys them.
struct Job {
  std::string name;
  std::vector<Heap*> heaps;
};

struct Heap {
  Job* job;
  std::string name;
  // Maps each live block to the size the caller asked for, not the rounded one, so freeing takes
  // off liveBytes exactly what allocating added.
  std::unordered_map<void*, SIZE_T> blocks;
  UtilHeapStats stats{};
  LONG failCountdown = 0;  // > 0: that many allocations from now, one fails
};

// Guards both tables and everything reachable from them. Each entry point takes it once; the
// helpers above the entry points expect it held and must not lock it again.
std::mutex lock;
std::unordered_set<Job*> jobs;
std::unordered_set<Heap*> heaps;

// Sizes rounded up to whole 16-byte units, at least one.
void* AlignedAlloc(SIZE_T size) {
  // 17 becomes 32 and 16 stays 16. A size within 15 of the type's maximum wraps round to 0, which
  // the next line refuses before the zero-size case could turn it into 16.
  SIZE_T rounded = (size + 15) & ~SIZE_T(15);
  if (rounded < size) return nullptr;
  if (rounded == 0) rounded = 16;
  return alignedblocks::Allocate(rounded);
}

Heap* LiveHeap(HANDLE handle) {
  Heap* heap = static_cast<Heap*>(handle);
  return heaps.count(heap) ? heap : nullptr;
}

void DestroyHeap(Heap* heap) {
  for (auto& block : heap->blocks) alignedblocks::Free(block.first);
  heaps.erase(heap);
  // Unlinking from the job is what lets the loop in UtilJobClose end, since it destroys the last
  // heap until the list is empty.
  auto& list = heap->job->heaps;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == heap) {
      list.erase(list.begin() + long(i));
      break;
    }
  }
  delete heap;
}

// Names need not be unique. A matching job without the heap does not stop the search, and within
// one job the oldest heap of that name wins.
Heap* FindHeap(LPCSTR jobName, LPCSTR heapName) {
  if (!jobName || !heapName) return nullptr;
  for (Job* job : jobs) {
    if (strcasecmp(job->name.c_str(), jobName) != 0) continue;
    for (Heap* heap : job->heaps) {
      if (strcasecmp(heap->name.c_str(), heapName) == 0) return heap;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

HANDLE WINAPI UtilJobOpenA(LPCSTR name, DWORD) {
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<Job> job;
  try {
    job.reset(new Job);
    job->name = name ? name : "";
    jobs.insert(job.get());
  } catch (...) {
    return nullptr;
  }
  return job.release();
}

void WINAPI UtilJobClose(HANDLE handle) {
  std::lock_guard<std::mutex> guard(lock);
  Job* job = static_cast<Job*>(handle);
  if (!jobs.count(job)) return;
  while (!job->heaps.empty()) DestroyHeap(job->heaps.back());
  jobs.erase(job);
  delete job;
}

HANDLE WINAPI UtilHeapCreate(HANDLE handle, LPCSTR name, DWORD) {
  std::lock_guard<std::mutex> guard(lock);
  Job* job = static_cast<Job*>(handle);
  if (!jobs.count(job)) return nullptr;
  std::unique_ptr<Heap> heap;
  try {
    heap.reset(new Heap);
    heap->job = job;
    heap->name = name ? name : "";
    // The heap must be in both lists or neither: if the second insertion throws, the first is
    // undone before the unique_ptr deletes the heap.
    job->heaps.push_back(heap.get());
    try {
      heaps.insert(heap.get());
    } catch (...) {
      job->heaps.pop_back();
      throw;
    }
  } catch (...) {
    return nullptr;
  }
  return heap.release();
}

void* WINAPI UtilHeapObjectAlloc(HANDLE handle, SIZE_T size, DWORD) {
  std::lock_guard<std::mutex> guard(lock);
  Heap* heap = LiveHeap(handle);
  if (!heap) return nullptr;
  // With a countdown of 3, two calls pass (3 to 2, 2 to 1) and the third reaches 0 and fails; 0
  // then leaves it disarmed.
  if (heap->failCountdown > 0 && --heap->failCountdown == 0) {
    ++heap->stats.failures;
    return nullptr;
  }
  void* block = AlignedAlloc(size);
  if (block) {
    try {
      heap->blocks.emplace(block, size);
    } catch (...) {
      // A block that could not be recorded could never be freed through the heap, so it goes back
      // now and the call counts as a failure.
      alignedblocks::Free(block);
      block = nullptr;
    }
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
  std::lock_guard<std::mutex> guard(lock);
  Heap* heap = LiveHeap(handle);
  if (!heap || !block) return;
  auto found = heap->blocks.find(block);
  if (found == heap->blocks.end()) {
    ++heap->stats.badFrees;
    return;
  }
  --heap->stats.liveBlocks;
  // The size is read before the erase, which invalidates the iterator.
  heap->stats.liveBytes -= found->second;
  heap->blocks.erase(found);
  alignedblocks::Free(block);
}

void WINAPI UtilHeapDelete(HANDLE handle) {
  std::lock_guard<std::mutex> guard(lock);
  if (Heap* heap = LiveHeap(handle)) DestroyHeap(heap);
}

BOOL WINAPI UtilTestHeapStatsA(LPCSTR jobName, LPCSTR heapName, UtilHeapStats* stats) {
  std::lock_guard<std::mutex> guard(lock);
  Heap* heap = FindHeap(jobName, heapName);
  if (!heap) return FALSE;
  // A null stats pointer still tells whether the heap exists.
  if (stats) *stats = heap->stats;
  return TRUE;
}

BOOL WINAPI UtilTestFailAllocationA(LPCSTR jobName, LPCSTR heapName, LONG nth) {
  std::lock_guard<std::mutex> guard(lock);
  Heap* heap = FindHeap(jobName, heapName);
  if (!heap) return FALSE;
  // Replaces any countdown still pending; a negative nth disarms like 0.
  heap->failCountdown = nth > 0 ? nth : 0;
  return TRUE;
}

}  // extern "C"

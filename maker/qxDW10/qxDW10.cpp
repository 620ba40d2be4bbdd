// Drawing jobs: each holds at most one packed DIB in movable global memory, made from
// the file its last drawing reference names. Job handles are looked up in the
// library's own table before use, so a wrong handle fails the call and is never
// followed. No exception leaves the library: running out of memory fails the call.
#include "qxDW10.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <unordered_set>
#include <vector>

#include "packed_dib.h"

namespace {

struct DrawingJob {
  HGLOBAL dib = nullptr;
};

std::mutex lock;
std::unordered_set<DrawingJob*> jobs;

// Under the lock.
DrawingJob* LiveJob(HANDLE handle) {
  DrawingJob* job = static_cast<DrawingJob*>(handle);
  return jobs.count(job) ? job : nullptr;
}

// The whole file, or false when it cannot be read or is larger than any picture
// this library accepts.
bool ReadWholeFile(const char* path, std::vector<BYTE>& data) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  // The length, where the file can tell it, sizes the buffer once and refuses an
  // oversized file before reading it; reading still stops at the limit.
  if (fseek(file, 0, SEEK_END) == 0) {
    const long length = ftell(file);
    if (length > 0 && uint64_t(length) > qxdw::kMaxFileBytes) {
      fclose(file);
      return false;
    }
    if (length > 0) data.reserve(size_t(length));
  }
  bool ok = fseek(file, 0, SEEK_SET) == 0;
  BYTE chunk[64 * 1024];
  while (ok) {
    const size_t got = fread(chunk, 1, sizeof chunk, file);
    if (got == 0) break;
    if (data.size() + got > qxdw::kMaxFileBytes) {
      ok = false;
      break;
    }
    data.insert(data.end(), chunk, chunk + got);
  }
  if (ferror(file)) ok = false;
  fclose(file);
  return ok;
}

bool EndsWithTga(const char* path) {
  const size_t length = strlen(path);
  if (length < 4) return false;
  const char* tail = path + length - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 't' && (tail[2] | 0x20) == 'g' && (tail[3] | 0x20) == 'a';
}

// The decoder's block: movable global memory, locked while it is written.
class GlobalSink : public qxdw::DibSink {
 public:
  ~GlobalSink() {
    if (handle_) GlobalFree(handle_);
  }
  BYTE* Reserve(size_t bytes) override {
    if (handle_ || bytes == 0) return nullptr;
    handle_ = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!handle_) return nullptr;
    BYTE* address = static_cast<BYTE*>(GlobalLock(handle_));
    if (!address) {
      GlobalFree(handle_);
      handle_ = nullptr;
    }
    return address;
  }
  // The unlocked block, now the caller's; null when nothing was made.
  HGLOBAL Release() {
    HGLOBAL handle = handle_;
    handle_ = nullptr;
    if (handle) GlobalUnlock(handle);
    return handle;
  }

 private:
  HGLOBAL handle_ = nullptr;
};

HGLOBAL MakeDib(const char* path) {
  std::vector<BYTE> data;
  if (!ReadWholeFile(path, data) || data.empty()) return nullptr;
  GlobalSink sink;
  if (!qxdw::PackedDibFromFile(data.data(), data.size(), EndsWithTga(path), sink)) return nullptr;
  return sink.Release();
}

}  // namespace

extern "C" {

HANDLE WINAPI DwgJobOpen() {
  try {
    DrawingJob* job = new DrawingJob;
    std::lock_guard<std::mutex> guard(lock);
    try {
      jobs.insert(job);
    } catch (...) {
      delete job;
      throw;
    }
    return job;
  } catch (...) {
    return nullptr;
  }
}

void WINAPI DwgJobClose(HANDLE handle) {
  std::lock_guard<std::mutex> guard(lock);
  DrawingJob* job = LiveJob(handle);
  if (!job) return;
  jobs.erase(job);
  if (job->dib) GlobalFree(job->dib);
  delete job;
}

BOOL WINAPI DwgSetExtA(HANDLE handle, LPCSTR drawing, DWORD) {
  {
    std::lock_guard<std::mutex> guard(lock);
    DrawingJob* job = LiveJob(handle);
    if (!job) return FALSE;
    if (job->dib) GlobalFree(job->dib);
    job->dib = nullptr;
  }
  if (!drawing || !*drawing) return FALSE;

  // Decoding runs outside the lock; the job may have been closed meanwhile.
  HGLOBAL dib = nullptr;
  try {
    dib = MakeDib(drawing);
  } catch (...) {
    dib = nullptr;
  }
  if (!dib) return FALSE;
  std::lock_guard<std::mutex> guard(lock);
  DrawingJob* job = LiveJob(handle);
  if (!job) {
    GlobalFree(dib);
    return FALSE;
  }
  if (job->dib) GlobalFree(job->dib);
  job->dib = dib;
  return TRUE;
}

HGLOBAL WINAPI DwgGetHandleToDIB(HANDLE handle) {
  std::lock_guard<std::mutex> guard(lock);
  DrawingJob* job = LiveJob(handle);
  return job ? job->dib : nullptr;
}

}  // extern "C"

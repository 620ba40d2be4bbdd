// Drawing jobs: each holds at most one packed DIB in movable global memory, made from
// the file its last drawing reference names. Job handles are looked up in the
// library's own list before use, so a wrong handle fails the call and is never
// followed. Running out of memory fails the call. Like qxUT10 it is built without
// exceptions and without the C++ run time's containers and locks (see
// maker/CMakeLists.txt).
#include "qxDW10.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "packed_dib.h"
#include "platform/section_lock.h"

namespace {

struct DrawingJob {
  HGLOBAL dib;
  DrawingJob* next;  // in the list of open jobs
};

SectionLock lock;
DrawingJob* jobs = nullptr;

// Under the lock.
DrawingJob* LiveJob(HANDLE handle) {
  for (DrawingJob* job = jobs; job; job = job->next)
    if (job == handle) return job;
  return nullptr;
}

// A whole file in a block of the C run time's heap, freed with the reader.
class FileBytes {
 public:
  ~FileBytes() { free(data); }
  // False when the file cannot be read or is larger than any picture this library
  // accepts.
  bool Read(const char* path);
  const BYTE* Data() const { return data; }
  size_t Size() const { return size; }

 private:
  // Room for at least bytes more; false when there is none.
  bool Reserve(size_t more);

  BYTE* data = nullptr;
  size_t size = 0;
  size_t room = 0;
};

bool FileBytes::Reserve(size_t more) {
  if (room - size >= more) return true;
  if (more > qxdw::kMaxFileBytes - size) return false;
  size_t bigger = room ? room : 64 * 1024;
  while (bigger - size < more) bigger *= 2;
  if (bigger > qxdw::kMaxFileBytes) bigger = qxdw::kMaxFileBytes;
  BYTE* grown = static_cast<BYTE*>(realloc(data, bigger));
  if (!grown) return false;
  data = grown;
  room = bigger;
  return true;
}

bool FileBytes::Read(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  // The length, where the file can tell it, sizes the buffer once and refuses an
  // oversized file before reading it; reading still stops at the limit.
  bool ok = true;
  if (fseek(file, 0, SEEK_END) == 0) {
    const long length = ftell(file);
    if (length > 0 && uint64_t(length) > qxdw::kMaxFileBytes) ok = false;
    else if (length > 0) ok = Reserve(size_t(length));
  }
  ok = ok && fseek(file, 0, SEEK_SET) == 0;
  while (ok) {
    if (!Reserve(1)) {
      // Full at the limit: the file may still end here.
      BYTE probe;
      ok = fread(&probe, 1, 1, file) == 0;
      break;
    }
    const size_t got = fread(data + size, 1, room - size, file);
    if (got == 0) break;
    size += got;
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
  FileBytes file;
  if (!file.Read(path) || file.Size() == 0) return nullptr;
  GlobalSink sink;
  if (!qxdw::PackedDibFromFile(file.Data(), file.Size(), EndsWithTga(path), sink)) return nullptr;
  return sink.Release();
}

}  // namespace

extern "C" {

HANDLE WINAPI DwgJobOpen() {
  DrawingJob* job = static_cast<DrawingJob*>(malloc(sizeof(DrawingJob)));
  if (!job) return nullptr;
  job->dib = nullptr;
  SectionLock::Guard guard(lock);
  job->next = jobs;
  jobs = job;
  return job;
}

void WINAPI DwgJobClose(HANDLE handle) {
  SectionLock::Guard guard(lock);
  DrawingJob* job = LiveJob(handle);
  if (!job) return;
  for (DrawingJob** link = &jobs; *link; link = &(*link)->next) {
    if (*link == job) {
      *link = job->next;
      break;
    }
  }
  if (job->dib) GlobalFree(job->dib);
  free(job);
}

BOOL WINAPI DwgSetExtA(HANDLE handle, LPCSTR drawing, DWORD) {
  {
    SectionLock::Guard guard(lock);
    DrawingJob* job = LiveJob(handle);
    if (!job) return FALSE;
    if (job->dib) GlobalFree(job->dib);
    job->dib = nullptr;
  }
  if (!drawing || !*drawing) return FALSE;

  // Decoding runs outside the lock; the job may have been closed meanwhile.
  HGLOBAL dib = MakeDib(drawing);
  if (!dib) return FALSE;
  SectionLock::Guard guard(lock);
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
  SectionLock::Guard guard(lock);
  DrawingJob* job = LiveJob(handle);
  return job ? job->dib : nullptr;
}

}  // extern "C"

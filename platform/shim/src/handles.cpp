// The checked table of kernel-object handles, CloseHandle, ordinary files, and the
// runtime folder of the shim's sockets.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace shim {

// Hands out numeric HANDLEs for shared objects and routes ReadFile, WriteFile and CloseHandle to
// the object behind the number. CreateFileA passes a mailslot name to the mailslot code; for other
// names it opens a POSIX descriptor, wraps it in clsFile and registers it through InsertHandle.
// The I/O calls copy a shared_ptr out of the table under its mutex and then work with the mutex
// released, so a blocked read does not stall other handles. An object that overrides neither Read
// nor Write gets these defaults, which report zero bytes and fail.
BOOL KernelObject::Read(void*, DWORD, DWORD* read) {
  if (read) *read = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

BOOL KernelObject::Write(const void*, DWORD, DWORD* written) {
  if (written) *written = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

namespace {

// Handle values are multiples of 4 from 0x1000 on, never reused while the process runs,
// so a stale handle cannot reach a newer object.
struct HandleTable {
  // Guards both objects and next; the three functions that touch the table take it first.
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x1000;
};

// The table is allocated once and never deleted, so handles still work while static destructors
// run.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.mutex);
  uintptr_t handle = table.next;
  table.next += 4;
  table.objects[handle] = std::move(object);
  return reinterpret_cast<HANDLE>(handle);
}

// The returned shared_ptr is a second reference: if another thread closes the handle meanwhile,
// the object lives until this caller lets go. The last error is touched only on failure.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// Finding and erasing happen under one lock, so when two threads close the same handle, one gets
// the object and the other gets null with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> hold(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Moved out before the erase so that the object's destructor cannot run while the table's mutex
  // is held.
  std::shared_ptr<KernelObject> object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EPIPE:
    case ECONNREFUSED: return ERROR_BROKEN_PIPE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
  }
}

namespace {

// True when the folder was created or already exists as a directory. The mode applies only to a
// new folder, and only the last path component is created, so a missing parent gives false.
bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st;
  // errno is tested first because stat may overwrite it.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// An empty variable counts as unset. An unusable XDG folder falls through to /tmp, but a folder
// named by WIN32SHIM_RUNTIME_DIR has no fallback: if it fails, the result is empty.
std::string RuntimeDir() {
  const char* override = getenv("WIN32SHIM_RUNTIME_DIR");
  std::string dir;
  if (override && *override) {
    dir = override;
  } else {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    // mkdir makes one level at a time, so the base folder must exist before win32shim can be
    // created inside it.
    if (xdg && *xdg && MakeFolder(std::string(xdg))) {
      dir = std::string(xdg) + "/win32shim";
    } else {
      dir = "/tmp/win32shim-" + std::to_string(getuid());
    }
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A folder that someone else owns could be used to intercept the sockets: refuse it.
  struct stat st;
  if (!MakeFolder(dir) || stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) return std::string();
  return dir;
}

}  // namespace shim

namespace {

// An ordinary file opened with CreateFileA.
class clsFile : public shim::KernelObject {
 public:
  // Takes ownership of fd; the caller must not close it.
  explicit clsFile(int fd) : fd_(fd) {}
  // Runs when the last shared_ptr goes, which may be after CloseHandle, so a read still in
  // progress keeps its descriptor open.
  ~clsFile() override {
    if (fd_ >= 0) close(fd_);
  }
  BOOL Read(void* data, DWORD bytes, DWORD* read) override {
    ssize_t n;
    do n = ::read(fd_, data, bytes);
    while (n < 0 && errno == EINTR);
    // A failed read returns -1, which must not be converted to DWORD, where it would become
    // 0xFFFFFFFF.
    if (read) *read = n > 0 ? DWORD(n) : 0;
    if (n < 0) {
      SetLastError(shim::ErrorFromErrno(errno));
      return FALSE;
    }
    return TRUE;  // 0 bytes at the end of the file
  }
  BOOL Write(const void* data, DWORD bytes, DWORD* written) override {
    const char* at = static_cast<const char*>(data);
    DWORD done = 0;
    // write may accept only part of the data: of 10 bytes, if 6 are taken, the next call starts at
    // offset 6 with 4 left.
    while (done < bytes) {
      ssize_t n = ::write(fd_, at + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 is treated as a full disk, otherwise the loop could spin forever. The bytes
      // already written are still reported with the failure.
      if (n <= 0) {
        if (written) *written = done;
        SetLastError(shim::ErrorFromErrno(n < 0 ? errno : ENOSPC));
        return FALSE;
      }
      done += DWORD(n);
    }
    if (written) *written = done;
    return TRUE;
  }

 private:
  int fd_;
};

}  // namespace

namespace shim {
HANDLE OpenMailslotForWriting(const char* name);  // mailslot.cpp
bool IsMailslotName(const char* name);
}  // namespace shim

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD,
                                     HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (shim::IsMailslotName(name)) {
    if (creation != OPEN_EXISTING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    return shim::OpenMailslotForWriting(name);
  }
  int flags = O_CLOEXEC;
  bool reading = (access & GENERIC_READ) != 0, writing = (access & GENERIC_WRITE) != 0;
  // Access with neither generic right, such as 0, opens the file read-only.
  flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  switch (creation) {
    // O_EXCL makes open fail with EEXIST on an existing file, which is reported as
    // ERROR_FILE_EXISTS.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    // Without O_CREAT a missing file fails with ERROR_FILE_NOT_FOUND.
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  // Must be sampled before open, because O_CREAT would make the file exist either way.
  bool existed = ::access(path.c_str(), F_OK) == 0;
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    SetLastError(shim::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = shim::InsertHandle(std::make_shared<clsFile>(fd));
  // Windows reports that CREATE_ALWAYS / OPEN_ALWAYS found the file already there.
  SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                   : ERROR_SUCCESS);
  return handle;
}

extern "C" BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::shared_ptr<shim::KernelObject> object = shim::LookupHandle(file);
  if (!object) return FALSE;
  // A null buffer is accepted when the length is 0.
  if (!data && bytes) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  return object->Write(data, bytes, written);
}

extern "C" BOOL WINAPI ReadFile(HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::shared_ptr<shim::KernelObject> object = shim::LookupHandle(file);
  if (!object) return FALSE;
  if (!data && bytes) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  return object->Read(data, bytes, read);
}

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  std::shared_ptr<shim::KernelObject> removed = shim::RemoveHandle(object);
  if (!removed) return FALSE;
  // The handle is already out of the table and its mutex is free, so new lookups fail and Close
  // may use other handles.
  removed->Close();
  return TRUE;
}

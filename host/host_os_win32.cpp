// host_os.h on Windows.
#include "host/host_os.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/win32.h"

// Links on Windows are resolved by the file system when the file is opened.
std::string FollowLinks(const std::string& path) { return path; }

// Links on Windows are reparse points, which a rename over them replaces.
bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsNullDevice(const std::string& path) {
  const std::string name = NameKey(path);
  return name == "nul" || name == "\\\\.\\nul";
}

bool IdentityOf(const std::string& path, Links links, FileIdentity* identity) {
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::kReplace ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->file = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}

std::string NameKey(const std::string& name) {
  std::string key = name;
  if (!key.empty()) CharLowerBuffA(&key[0], DWORD(key.size()));
  return key;
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

// Shared for deletion, so that an interruption can remove the file while it is open.
FILE* CreateNewFile(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
            : error == ERROR_PATH_NOT_FOUND                           ? ENOENT
                                                                      : EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void UseBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }

void IgnoreFileSizeSignal() {}

namespace {

void (*interruptCleanup)() = nullptr;
CRITICAL_SECTION interruptLock;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  EnterCriticalSection(&interruptLock);  // the data stays as it is from here on
  if (interruptCleanup) interruptCleanup();
  ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void InstallInterruptHandler(void (*cleanup)()) {
  InitializeCriticalSection(&interruptLock);
  interruptCleanup = cleanup;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HoldInterrupts() {
  if (interruptCleanup) EnterCriticalSection(&interruptLock);
}

void ReleaseInterrupts() {
  if (interruptCleanup) LeaveCriticalSection(&interruptLock);
}

void RemoveNow(const char* path) { DeleteFileA(path); }

void WriteErrorNow(const char* text, size_t bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(bytes), &written, nullptr);
}

// No permission bits to carry over: a new file takes its access rights from its folder.
void CopyPermissions(const std::string&, const std::string&) {}

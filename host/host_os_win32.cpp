// host_os.h on Windows.
#include "host/host_os.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/win32.h"

// Links on Windows are resolved by the file system when the file is opened.
std::string FollowLinks(const std::string& path) { return path; }

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

FILE* CreateNewFile(const std::string& path) {
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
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

// No permission bits to carry over: a new file takes its access rights from its folder.
void CopyPermissions(const std::string&, const std::string&) {}

// host_os.h on Linux (POSIX).
#include "host/host_os.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit on a chain of links
    char target[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer stays free for it.
    const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    // This fails for a path that is no link and also for one that does not exist, so a dangling
    // link ends at its target's path.
    if (length < 0) return at;
    target[length] = '\0';
    if (target[0] == '/') {
      at = target;
    } else {
      // A relative target counts from the link's own folder: link a/b with target c gives a/c.
      const size_t slash = at.find_last_of('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
  }
  return at;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) return path;
  return std::string(folder) + "/" + path;
}

FILE* CreateNewFile(const std::string& path) {
  // O_EXCL makes the open fail where the name exists, even as a dangling link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void UseBinaryStdout() {}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

void CopyPermissions(const std::string& model, const std::string& file) {
  struct stat st;
  // The mask drops the file type from st_mode; where stat fails, file keeps the mode it has.
  if (stat(model.c_str(), &st) == 0) chmod(file.c_str(), st.st_mode & 07777);
}

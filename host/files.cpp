/*
 * Sorts paths into kinds of file, vets inputs, and writes outputs so that a regular target changes
 * only through a rename at the end. An output goes through Open, Write and Commit in that order.
 * Open runs CheckTarget, then goes straight to standard output or the null device, or else into a
 * temporary file. Write only records the first failure, which Commit turns into the message. The
 * temporary name is held both in temporary_ and by SetPendingFile, and the two must be set and
 * cleared together.
 */
#include "host/files.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "host/host_os.h"
#include "host/interruption.h"
#include "platform/win32.h"

FileKind KindOf(const std::string& path) {
  struct stat st;
  // stat follows links, so a link that leads nowhere counts as missing, as does a path that stat
  // fails on for another reason.
  if (stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return FileKind::kFifo;
  if (S_ISCHR(st.st_mode)) return FileKind::kDevice;
#ifdef S_ISBLK
  if (S_ISBLK(st.st_mode)) return FileKind::kDevice;
#endif
  return FileKind::kOther;
}

const char* KindWord(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing: return "missing";
    case FileKind::kRegular: return "a regular file";
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kDevice: return "a device";
    default: return "not a regular file";
  }
}

bool CheckInputFile(const std::string& path, std::string* message) {
  const FileKind kind = KindOf(path);
  // A missing file passes this test and gets the same message as a regular file that fopen
  // refuses.
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    *message = "the input '" + path + "' is " + KindWord(kind) + ", not a regular file";
    return false;
  }
  // Only now is it safe to open: a FIFO would block and a device would never end.
  FILE* file = kind == FileKind::kRegular ? fopen(path.c_str(), "rb") : nullptr;
  if (!file) {
    *message = "cannot read the input file '" + path + "'";
    return false;
  }
  fclose(file);
  return true;
}

namespace {

// The slash stays on, so folder plus name gives the path again: "out/a.png" gives "out/", and
// "a.png" gives an empty string, the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ && file_ != stdout) fclose(file_);
  if (!temporary_.empty()) {
    remove(temporary_.c_str());
    SetPendingFile(std::string());
  }
}

bool OutputFile::CheckTarget(const std::string& path, Links links, std::string* message) {
  if (path == "-" || IsNullDevice(path)) return true;
  // The rename replaces the link itself, so what it points to does not matter.
  if (links == Links::kReplace && IsLink(path)) return true;
  const std::string resolved = links == Links::kFollow ? FollowLinks(path) : path;
  const FileKind kind = KindOf(resolved);
  if (kind == FileKind::kRegular) return true;
  const std::string shown = resolved == path ? std::string() : " (" + resolved + ")";
  if (kind != FileKind::kMissing) {
    *message = "cannot write '" + path + "'" + shown + ": it is " + KindWord(kind) + ", not a regular file";
    return false;
  }
  const std::string folder = FolderOf(resolved);
  if (!folder.empty() && KindOf(folder) != FileKind::kDirectory) {
    *message = "cannot write '" + path + "'" + shown + ": there is no folder '" + folder + "'";
    return false;
  }
  return true;
}

bool OutputFile::Open(const std::string& path, Links links, std::string* message) {
  if (!CheckTarget(path, links, message)) return false;
  target_ = path;
  direct_ = path == "-" || IsNullDevice(path);
  if (path == "-") {
    UseBinaryStdout();
    file_ = stdout;
    return true;
  }
  if (direct_) {
    file_ = fopen(path.c_str(), "wb");
    if (!file_) *message = "cannot write '" + path + "': " + strerror(errno);
    return file_ != nullptr;
  }
  resolved_ = links == Links::kFollow ? FollowLinks(path) : path;
  const std::string folder = FolderOf(resolved_);
  const std::string name = resolved_.substr(folder.size());
  // In the target's own folder, because a rename cannot cross file systems. For "out/a.png" and
  // process 42 the names tried are "out/.a.png.tbxhost-42.tmp", then "out/.a.png.tbxhost-42-1.tmp"
  // and so on.
  const std::string stem = folder + "." + name + ".tbxhost-" + std::to_string(GetCurrentProcessId());
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temporary_ = stem + (attempt ? "-" + std::to_string(attempt) : std::string()) + ".tmp";
    SetPendingFile(temporary_);  // before the file exists, so that no moment leaves it behind
    file_ = CreateNewFile(temporary_);
    // Only a name already taken is worth another attempt; other errors would come back.
    if (!file_ && errno != EEXIST) break;
  }
  if (!file_) {
    // Saved first, since the cleanup calls below may change errno.
    const int error = errno;
    temporary_.clear();
    SetPendingFile(std::string());
    *message = "cannot write '" + path + "': cannot create a file beside it (" + strerror(error) + ")";
    return false;
  }
  // KindOf looks through links, so a link about to be replaced needs its own test to keep its
  // target's permissions out.
  if (!IsLink(resolved_) && KindOf(resolved_) == FileKind::kRegular) CopyPermissions(resolved_, temporary_);
  return true;
}

void OutputFile::Write(const void* data, size_t bytes) {
  // Once a write has failed the rest is dropped, so error_ keeps the first cause.
  if (failed_ || bytes == 0) return;
  if (fwrite(data, 1, bytes, file_) != bytes) {
    failed_ = true;
    error_ = errno;
  }
}

bool OutputFile::Fail(const std::string& what, std::string* message) {
  *message = "cannot write '" + target_ + "': " + what;
  if (direct_) return false;
  remove(temporary_.c_str());
  temporary_.clear();
  SetPendingFile(std::string());
  return false;
}

bool OutputFile::Commit(std::string* message) {
  if (!file_) return Fail("not open", message);
  // Buffered bytes may fail only now, and standard output gets no fclose to report it.
  if (!failed_ && fflush(file_) != 0) failed_ = true, error_ = errno;
  if (file_ != stdout) {
    // fclose comes first in the test so that the file is closed even after an earlier failure.
    if (fclose(file_) != 0 && !failed_) failed_ = true, error_ = errno;
  }
  file_ = nullptr;
  if (failed_) return Fail(error_ ? strerror(error_) : "write failed", message);
  if (direct_) return true;
  if (!RenameOver(temporary_, resolved_)) return Fail("cannot put the new file in its place", message);
  temporary_.clear();
  SetPendingFile(std::string());
  return true;
}

// Files as tbxhost reads and writes them: inputs must be regular files; an output is
// written beside its target and renamed over it only when every byte reached the disk,
// so a failed write leaves the target as it was. The null device is written directly.
#pragma once
#include <stddef.h>
#include <stdio.h>

#include <string>

#include "host/host_os.h"

enum class FileKind { kMissing, kRegular, kDirectory, kFifo, kDevice, kOther };

// The kind of what the path names, symbolic links followed.
FileKind KindOf(const std::string& path);
// What a user calls that kind: "a directory", "a FIFO", ...
const char* KindWord(FileKind kind);

// True when path names a regular file that can be opened for reading; else false with
// a message that names the file and what is wrong with it.
bool CheckInputFile(const std::string& path, std::string* message);

// An output in the making. "-" is standard output, written directly.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file unless committed

  // links: how a symbolic link at path is treated (host_os.h).
  // Checks that path is a new file in an existing folder, a regular file (links
  // followed, or a link to be replaced) or the null device, without opening it; false
  // with a message otherwise.
  static bool CheckTarget(const std::string& path, Links links, std::string* message);
  // CheckTarget, then creates the temporary file beside the target (the file an
  // interruption removes).
  bool Open(const std::string& path, Links links, std::string* message);
  // Appends bytes; a failure is remembered and reported by Commit.
  void Write(const void* data, size_t bytes);
  // Flushes and closes the temporary file, then renames it over the target; false
  // with a message, and the target untouched, when any step failed.
  bool Commit(std::string* message);

 private:
  bool Fail(const std::string& what, std::string* message);

  std::string target_;     // as given, for messages
  std::string resolved_;   // the file that is replaced (links followed)
  std::string temporary_;  // beside resolved_
  FILE* file_ = nullptr;
  bool direct_ = false;  // standard output or the null device: no temporary file
  bool failed_ = false;
  int error_ = 0;  // errno of the first failed write
};

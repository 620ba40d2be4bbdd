// The module check's common half: the file itself (missing is left to the loader,
// access denied and read errors named here); its imports are the platform's half.
#include "host/module_check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "host/host_os.h"

namespace {

// Far above any module; a larger file is refused before anything of it is read.
const uint64_t kMaxModuleBytes = uint64_t(1) << 30;

}  // namespace

bool ReadRange(FILE* file, uint64_t offset, uint64_t count, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (offset > kMaxModuleBytes || count > kMaxModuleBytes - offset) return false;
  if (fseek(file, long(offset), SEEK_SET) != 0) return false;
  bytes->resize(size_t(count));
  return count == 0 || fread(bytes->data(), 1, size_t(count), file) == size_t(count);
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, int* error) {
  bytes->clear();
  struct stat st;
  FILE* file = stat(path.c_str(), &st) == 0 ? fopen(path.c_str(), "rb") : nullptr;
  if (!file) {
    *error = errno;
    return false;
  }
  const bool read = ReadRange(file, 0, uint64_t(st.st_size), bytes);
  *error = read ? 0 : EIO;
  fclose(file);
  return read;
}

std::string ModuleLoadProblem(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";  // the loader's message names it
  const std::string named = "'" + AbsolutePath(path) + "'";
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    const int error = errno;
    if (error == EACCES || error == EPERM) return "access to " + named + " is denied";
    return named + " cannot be read (" + strerror(error) + ")";
  }
  const uint64_t size = uint64_t(st.st_size);
  const std::string problem = size > kMaxModuleBytes ? named + " is too large to be a module" : ImportProblem(path, file, size);
  fclose(file);
  return problem;
}

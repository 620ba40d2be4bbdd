// The module check's common half: the file itself (missing is left to the loader,
// access denied and read errors named here); its imports are the platform's half.
#include "host/module_check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "host/host_os.h"

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, int* error) {
  bytes->clear();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    *error = errno;
    return false;
  }
  uint8_t chunk[64 * 1024];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  *error = ferror(file) ? EIO : 0;
  fclose(file);
  return *error == 0;
}

std::string ModuleLoadProblem(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";  // the loader's message names it
  std::vector<uint8_t> bytes;
  int error = 0;
  if (!ReadFileBytes(path, &bytes, &error)) {
    if (error == EACCES || error == EPERM) return "access to '" + AbsolutePath(path) + "' is denied";
    return "'" + AbsolutePath(path) + "' cannot be read (" + strerror(error) + ")";
  }
  return ImportProblem(path, bytes);
}

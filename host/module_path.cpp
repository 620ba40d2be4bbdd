#include "host/module_path.h"

#include <sys/stat.h>

#include "platform/win32.h"

namespace {

const char kModuleFile[] = "qxTB10BM.TBX";

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of a path with its separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string DefaultModulePath(const std::string& programPath) {
  const std::string folder = FolderOf(programPath);
  const std::string beside = folder + kModuleFile;
  if (IsFile(beside) || folder.empty()) return beside;
  const std::string up = FolderOf(folder.substr(0, folder.size() - 1));
  return !up.empty() && IsFile(up + kModuleFile) ? up + kModuleFile : beside;
}

std::string DefaultModulePath() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  return DefaultModulePath(self);
}

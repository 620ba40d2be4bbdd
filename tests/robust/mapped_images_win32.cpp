// The system's list of loaded modules, by file name.
#include "platform/win32.h"
#include "tests/robust/mapped_images.h"

namespace robust {

std::vector<std::string> MappedShippedImages() {
  std::vector<std::string> found;
  for (const char* name : {"qxTB10BM.TBX", "qxUT10.dll", "qxDW10.dll"})
    if (GetModuleHandleA(name)) found.push_back(name);
  return found;
}

std::vector<std::string> MakerLibraryFiles() { return {"qxUT10.dll", "qxDW10.dll"}; }

}  // namespace robust

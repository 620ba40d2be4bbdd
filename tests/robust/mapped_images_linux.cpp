// The loader's list of objects (dl_iterate_phdr): an object that dlclose keeps (one
// with unique symbols, or one marked not to be deleted) stays in it.
#include <link.h>
#include <string.h>

#include "tests/robust/mapped_images.h"

namespace robust {

namespace {

const char* const kShipped[] = {"qxTB10BM.TBX", "libqxUT10.so", "libqxDW10.so"};

int Collect(dl_phdr_info* info, size_t, void* data) {
  auto* found = static_cast<std::vector<std::string>*>(data);
  const char* path = info->dlpi_name ? info->dlpi_name : "";
  const char* slash = strrchr(path, '/');
  const char* file = slash ? slash + 1 : path;
  for (const char* name : kShipped)
    if (strcmp(file, name) == 0) found->push_back(name);
  return 0;
}

}  // namespace

std::vector<std::string> MappedShippedImages() {
  std::vector<std::string> found;
  dl_iterate_phdr(&Collect, &found);
  return found;
}

std::vector<std::string> MakerLibraryFiles() { return {"libqxUT10.so", "libqxDW10.so"}; }

}  // namespace robust

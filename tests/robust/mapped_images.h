// Which of the shipped images (the module and the maker's two libraries) the process
// has mapped: what the loader itself lists, not what the Win32 layer remembers.
#pragma once
#include <string>
#include <vector>

namespace robust {

// The file names of the shipped images that are mapped now.
std::vector<std::string> MappedShippedImages();
// The file names of the maker's two libraries on this platform.
std::vector<std::string> MakerLibraryFiles();

}  // namespace robust

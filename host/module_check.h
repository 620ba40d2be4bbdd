// Why a module would not load, found before it is loaded: the file cannot be read, it is
// no module for this platform (a 64-bit one for the 32-bit host, say), a library it
// imports is nowhere the platform's loader looks, or a library lacks an entry point it
// imports. The last must be found first: under Wine such a slot is stubbed and the
// process aborts when the module first calls it.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// "" when nothing keeps the module at path from loading, as far as its file and the
// libraries present tell; otherwise what does, as the end of a sentence ("the library
// qxUT10.dll that it imports is missing ..."). A missing file is left to the loader.
std::string ModuleLoadProblem(const std::string& path);

// count bytes of an open file from offset; false when they cannot all be read.
bool ReadRange(FILE* file, uint64_t offset, uint64_t count, std::vector<uint8_t>* bytes);
// The bytes of a file; false with errno's value in *error when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, int* error);

// The platform's half of the check (module_check_pe.cpp on Windows, module_check_elf.cpp
// on Linux): the open module file of size bytes against what this platform loads and the
// libraries present. It reads only the parts it looks at.
std::string ImportProblem(const std::string& path, FILE* file, uint64_t size);

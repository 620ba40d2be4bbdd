// What a PE file (a Windows DLL or program) says about itself, read from its bytes: its
// kind and processor, the libraries and entry points it imports, and the names it exports.
// Every field is read through a bounded reader: a lying table makes the read fail, never
// pass the end of the bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace pe {

enum class Kind {
  kNotPe,     // no "MZ" header leading to a "PE\0\0" signature
  kPe32,      // a 32-bit image
  kPe32Plus,  // a 64-bit image
  kOther,     // a PE signature with an optional header of another kind
};

const uint16_t kMachineI386 = 0x014C;

struct Import {
  std::string name;  // empty when imported by ordinal
  uint16_t ordinal = 0;
};

struct ImportedLibrary {
  std::string name;  // as the import table writes it ("KERNEL32.dll")
  std::vector<Import> entries;
};

struct File {
  Kind kind = Kind::kNotPe;
  uint16_t machine = 0;
  std::vector<ImportedLibrary> imports;
  std::vector<std::string> exports;  // exported names
  uint32_t ordinalBase = 0, ordinalCount = 0;  // exports by ordinal: base to base + count - 1
};

// Reads the headers and, for a 32- or 64-bit image, the import and export tables. False
// when the bytes are no PE image of either kind or one of its tables lies outside them;
// file->kind tells what the headers were in either case.
bool Read(const void* data, size_t size, File* file);

// Whether the file exports the entry point (by name, or by ordinal when name is empty).
bool Exports(const File& file, const Import& entry);

}  // namespace pe

#include "host/pe_file.h"

#include <algorithm>

#include "include/dib/byte_reader.h"

namespace pe {
namespace {

using dibview::ByteReader;

// Upper bounds on what a real image holds, so that a table claiming billions of entries
// is refused instead of walked.
const size_t kMaxLibraries = 4096;
const size_t kMaxEntries = 65536;
const size_t kMaxName = 1024;

struct Section {
  uint32_t address, virtualSize, rawSize, rawOffset;
};

class Image {
 public:
  Image(ByteReader bytes, uint32_t headerSize, std::vector<Section> sections)
      : bytes_(bytes), headerSize_(headerSize), sections_(std::move(sections)) {}

  // The file offset of an address of the loaded image; false when no byte of the file
  // is mapped there.
  bool Offset(uint32_t rva, size_t* offset) const {
    if (rva < headerSize_) {
      *offset = rva;
      return bytes_.Holds(rva, 1);
    }
    for (const Section& s : sections_) {
      if (rva < s.address) continue;
      const uint32_t into = rva - s.address;
      if (into < s.rawSize && into < std::max(s.virtualSize, s.rawSize)) {
        *offset = size_t(s.rawOffset) + into;
        return bytes_.Holds(*offset, 1);
      }
    }
    return false;
  }
  bool Dword(uint32_t rva, uint32_t* value) const {
    size_t at;
    if (!Offset(rva, &at) || !bytes_.Holds(at, 4)) return false;
    *value = bytes_.Dword(at);
    return true;
  }
  bool Word(uint32_t rva, uint16_t* value) const {
    size_t at;
    if (!Offset(rva, &at) || !bytes_.Holds(at, 2)) return false;
    *value = bytes_.Word(at);
    return true;
  }
  // A text ending in a zero byte inside the file.
  bool Text(uint32_t rva, std::string* text) const {
    size_t at;
    if (!Offset(rva, &at)) return false;
    text->clear();
    for (size_t i = 0; i < kMaxName; ++i) {
      const BYTE* c = bytes_.At(at + i, 1);
      if (!c) return false;
      if (*c == 0) return true;
      text->push_back(char(*c));
    }
    return false;
  }

 private:
  ByteReader bytes_;
  uint32_t headerSize_;
  std::vector<Section> sections_;
};

bool ReadImports(const Image& image, uint32_t rva, bool wide, File* file) {
  for (size_t n = 0;; ++n) {
    if (n == kMaxLibraries) return false;
    const uint32_t descriptor = rva + uint32_t(n * 20);
    uint32_t lookup = 0, nameRva = 0, thunks = 0;
    if (!image.Dword(descriptor, &lookup) || !image.Dword(descriptor + 12, &nameRva) ||
        !image.Dword(descriptor + 16, &thunks))
      return false;
    if (nameRva == 0 && lookup == 0 && thunks == 0) return true;
    ImportedLibrary library;
    if (!image.Text(nameRva, &library.name)) return false;
    const uint32_t table = lookup ? lookup : thunks;
    const uint32_t step = wide ? 8 : 4;
    for (size_t i = 0;; ++i) {
      if (i == kMaxEntries) return false;
      uint32_t low = 0, high = 0;
      if (!image.Dword(table + uint32_t(i) * step, &low)) return false;
      if (wide && !image.Dword(table + uint32_t(i) * step + 4, &high)) return false;
      if (low == 0 && high == 0) break;
      const bool byOrdinal = wide ? (high & 0x80000000u) != 0 : (low & 0x80000000u) != 0;
      Import entry;
      if (byOrdinal) {
        entry.ordinal = uint16_t(low);
      } else if (!image.Text((low & 0x7FFFFFFFu) + 2, &entry.name)) {  // after the hint
        return false;
      }
      library.entries.push_back(entry);
    }
    file->imports.push_back(library);
  }
}

bool ReadExports(const Image& image, uint32_t rva, File* file) {
  uint32_t base = 0, functions = 0, names = 0, nameTable = 0;
  if (!image.Dword(rva + 16, &base) || !image.Dword(rva + 20, &functions) || !image.Dword(rva + 24, &names) ||
      !image.Dword(rva + 32, &nameTable))
    return false;
  if (functions > kMaxEntries || names > kMaxEntries) return false;
  file->ordinalBase = base;
  file->ordinalCount = functions;
  for (uint32_t i = 0; i < names; ++i) {
    uint32_t nameRva = 0;
    std::string name;
    if (!image.Dword(nameTable + i * 4, &nameRva) || !image.Text(nameRva, &name)) return false;
    file->exports.push_back(name);
  }
  return true;
}

}  // namespace

bool Read(const void* data, size_t size, File* file) {
  *file = File();
  const ByteReader bytes(data, size);
  if (bytes.Word(0) != 0x5A4D) return false;  // "MZ"
  const size_t nt = bytes.Dword(0x3C);
  if (!bytes.Holds(nt, 24) || bytes.Dword(nt) != 0x00004550) return false;  // "PE\0\0"
  file->machine = bytes.Word(nt + 4);
  const size_t sectionCount = bytes.Word(nt + 6);
  const size_t optionalSize = bytes.Word(nt + 20);
  const size_t optional = nt + 24;
  const uint16_t magic = bytes.Word(optional);
  file->kind = magic == 0x10B ? Kind::kPe32 : magic == 0x20B ? Kind::kPe32Plus : Kind::kOther;
  if (file->kind == Kind::kOther) return false;
  const bool wide = file->kind == Kind::kPe32Plus;
  // The optional header's fields up to the data directories differ in width only.
  const size_t directoryCountAt = optional + (wide ? 108 : 92);
  const size_t directories = directoryCountAt + 4;
  if (!bytes.Holds(optional, optionalSize) || !bytes.Holds(directoryCountAt, 4)) return false;
  const uint32_t directoryCount = bytes.Dword(directoryCountAt);
  const uint32_t headerSize = bytes.Dword(optional + 60);

  std::vector<Section> sections;
  const size_t table = optional + optionalSize;
  if (!bytes.Holds(table, sectionCount * 40)) return false;
  for (size_t i = 0; i < sectionCount; ++i) {
    const size_t at = table + i * 40;
    sections.push_back({bytes.Dword(at + 12), bytes.Dword(at + 8), bytes.Dword(at + 16), bytes.Dword(at + 20)});
  }
  const Image image(bytes, headerSize, sections);

  // Directory 0 lists the exports, directory 1 the imports; an absent one is empty.
  auto directory = [&](uint32_t index) -> uint32_t {
    if (index >= directoryCount || !bytes.Holds(directories + index * 8, 8)) return 0;
    return bytes.Dword(directories + index * 8 + 4) ? bytes.Dword(directories + index * 8) : 0;
  };
  if (const uint32_t exports = directory(0)) {
    if (!ReadExports(image, exports, file)) return false;
  }
  if (const uint32_t imports = directory(1)) {
    if (!ReadImports(image, imports, wide, file)) return false;
  }
  return true;
}

bool Exports(const File& file, const Import& entry) {
  if (entry.name.empty())
    return entry.ordinal >= file.ordinalBase && entry.ordinal - file.ordinalBase < file.ordinalCount;
  return std::find(file.exports.begin(), file.exports.end(), entry.name) != file.exports.end();
}

}  // namespace pe

// The module check on Linux: the module's ELF file against the libraries that the dynamic
// loader would bind. It reads the needed libraries, the run paths and the undefined
// symbols from the file; each needed library is the one already loaded under that name,
// else the first found in the run paths ($ORIGIN is the module's folder) and
// LD_LIBRARY_PATH, else the system's (dlopen's search); a library that will not load is
// named with dlerror's text. A symbol the module needs must come from the process's
// global scope or one of its libraries, in the version the module asks for.
#include <dlfcn.h>
#include <elf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>

#include "host/host_os.h"
#include "host/module_check.h"
#include "host/pe_file.h"
#include "include/dib/byte_reader.h"

namespace {

using dibview::ByteReader;

uint64_t Qword(const ByteReader& bytes, size_t at) {
  return uint64_t(bytes.Dword(at)) | uint64_t(bytes.Dword(at + 4)) << 32;
}

// This program's own machine, from its ELF header: what the loader can bind into it.
bool OwnMachine(uint16_t* machine) {
  FILE* self = fopen("/proc/self/exe", "rb");
  if (!self) return false;
  uint8_t header[20];
  const bool read = fread(header, 1, sizeof header, self) == sizeof header;
  fclose(self);
  if (read) *machine = uint16_t(header[18] | header[19] << 8);
  return read;
}

// A section of the file, its bytes read only when the check looks into it.
struct Section {
  uint32_t type, link;
  uint64_t offset, size, entrySize;
  std::vector<uint8_t> data;
  bool loaded = false;

  ByteReader View() const { return ByteReader(data.data(), data.size()); }
};

bool Load(FILE* file, Section* section) {
  if (!section->loaded) section->loaded = ReadRange(file, section->offset, section->size, &section->data);
  return section->loaded;
}

// A zero-ended text at offset inside a section of texts.
bool Text(const Section& strings, uint64_t offset, std::string* text) {
  text->clear();
  for (uint64_t i = offset; i < strings.data.size(); ++i) {
    if (strings.data[size_t(i)] == 0) return true;
    text->push_back(char(strings.data[size_t(i)]));
  }
  return false;
}

struct Needed {
  std::string name, where;  // where: the path it was found at, or how
  void* handle = nullptr;
};

struct Loaded {
  std::vector<Needed> libraries;
  ~Loaded() {
    for (Needed& n : libraries)
      if (n.handle) dlclose(n.handle);
  }
};

std::vector<std::string> SplitPath(const std::string& list, const std::string& origin) {
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = end > start ? list.substr(start, end - start) : std::string(".");  // empty: here
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
      for (size_t at; (at = folder.find(token)) != std::string::npos;) folder.replace(at, strlen(token), origin);
    }
    folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ImportProblem(const std::string& path, FILE* module, uint64_t size) {
  const std::string named = "'" + AbsolutePath(path) + "'";
  std::vector<uint8_t> header;
  if (!ReadRange(module, 0, size < 4096 ? size : 4096, &header)) return named + " cannot be read";
  const ByteReader bytes(header.data(), header.size());
  if (!bytes.Holds(0, 64) || memcmp(header.data(), ELFMAG, SELFMAG) != 0) {
    pe::File file;
    pe::Read(header.data(), header.size(), &file);  // the headers tell the kind
    if (file.kind == pe::Kind::kPe32) return named + " is a Windows module (PE32); this tbxhost loads Linux modules";
    if (file.kind == pe::Kind::kPe32Plus) return named + " is a Windows module (PE32+); this tbxhost loads Linux modules";
    return named + " is no module (no ELF file)";
  }
  uint16_t machine = 0;
  if (header[EI_CLASS] != ELFCLASS64 || header[EI_DATA] != ELFDATA2LSB ||
      (OwnMachine(&machine) && bytes.Word(18) != machine))
    return named + " is a module for another system or processor than this tbxhost's";
  if (bytes.Word(16) != ET_DYN) return named + " is no shared library";

  // The section table: the dynamic section, the symbols and their versions.
  const uint64_t tableAt = Qword(bytes, 40);
  const size_t entrySize = bytes.Word(58), count = bytes.Word(60);
  std::vector<uint8_t> tableBytes;
  if (entrySize < 64 || !ReadRange(module, tableAt, uint64_t(count) * entrySize, &tableBytes))
    return named + " is a damaged module: its section table lies outside the file";
  const ByteReader table(tableBytes.data(), tableBytes.size());
  std::vector<Section> sections;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * entrySize;
    Section s{table.Dword(at + 4), table.Dword(at + 40), Qword(table, at + 24), Qword(table, at + 32),
              Qword(table, at + 56), {}, false};
    if (s.type != SHT_NOBITS && (s.offset > size || s.size > size - s.offset))
      return named + " is a damaged module: a section lies outside the file";
    if (s.type == SHT_NOBITS) s.size = 0;
    sections.push_back(s);
  }
  // The first section of a type, its linked section of texts loaded with it.
  bool damaged = false;
  auto find = [&](uint32_t type) -> Section* {
    for (Section& s : sections) {
      if (s.type != type || s.link >= sections.size()) continue;
      if (!Load(module, &s) || !Load(module, &sections[s.link])) damaged = true;
      return damaged ? nullptr : &s;
    }
    return nullptr;
  };
  const Section* dynamic = find(SHT_DYNAMIC);
  if (damaged) return named + " cannot be read";
  if (!dynamic) return named + " is no module that links libraries (no dynamic section)";
  const Section& dynamicStrings = sections[dynamic->link];
  const ByteReader dynamicBytes = dynamic->View();

  std::string origin = AbsolutePath(path);
  origin = origin.substr(0, origin.find_last_of('/'));
  std::vector<std::string> needed, runPath, rPath;
  for (size_t at = 0; at + 16 <= dynamicBytes.Length(); at += 16) {
    const uint64_t tag = Qword(dynamicBytes, at);
    const uint64_t value = Qword(dynamicBytes, at + 8);
    if (tag == DT_NULL) break;
    std::string text;
    if (tag != DT_NEEDED && tag != DT_RUNPATH && tag != DT_RPATH) continue;
    if (!Text(dynamicStrings, value, &text)) return named + " is a damaged module: a library name lies outside its table";
    if (tag == DT_NEEDED) needed.push_back(text);
    else if (tag == DT_RUNPATH) runPath = SplitPath(text, origin);
    else rPath = SplitPath(text, origin);
  }

  // Where the loader looks, in its order (a run path of the old kind comes before
  // LD_LIBRARY_PATH, the new kind after it).
  std::vector<std::string> folders = rPath;
  if (const char* env = getenv("LD_LIBRARY_PATH")) {
    for (const std::string& f : SplitPath(env, ".")) folders.push_back(f);
  }
  folders.insert(folders.end(), runPath.begin(), runPath.end());

  Loaded loaded;
  for (const std::string& name : needed) {
    Needed library;
    library.name = name;
    if (name.find('/') == std::string::npos) library.handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library.handle) {
      for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (!IsFile(candidate)) continue;
        library.where = AbsolutePath(candidate);
        library.handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!library.handle) {
          const char* why = dlerror();
          return "the library " + name + " (" + library.where + ") that it needs cannot be loaded: " +
                 (why ? why : "no reason given");
        }
        break;
      }
    }
    if (!library.handle && library.where.empty()) {
      library.handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (!library.handle) {
        std::string looked;
        for (const std::string& f : folders) looked += f + ", ";
        return "the library " + name + " that it needs is missing (looked in " + looked +
               "and the system's library folders)";
      }
    }
    loaded.libraries.push_back(library);
  }

  // Version needs: the version index of an undefined symbol names its library and version.
  std::map<uint16_t, std::pair<std::string, std::string>> versions;  // index -> (file, version)
  if (const Section* need = find(SHT_GNU_verneed)) {
    const Section& strings = sections[need->link];
    const ByteReader needBytes = need->View();
    size_t at = 0;
    for (size_t n = 0; n < 4096 && needBytes.Holds(at, 16); ++n) {
      std::string file;
      Text(strings, needBytes.Dword(at + 4), &file);
      size_t aux = at + needBytes.Dword(at + 8);
      for (size_t k = 0; k < needBytes.Word(at + 2) && needBytes.Holds(aux, 16); ++k) {
        std::string version;
        Text(strings, needBytes.Dword(aux + 8), &version);
        versions[needBytes.Word(aux + 6)] = {file, version};
        const uint32_t next = needBytes.Dword(aux + 12);
        if (!next) break;
        aux += next;
      }
      const uint32_t next = needBytes.Dword(at + 12);
      if (!next) break;
      at += next;
    }
  }
  Section* versym = nullptr;
  for (Section& s : sections) {
    if (s.type == SHT_GNU_versym && !versym && Load(module, &s)) versym = &s;
  }

  const Section* symbols = find(SHT_DYNSYM);
  if (damaged) return named + " cannot be read";
  if (!symbols) return "";
  const Section& symbolStrings = sections[symbols->link];
  const ByteReader symbolBytes = symbols->View();
  const uint64_t symbolCount = symbols->entrySize >= 24 ? symbols->size / symbols->entrySize : 0;
  for (uint64_t i = 1; i < symbolCount; ++i) {
    const size_t at = size_t(i * symbols->entrySize);
    const BYTE* info = symbolBytes.At(at + 4, 1);
    if (!info || symbolBytes.Word(at + 6) != SHN_UNDEF || ELF64_ST_BIND(*info) != STB_GLOBAL) continue;
    std::string name;
    if (!Text(symbolStrings, symbolBytes.Dword(at), &name) || name.empty()) continue;
    const std::pair<std::string, std::string>* version = nullptr;
    if (versym && versym->View().Holds(size_t(i * 2), 2)) {
      auto found = versions.find(uint16_t(versym->View().Word(size_t(i * 2)) & 0x7FFF));
      if (found != versions.end()) version = &found->second;
    }
    auto has = [&](void* handle) {
      return (version ? dlvsym(handle, name.c_str(), version->second.c_str()) : dlsym(handle, name.c_str())) !=
             nullptr;
    };
    bool found = has(RTLD_DEFAULT);
    for (size_t k = 0; !found && k < loaded.libraries.size(); ++k) found = has(loaded.libraries[k].handle);
    if (found) continue;
    if (version) return version->first + " has no entry point " + name + "@" + version->second + ", which the module needs";
    std::string libraries;
    for (const Needed& n : loaded.libraries) libraries += (libraries.empty() ? "" : ", ") + n.name;
    return "no library it needs has the entry point " + name + " (it needs " + libraries + ")";
  }
  return "";
}

// The module check on Windows: the module's PE import table against the libraries that
// the loader would bind. A library the process has loaded already is the one the module
// gets and is asked through GetProcAddress; any other is looked for where LoadLibrary
// looks for the imports of a module loaded by path (the program's folder, the system
// folders, the current folder, PATH; never the module's own folder) and read from its
// file, so that none of its code runs before the check has passed.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>

#include "host/host_os.h"
#include "host/module_check.h"
#include "host/pe_file.h"
#include "platform/win32.h"

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  char buffer[MAX_PATH];
  if (GetModuleFileNameA(nullptr, buffer, MAX_PATH)) folders.push_back(FolderOf(buffer));
  UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders.push_back(buffer);
  length = GetWindowsDirectoryA(buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders.push_back(buffer);
  folders.push_back(".");
  char path[32768];
  const DWORD pathLength = GetEnvironmentVariableA("PATH", path, sizeof path);
  if (pathLength > 0 && pathLength < sizeof path) {
    std::string list(path);
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  return folders;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string EntryName(const pe::Import& entry) {
  return entry.name.empty() ? "#" + std::to_string(entry.ordinal) : entry.name;
}

// What is wrong with one imported library, or "".
std::string LibraryProblem(const pe::ImportedLibrary& library, const std::vector<std::string>& folders) {
  // API set names are no files: the loader maps them to system libraries by its own table.
  const std::string lower = Lower(library.name);
  if (lower.rfind("api-ms-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0) return "";
  if (HMODULE loaded = GetModuleHandleA(library.name.c_str())) {
    char where[MAX_PATH] = "";
    GetModuleFileNameA(loaded, where, MAX_PATH);
    for (const pe::Import& entry : library.entries) {
      const char* name = entry.name.empty() ? MAKEINTRESOURCEA(entry.ordinal) : entry.name.c_str();
      if (!GetProcAddress(loaded, name))
        return library.name + " (" + where + ") has no entry point " + EntryName(entry) + ", which the module imports";
    }
    return "";
  }
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "\\" + library.name;
    std::vector<uint8_t> bytes;
    int error = 0;
    if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (!ReadFileBytes(candidate, &bytes, &error))
      return library.name + " (" + AbsolutePath(candidate) + "), which the module imports, cannot be read" +
             (error == EACCES ? ": access denied" : "");
    const std::string where = library.name + " (" + AbsolutePath(candidate) + ")";
    pe::File file;
    const bool read = pe::Read(bytes.data(), bytes.size(), &file);
    if (file.kind == pe::Kind::kPe32Plus) return where + ", which the module imports, is a 64-bit library";
    if (!read || file.machine != pe::kMachineI386) return where + ", which the module imports, is no 32-bit library";
    for (const pe::Import& entry : library.entries) {
      if (!pe::Exports(file, entry))
        return where + " has no entry point " + EntryName(entry) + ", which the module imports";
    }
    return "";
  }
  return "the library " + library.name +
         " that it imports is missing (looked beside tbxhost, in the system folders, the current folder and on PATH)";
}

}  // namespace

std::string ImportProblem(const std::string& path, FILE* module, uint64_t size) {
  const std::string named = "'" + AbsolutePath(path) + "'";
  std::vector<uint8_t> bytes;
  if (!ReadRange(module, 0, size, &bytes)) return named + " cannot be read";
  pe::File file;
  const bool read = pe::Read(bytes.data(), bytes.size(), &file);
  switch (file.kind) {
    case pe::Kind::kNotPe: return named + " is no Windows module";
    case pe::Kind::kPe32Plus: return named + " is a 64-bit module (PE32+); tbxhost, like the report generator, loads 32-bit modules";
    case pe::Kind::kOther: return named + " is no 32-bit module";
    case pe::Kind::kPe32: break;
  }
  if (file.machine != pe::kMachineI386) {
    char machine[8];
    snprintf(machine, sizeof machine, "0x%04x", file.machine);
    return named + " is a module for another processor (machine " + machine + ")";
  }
  if (!read) return named + " is a damaged module: its import or export table lies outside the file";
  const std::vector<std::string> folders = SearchFolders();
  for (const pe::ImportedLibrary& library : file.imports) {
    const std::string problem = LibraryProblem(library, folders);
    if (!problem.empty()) return problem;
  }
  return "";
}

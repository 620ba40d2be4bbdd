// Module handles, names and loading. A module handle is the address where the first byte
// of the ELF object is mapped, as on Windows; the shim maps it back to the object.
//
// LoadLibraryA is dlopen (RTLD_NOW | RTLD_LOCAL) followed, on the object's first load, by
// its exported DllMain(PROCESS_ATTACH) after its static constructors. Loads are counted;
// the last FreeLibrary calls DllMain(PROCESS_DETACH) and then dlclose, which runs the
// static destructors. At process exit every object still loaded gets
// DllMain(PROCESS_DETACH) with a non-null lpReserved, as on Windows, the last loaded first
// and each before its own static destructors; it stays mapped, so code that runs later
// in the exit can still call into it. DllMain of objects that come in only as
// dependencies is not called.
// DLL_THREAD_ATTACH and DLL_THREAD_DETACH are not sent. File names are matched without
// case, as Windows does, where the exact name does not exist. The names KERNEL32, USER32,
// GDI32, ADVAPI32, OLE32 and OLEAUT32 (with or without .DLL, any case) stand for the shim.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "internal.h"

// The C++ ABI's exit handlers with an owner (the run time's own declarations).
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* owner);
extern "C" void __cxa_finalize(void* owner);

namespace {

typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, LPVOID);

struct Library {
  void* dl = nullptr;
  int loads = 0;
  bool attached = false;  // DllMain(PROCESS_ATTACH) was called by us
};

struct Loader {
  std::recursive_mutex mutex;  // DllMain may load and free libraries itself
  std::map<uintptr_t, Library> libraries;
};

Loader& TheLoader() {
  static Loader* loader = new Loader;  // never destroyed: the exit handlers use it
  return *loader;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file name without its extension; for shared objects without ".so" and any version.
std::string StemOf(const std::string& file) {
  size_t so = file.find(".so");
  if (so != std::string::npos && (so + 3 == file.size() || file[so + 3] == '.')) return file.substr(0, so);
  size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

std::string Slashes(const char* name) {
  std::string s = name;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool IsSystemModuleName(const std::string& name) {
  static const char* const kNames[] = {"kernel32", "user32", "gdi32", "advapi32", "ole32", "oleaut32"};
  std::string stem = EndsWithNoCase(name, ".dll") ? name.substr(0, name.size() - 4) : name;
  for (const char* known : kNames)
    if (strcasecmp(stem.c_str(), known) == 0) return true;
  return false;
}

// True when a name without directory names the object at path: the same file name, or,
// for a name without extension or with ".dll", the same stem with or without "lib".
bool NameMatches(const std::string& name, const std::string& path) {
  std::string file = FileNameOf(path);
  if (strcasecmp(name.c_str(), file.c_str()) == 0) return true;
  bool hasExtension = name.find('.') != std::string::npos;
  if (hasExtension && !EndsWithNoCase(name, ".dll")) return false;
  std::string stem = hasExtension ? name.substr(0, name.size() - 4) : name;
  std::string fileStem = StemOf(file);
  return strcasecmp(stem.c_str(), fileStem.c_str()) == 0 || strcasecmp(("lib" + stem).c_str(), fileStem.c_str()) == 0;
}

// The object's own definition of symbol, not one found in its dependencies.
void* OwnSymbol(void* dl, uintptr_t base, const char* symbol) {
  void* address = dlsym(dl, symbol);
  Dl_info info;
  if (!address || !dladdr(address, &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != base) return nullptr;
  return address;
}

uintptr_t BaseOfHandle(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  Dl_info info;
  if (!dladdr(map->l_ld, &info)) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string full = cwd;
  if (path.compare(0, 2, "./") == 0) return full + path.substr(1);
  return full + "/" + path;
}

// path itself when it exists, else a file in its folder whose name differs only in case,
// else empty.
std::string ExistingFile(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) return path;
  size_t slash = path.rfind('/');
  std::string dir = path.substr(0, slash + 1), file = path.substr(slash + 1);
  DIR* folder = opendir(dir.c_str());
  if (!folder) return std::string();
  std::string found;
  while (dirent* entry = readdir(folder)) {
    if (strcasecmp(entry->d_name, file.c_str()) == 0) {
      found = dir + entry->d_name;
      break;
    }
  }
  closedir(folder);
  return found;
}

// Where LoadLibraryA looks for a name: a path as given; a bare name next to the
// executable first and then by dlopen's rules, as "lib<stem>.so" too for a ".dll" name.
std::vector<std::string> Candidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {Absolute(name)};
  std::vector<std::string> list;
  std::string exeDir = DirectoryOf(shim::ExecutablePath());
  std::string alias = EndsWithNoCase(name, ".dll") ? "lib" + name.substr(0, name.size() - 4) + ".so" : std::string();
  if (!exeDir.empty()) {
    list.push_back(exeDir + name);
    if (!alias.empty()) list.push_back(exeDir + alias);
  }
  list.push_back(name);
  if (!alias.empty()) list.push_back(alias);
  return list;
}

// lpReserved of DllMain(PROCESS_DETACH) when the process ends.
LPVOID const kProcessExit = reinterpret_cast<LPVOID>(1);

void DetachLibrary(uintptr_t base, Library& library, LPVOID reserved) {
  if (!library.attached) return;
  library.attached = false;
  auto entry = reinterpret_cast<DllMainProc>(OwnSymbol(library.dl, base, "DllMain"));
  if (entry) entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, reserved);
}

// Registered once per attach, right after DllMain(PROCESS_ATTACH) and so after the
// library's static constructors registered their destructors: exit handlers run in
// reverse order, so the call comes before the destructors of the library it stands for.
// At process exit it detaches that library if it is still attached.
void DetachAtExit(void* handle) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(handle);
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.mutex);
  auto it = loader.libraries.find(base);
  if (it == loader.libraries.end() || !it->second.attached) return;
  DetachLibrary(base, it->second, kProcessExit);
}

// The exit handler is registered for the library's base address as its owner, so that
// the last FreeLibrary can retire it (__cxa_finalize runs it, a no-op by then, and frees
// its entry). An entry left behind would keep the run time from reusing the entries of
// the destructors below it: the list of exit handlers would grow on every load.
void RegisterDetachAtExit(uintptr_t base) {
  __cxa_atexit(&DetachAtExit, reinterpret_cast<void*>(base), reinterpret_cast<void*>(base));
}

void RetireDetachAtExit(uintptr_t base) { __cxa_finalize(reinterpret_cast<void*>(base)); }

}  // namespace

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  std::string path;
  if (!module) {
    path = shim::ExecutablePath();
  } else {
    shim::LoadedObject object;
    if (!shim::ObjectAt(reinterpret_cast<uintptr_t>(module), &object)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = object.path;
  }
  if (size == 0 || !name) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    memcpy(name, path.c_str(), path.size() + 1);
    return DWORD(path.size());
  }
  // Cut to size - 1 characters and the terminator.
  memcpy(name, path.data(), size - 1);
  name[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) {
    for (const shim::LoadedObject& object : shim::LoadedObjects())
      if (object.isExecutable) return reinterpret_cast<HMODULE>(object.base);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string wanted = Slashes(name);
  if (IsSystemModuleName(wanted)) return reinterpret_cast<HMODULE>(shim::ShimBase());
  std::vector<shim::LoadedObject> objects = shim::LoadedObjects();
  if (wanted.find('/') != std::string::npos) {
    std::string full = Absolute(wanted);
    char resolved[PATH_MAX];
    std::string real = realpath(full.c_str(), resolved) ? resolved : full;
    for (const shim::LoadedObject& object : objects)
      if (object.path == full || object.path == real) return reinterpret_cast<HMODULE>(object.base);
    for (const shim::LoadedObject& object : objects)
      if (strcasecmp(object.path.c_str(), full.c_str()) == 0) return reinterpret_cast<HMODULE>(object.base);
  } else {
    for (const shim::LoadedObject& object : objects)
      if (!object.path.empty() && NameMatches(wanted, object.path)) return reinterpret_cast<HMODULE>(object.base);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string wanted = Slashes(name);
  if (IsSystemModuleName(wanted)) return reinterpret_cast<HMODULE>(shim::ShimBase());
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.mutex);
  for (std::string candidate : Candidates(wanted)) {
    if (candidate.find('/') != std::string::npos) {
      candidate = ExistingFile(candidate);
      if (candidate.empty()) continue;
    }
    void* earlier = dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (earlier) dlclose(earlier);
    void* dl = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) continue;
    uintptr_t base = BaseOfHandle(dl);
    if (!base) {
      dlclose(dl);
      continue;
    }
    auto known = loader.libraries.find(base);
    if (known != loader.libraries.end()) {
      ++known->second.loads;
      dlclose(dl);  // the library keeps the reference it took first
      return reinterpret_cast<HMODULE>(base);
    }
    Library& library = loader.libraries[base];
    library.dl = dl;
    library.loads = 1;
    library.attached = earlier == nullptr;
    if (library.attached) {
      auto entry = reinterpret_cast<DllMainProc>(OwnSymbol(dl, base, "DllMain"));
      if (entry && !entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr)) {
        // A refused attach is followed by a detach and the unload, as on Windows.
        entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
        loader.libraries.erase(base);
        dlclose(dl);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      }
      RegisterDetachAtExit(base);
    }
    return reinterpret_cast<HMODULE>(base);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> hold(loader.mutex);
  auto it = loader.libraries.find(base);
  if (it == loader.libraries.end()) {
    // Modules that LoadLibraryA did not load (the executable, its imports, the shim) stay.
    shim::LoadedObject object;
    if (base == shim::ShimBase() || shim::ObjectAt(base, &object)) return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--it->second.loads > 0) return TRUE;
  Library library = it->second;
  loader.libraries.erase(it);
  DetachLibrary(base, library, nullptr);
  dlclose(library.dl);
  RetireDetachAtExit(base);
  return TRUE;
}

// The object's own export of that name; ordinals are not supported.
extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  shim::LoadedObject object;
  uintptr_t base = reinterpret_cast<uintptr_t>(module);
  if (!shim::ObjectAt(base, &object)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* dl = object.isExecutable ? dlopen(nullptr, RTLD_LAZY) : dlopen(object.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* address = OwnSymbol(dl, base, name);
  dlclose(dl);
  if (!address) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

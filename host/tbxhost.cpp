// tbxhost: loads an extension module the way the report generator does and works with it.
//   tbxhost info [--module PATH]              load the module, show what it exports, unload it
//   tbxhost list [--module PATH] [--lang N]   enumerate the formula functions and show their
//                                             metadata in host language N (default -1: the
//                                             language of the user settings)
// The module defaults to qxTB10BM.TBX next to tbxhost. Texts are printed as UTF-8.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/tbx/abi.h"
#include "platform/win32.h"

namespace {

typedef HRESULT(STDMETHODCALLTYPE* GetClassObjectFunction)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* CanUnloadNowFunction)();

std::string DefaultModulePath() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self);
  size_t slash = path.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "qxTB10BM.TBX";
}

int Usage() {
  fprintf(stderr,
          "usage: tbxhost info [--module PATH]\n"
          "       tbxhost list [--module PATH] [--lang CODE]\n");
  return 2;
}

template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE Load(const std::string& modulePath) {
  HMODULE module = LoadLibraryA(modulePath.c_str());
  if (!module)
    fprintf(stderr, "tbxhost: cannot load module '%s' (error %lu)\n", modulePath.c_str(),
            static_cast<unsigned long>(GetLastError()));
  return module;
}

int Info(const std::string& modulePath) {
  HMODULE module = Load(modulePath);
  if (!module) return 1;
  char loadedPath[MAX_PATH] = "";
  GetModuleFileNameA(module, loadedPath, MAX_PATH);
  printf("module: %s\n", loadedPath);
  printf("loaded at: %p\n", static_cast<void*>(module));
  auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
  auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  printf("DllGetClassObject: %s\n", getClassObject ? "exported" : "missing");
  printf("DllCanUnloadNow: %s\n", canUnloadNow ? "exported" : "missing");
  int status = (getClassObject && canUnloadNow) ? 0 : 1;
  if (canUnloadNow) printf("DllCanUnloadNow() = %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
  FreeLibrary(module);
  printf("unloaded\n");
  return status;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const WCHAR* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unsigned(text[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// A string slot as the host passes it: starts null, the module reallocates it.
class Slot {
 public:
  Slot() : value(nullptr) {}
  ~Slot() { SysFreeString(value); }
  BSTR* operator&() { return &value; }
  BSTR get() const { return value; }
  std::string Text() const { return value ? Utf8(value, SysStringLen(value)) : std::string(); }

 private:
  BSTR value;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

const char* TypeName(LONG type) {
  switch (type) {
    case tbx::TypeNone: return "none";
    case tbx::TypeNumber: return "Number";
    case tbx::TypeString: return "String";
    case tbx::TypeDrawing: return "Drawing";
    default: return "unknown";
  }
}

std::string Status(HRESULT hr) {
  char text[16];
  snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(DWORD(hr)));
  return text;
}

// Shows one function object's metadata; false when a slot that must succeed fails.
bool ShowFunction(ITbXFunction* function, LONG language) {
  bool ok = true;
  auto check = [&](HRESULT hr, const char* slot) {
    if (FAILED(hr)) {
      fprintf(stderr, "tbxhost: %s failed with %s\n", slot, Status(hr).c_str());
      ok = false;
    }
  };
  check(function->SetOption(tbx::OptionLanguage, language), "SetOption");

  Slot name, syntax, group, groupDescription;
  check(function->GetName(&name), "GetName");
  check(function->GetSyntax(&syntax), "GetSyntax");
  check(function->GetGroupName(&group), "GetGroupName");
  check(function->GetGroupDescription(group.get(), &groupDescription), "GetGroupDescription");
  LONG minimum = 0, maximum = 0;
  check(function->GetParameterCount(&minimum, &maximum), "GetParameterCount");
  LONG types[5] = {0, 0, 0, 0, 0};
  check(function->GetTypes(&types[0], &types[1], &types[2], &types[3], &types[4]), "GetTypes");
  LONG flags = 0;
  check(function->GetFlags(&flags), "GetFlags");

  printf("%s\n", name.Text().c_str());
  std::vector<std::string> fields = Split(syntax.Text(), '\t');
  printf("  syntax:      %s\n", fields[0].c_str());
  printf("  result:      %s\n", fields.size() > 1 ? fields[1].c_str() : "");
  printf("  description: %s\n", fields.size() > 2 ? fields[2].c_str() : "");
  for (size_t i = 3; i < fields.size(); ++i) printf("               %s\n", fields[i].c_str());
  printf("  group:       %s (%s)\n", group.Text().c_str(), groupDescription.Text().c_str());
  printf("  parameters:  %ld to %ld, result type %s\n", static_cast<long>(minimum), static_cast<long>(maximum),
         TypeName(types[0]));
  for (LONG index = 0; index < maximum && index < 4; ++index) {
    Slot help, values;
    HRESULT hr = function->GetParameterInfo(index, &help, &values);
    printf("  parameter %ld (%s%s)", static_cast<long>(index + 1), TypeName(types[index + 1]),
           index >= minimum ? ", optional" : "");
    if (hr == E_NOTIMPL) {
      printf(": no help\n");
      continue;
    }
    check(hr, "GetParameterInfo");
    printf(": %s\n", help.Text().c_str());
    std::string list = values.Text();
    if (!list.empty()) {
      std::string shown;
      for (const std::string& v : Split(list, '\t')) shown += (shown.empty() ? "" : " ") + v;
      printf("    values: %s\n", shown.c_str());
    }
  }
  return ok;
}

int List(const std::string& modulePath, LONG language) {
  HMODULE module = Load(modulePath);
  if (!module) return 1;
  auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
  auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  if (!getClassObject || !canUnloadNow) {
    fprintf(stderr, "tbxhost: '%s' is not an extension module (DllGetClassObject or DllCanUnloadNow missing)\n",
            modulePath.c_str());
    FreeLibrary(module);
    return 1;
  }

  int status = 1;
  IClassFactory* factory = nullptr;
  ITbXBase* extension = nullptr;
  ITbXENUMFct* enumerator = nullptr;
  HRESULT hr = getClassObject(tbx::CLSID_qxTB10BM, tbx::IID_ClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    fprintf(stderr, "tbxhost: the module has no class factory for the extension (%s)\n", Status(hr).c_str());
  } else if (FAILED(hr = factory->CreateInstance(nullptr, tbx::IID_ITbXBase, reinterpret_cast<void**>(&extension)))) {
    fprintf(stderr, "tbxhost: the class factory created no extension object (%s)\n", Status(hr).c_str());
  } else if (FAILED(hr = extension->QueryInterface(tbx::IID_ITbXENUMFct, reinterpret_cast<void**>(&enumerator)))) {
    fprintf(stderr, "tbxhost: the extension object has no function enumerator (%s)\n", Status(hr).c_str());
  } else {
    status = 0;
    int count = 0;
    for (;;) {
      ITbXFunction* function = nullptr;
      ULONG fetched = 0;
      hr = enumerator->Next(1, &function, &fetched);
      if (FAILED(hr)) {
        fprintf(stderr, "tbxhost: Next failed with %s\n", Status(hr).c_str());
        status = 1;
        break;
      }
      if (fetched == 0) break;
      if (count++) printf("\n");
      if (!ShowFunction(function, language)) status = 1;
      function->Release();
    }
    if (count == 0) {
      fprintf(stderr, "tbxhost: the module offers no functions\n");
      status = 1;
    }
  }
  if (enumerator) enumerator->Release();
  if (extension) extension->Release();
  if (factory) factory->Release();
  if (canUnloadNow() != S_OK) {
    fprintf(stderr, "tbxhost: the module still counts live objects after everything was released\n");
    status = 1;
  }
  FreeLibrary(module);
  return status;
}

bool ParseLanguage(const char* text, LONG* language) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (!*text || *end || value < -2147483647L - 1 || value > 2147483647L) return false;
  *language = LONG(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::string modulePath = DefaultModulePath();
  LONG language = tbx::LanguageFromSettings;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      modulePath = argv[++i];
    } else if (command == "list" && strcmp(argv[i], "--lang") == 0 && i + 1 < argc) {
      if (!ParseLanguage(argv[++i], &language)) {
        fprintf(stderr, "tbxhost: --lang wants a number, not '%s'\n", argv[i]);
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (command == "info") return Info(modulePath);
  if (command == "list") return List(modulePath, language);
  return Usage();
}

// tbxhost: loads an extension module the way the report generator does and works with it.
//   tbxhost info [--module PATH]              load the module, show what it exports, unload it
//   tbxhost list [--module PATH] [--lang N]   enumerate the formula functions and show their
//                                             metadata in host language N (default -1: the
//                                             language of the user settings)
//   tbxhost eval FORMULA -o OUT [--module PATH] [--lang N]
//                                             evaluate a formula and write its picture
// The module defaults to qxTB10BM.TBX next to tbxhost. Texts are printed as UTF-8.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "host/dib_decode.h"
#include "host/formula.h"
#include "host/picture_files.h"
#include "host/utf.h"
#include "include/dib/header_view.h"
#include "include/tbx/abi.h"
#include "maker/qxDW10/qxDW10.h"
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

const char kUsage[] =
    "usage: tbxhost info [--module PATH]\n"
    "       tbxhost list [--module PATH] [--lang CODE]\n"
    "       tbxhost eval FORMULA -o OUT [--module PATH] [--lang CODE]\n";

const char kHelp[] =
    "\n"
    "info   loads the module, shows its exports and unloads it.\n"
    "list   shows the module's formula functions in host language CODE (default -1: the\n"
    "       language of the user settings; 0 German, 1 English, ...).\n"
    "eval   evaluates FORMULA as the report generator does and writes its picture to OUT.\n"
    "       FORMULA: calls NAME(arg, ...) nested to any depth, \"text\" and number literals,\n"
    "       e.g. 'BMPEmboss(BMPMapToGray(\"samples/landscape.png\"), 45)'. NAME is a function\n"
    "       of the module as its English syntax or GetName shows it, with or without the dot\n"
    "       (BMP.Rotate, BMPRotate), in any letter case. A drawing argument is the path of an\n"
    "       image file (BMP, PNG, JPEG, GIF, TGA) or a nested call.\n"
    "       OUT ending in .bmp: the packed DIB the module returned, with a file header, bytes\n"
    "       unchanged. OUT ending in .png: converted to RGB; a 32-bit result keeps its fourth\n"
    "       byte as alpha only when the formula's innermost drawing file has an alpha channel\n"
    "       (a picture file the drawing library decodes to 32 bits, or a BMP whose 108-byte\n"
    "       header has an alpha mask).\n"
    "       Every picture handle received is released once, after OUT is written.\n"
    "\n"
    "exit codes: 0 done; 1 the module cannot be loaded or a call into it failed;\n"
    "  2 usage; 3 syntax error in FORMULA; 4 unknown function; 5 wrong number of arguments;\n"
    "  6 wrong argument type; 7 an input file cannot be read; 8 OUT cannot be written;\n"
    "  9 the result is not a picture (the module passed an undecodable drawing through).\n";

int Usage() {
  fputs(kUsage, stderr);
  fputs("       tbxhost --help\n", stderr);
  return 2;
}

int Help() {
  fputs(kUsage, stdout);
  fputs(kHelp, stdout);
  return 0;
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


// ---- eval ----------------------------------------------------------------------------

enum EvalExit {
  kExitModule = 1,
  kExitUsage = 2,
  kExitSyntax = 3,
  kExitUnknownFunction = 4,
  kExitArgumentCount = 5,
  kExitArgumentType = 6,
  kExitInput = 7,
  kExitOutput = 8,
  kExitNoPicture = 9,
};

// What the formulas handle from the module's side: the ANSI code page on both ends, as
// the module converts its platform strings.
std::basic_string<WCHAR> WideOf(const std::string& text) {
  if (text.empty()) return std::basic_string<WCHAR>();
  int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::basic_string<WCHAR> wide(size_t(units > 0 ? units : 0), WCHAR(0));
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], units);
  return wide;
}

std::string AnsiOf(const WCHAR* text, size_t units) {
  if (units == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, int(units), nullptr, 0, nullptr, nullptr);
  std::string ansi(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, int(units), &ansi[0], bytes, nullptr, nullptr);
  return ansi;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string WithoutDots(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '.') out += c;
  return out;
}

const char* TypeWord(LONG type) {
  switch (type) {
    case tbx::TypeNumber: return "a number";
    case tbx::TypeString: return "a string";
    case tbx::TypeDrawing: return "a drawing";
    default: return "no value";
  }
}

const char* NodeWord(const FormulaNode& node) {
  switch (node.kind) {
    case FormulaNode::kNumber: return "a number";
    case FormulaNode::kString: return "a string";
    default: return "a call";
  }
}

// A handle text "<0x...:0x...>": its type and object, or false.
bool ReadHandle(const std::string& text, unsigned long* type, ITbAutoReleaseHandle** object) {
  if (text.empty() || text[0] != '<') return false;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  *type = strtoul(text.c_str() + 1, &end, 0);
  if (end != text.c_str() + colon) return false;
  unsigned long long address = strtoull(text.c_str() + colon + 1, &end, 0);
  if (*end != '>' || end[1] != '\0' || address == 0) return false;
  *object = reinterpret_cast<ITbAutoReleaseHandle*>(static_cast<UINT_PTR>(address));
  return true;
}

// Bytes of a packed DIB: header block and pixel array, within the block's size.
bool PackedDibSize(const uint8_t* dib, size_t available, size_t* size) {
  size_t headerBlock = 0;
  if (!PackedDibHeaderBlockSize(dib, available, &headerBlock)) return false;
  uint64_t pixels;
  const dibview::HeaderView header(dibview::ByteReader(dib, available));
  if (header.IsCore()) {
    pixels = uint64_t((uint32_t(header.Width()) * header.BitCount() + 31) / 32 * 4) * header.Planes() *
             uint32_t(header.Height());
  } else {
    int64_t width = header.Width(), height = header.Height();
    if (height < 0) height = -height;
    pixels = header.ImageSizeField() != 0
                 ? header.ImageSizeField()
                 : uint64_t((width * int64_t(header.BitCount()) + 31) / 32 * 4) * header.Planes() * uint64_t(height);
  }
  if (headerBlock + pixels > available) return false;
  *size = size_t(headerBlock + pixels);
  return true;
}

// A drawing reference through the drawing library, as the host resolves any drawing:
// the packed DIB's bytes, or false.
bool DibOfReference(const std::string& reference, std::vector<uint8_t>* dib) {
  HANDLE job = DwgJobOpen();
  if (!job) return false;
  bool ok = false;
  if (DwgSetExtA(job, reference.c_str(), 0x18)) {
    HGLOBAL block = DwgGetHandleToDIB(job);
    const uint8_t* p = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
    size_t size = 0;
    if (p && PackedDibSize(p, GlobalSize(block), &size)) {
      dib->assign(p, p + size);
      ok = true;
    }
    if (p) GlobalUnlock(block);
  }
  DwgJobClose(job);
  return ok;
}

// Whether a drawing file has an alpha channel: a picture file that the drawing library
// decodes to 32 bits, or a BMP whose 108-byte header has an alpha mask.
bool FileHasAlpha(const std::string& path) {
  std::vector<uint8_t> dib;
  if (!DibOfReference(path, &dib) || dib.size() < 40) return false;
  const unsigned bitCount = dib[14] | dib[15] << 8;
  if (bitCount != 32) return false;
  FILE* file = fopen(path.c_str(), "rb");
  char magic[2] = {0, 0};
  if (file) {
    if (fread(magic, 1, 2, file) != 2) magic[0] = 0;
    fclose(file);
  }
  if (magic[0] != 'B' || magic[1] != 'M') return true;
  const uint32_t size = dib[0] | dib[1] << 8 | dib[2] << 16 | uint32_t(dib[3]) << 24;
  return size >= 108 && (dib[52] | dib[53] | dib[54] | dib[55]) != 0;
}

struct HostFunction {
  ITbXFunction* object = nullptr;
  std::string name;               // as GetName reports it
  std::vector<std::string> keys;  // the names a formula may use, lower case
  LONG minimum = 0, maximum = 0;
  LONG types[5] = {0, 0, 0, 0, 0};  // result, parameters 1 to 4
};

// The module loaded for one evaluation, with its function objects and every picture
// handle received; the destructor releases them all (each handle once) and unloads.
class EvalSession {
 public:
  ~EvalSession() {
    for (ITbAutoReleaseHandle* handle : handles) handle->Release();
    for (HostFunction& f : functions) f.object->Release();
    if (enumerator) enumerator->Release();
    if (extension) extension->Release();
    if (factory) factory->Release();
    if (module) {
      if (canUnloadNow && canUnloadNow() != S_OK)
        fprintf(stderr, "tbxhost: warning: the module still counts live objects after everything was released\n");
      FreeLibrary(module);
    }
  }

  bool Open(const std::string& modulePath, LONG language) {
    module = Load(modulePath);
    if (!module) return false;
    auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
    canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
    if (!getClassObject || !canUnloadNow) {
      fprintf(stderr, "tbxhost: '%s' is not an extension module\n", modulePath.c_str());
      return false;
    }
    HRESULT hr = getClassObject(tbx::CLSID_qxTB10BM, tbx::IID_ClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, tbx::IID_ITbXBase, reinterpret_cast<void**>(&extension));
    if (SUCCEEDED(hr)) hr = extension->QueryInterface(tbx::IID_ITbXENUMFct, reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr)) {
      fprintf(stderr, "tbxhost: the module hands out no functions (%s)\n", Status(hr).c_str());
      return false;
    }
    for (;;) {
      ITbXFunction* object = nullptr;
      ULONG fetched = 0;
      if (FAILED(enumerator->Next(1, &object, &fetched)) || fetched == 0) break;
      functions.emplace_back();
      HostFunction& f = functions.back();
      f.object = object;
      // Names come from the English texts; the calls then run in the chosen language.
      object->SetOption(tbx::OptionLanguage, 1);
      Slot name, syntax;
      object->GetName(&name);
      object->GetSyntax(&syntax);
      object->SetOption(tbx::OptionLanguage, language);
      object->GetParameterCount(&f.minimum, &f.maximum);
      object->GetTypes(&f.types[0], &f.types[1], &f.types[2], &f.types[3], &f.types[4]);
      f.name = name.Text();
      std::string line = syntax.Text();
      std::string syntaxName = line.substr(0, line.find_first_of("=("));
      for (const std::string& key : {f.name, syntaxName}) {
        if (key.empty()) continue;
        f.keys.push_back(Lower(key));
        f.keys.push_back(Lower(WithoutDots(key)));
      }
    }
    if (functions.empty()) {
      fprintf(stderr, "tbxhost: the module offers no functions\n");
      return false;
    }
    return true;
  }

  const HostFunction* Find(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const HostFunction& f : functions)
      for (const std::string& key : f.keys)
        if (key == wanted) return &f;
    return nullptr;
  }

  // Checks a call and everything below it before anything is evaluated: known
  // functions, argument counts and types, readable input files. 0, or the exit code
  // after the one error line.
  int Check(const FormulaNode& node, LONG wanted) const {
    if (node.kind != FormulaNode::kCall) {
      bool fits = (wanted == tbx::TypeNumber && node.kind == FormulaNode::kNumber) ||
                  ((wanted == tbx::TypeString || wanted == tbx::TypeDrawing) && node.kind == FormulaNode::kString);
      if (!fits) return Fail(kExitArgumentType, node, std::string("expected ") + TypeWord(wanted) + ", found " + NodeWord(node));
      if (wanted == tbx::TypeDrawing) {
        FILE* file = fopen(node.text.c_str(), "rb");
        if (!file) return Fail(kExitInput, node, "cannot read the input file '" + node.text + "'");
        fclose(file);
      }
      return 0;
    }
    const HostFunction* f = Find(node.text);
    if (!f) return Fail(kExitUnknownFunction, node, "unknown function '" + node.text + "'");
    if (f->types[0] != wanted)
      return Fail(kExitArgumentType, node,
                  "expected " + std::string(TypeWord(wanted)) + ", but " + f->name + " gives " + TypeWord(f->types[0]));
    const LONG count = LONG(node.args.size());
    if (count < f->minimum || count > f->maximum || count > 4) {
      std::string range = f->minimum == f->maximum ? std::to_string(f->minimum)
                                                   : std::to_string(f->minimum) + " to " + std::to_string(f->maximum);
      return Fail(kExitArgumentCount, node,
                  f->name + " takes " + range + " argument" + (f->maximum == 1 ? "" : "s") + ", not " + std::to_string(count));
    }
    for (LONG i = 0; i < count; ++i) {
      const FormulaNode& arg = node.args[size_t(i)];
      const LONG type = f->types[i + 1];
      const bool fits = (type == tbx::TypeNumber && arg.kind == FormulaNode::kNumber) ||
                        (type == tbx::TypeString && arg.kind == FormulaNode::kString) ||
                        (type == tbx::TypeDrawing && arg.kind != FormulaNode::kNumber);
      if (!fits)
        return Fail(kExitArgumentType, arg,
                    "argument " + std::to_string(i + 1) + " of " + f->name + " must be " + TypeWord(type) + ", not " +
                        NodeWord(arg));
      if (int status = Check(arg, type)) return status;
    }
    return 0;
  }

  // Evaluates a checked call into its drawing text. 0, or the exit code after the one
  // error line.
  int Evaluate(const FormulaNode& node, std::string* text) {
    if (node.kind == FormulaNode::kString) {
      *text = node.text;
      return 0;
    }
    const HostFunction* f = Find(node.text);
    std::string drawing;
    VARIANT args[4];
    for (VARIANT& v : args) VariantInit(&v);
    int status = 0;
    for (size_t i = 0; i < node.args.size() && status == 0; ++i) {
      const FormulaNode& arg = node.args[i];
      if (arg.kind == FormulaNode::kNumber) {
        args[i].vt = VT_R8;
        args[i].dblVal = arg.number;
        continue;
      }
      std::string value;
      if (arg.kind == FormulaNode::kCall) status = Evaluate(arg, &value);
      else value = arg.text;
      if (i == 0) drawing = value;
      args[i].vt = VT_BSTR;
      args[i].bstrVal = SysAllocString(WideOf(value).c_str());
    }
    if (status == 0) status = Call(*f, node, args, drawing, text);
    for (VARIANT& v : args) VariantClear(&v);
    return status;
  }

  // Resolves a drawing text into the bytes of its packed DIB.
  int Picture(const std::string& text, std::vector<uint8_t>* dib) const {
    unsigned long type = 0;
    ITbAutoReleaseHandle* object = nullptr;
    if (ReadHandle(text, &type, &object) && type == unsigned(tbx::HandleTypePackedDib)) {
      HGLOBAL block = static_cast<HGLOBAL>(object->GetHandle());
      const uint8_t* p = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
      size_t size = 0;
      bool ok = p && PackedDibSize(p, GlobalSize(block), &size);
      if (ok) dib->assign(p, p + size);
      if (p) GlobalUnlock(block);
      if (ok) return 0;
    } else if (text.empty() || text[0] != '<') {
      if (DibOfReference(text, dib)) return 0;
    }
    fprintf(stderr, "tbxhost: the result '%s' is not a picture\n", text.c_str());
    return kExitNoPicture;
  }

 private:
  static int Fail(int status, const FormulaNode& node, const std::string& message) {
    fprintf(stderr, "tbxhost: column %d: %s\n", node.column, message.c_str());
    return status;
  }

  // CheckCall, then Execute, as the report generator calls a function.
  int Call(const HostFunction& f, const FormulaNode& node, VARIANT* args, const std::string& drawing, std::string* text) {
    const LONG count = LONG(node.args.size());
    Slot error;
    LONG resultType = 0, resultSubtype = 0;
    HRESULT hr = f.object->CheckCall(&error, &resultType, &resultSubtype, 0, count, args[0], args[1], args[2], args[3]);
    if (FAILED(hr))
      return Fail(kExitModule, node, f.name + " refused the call (" + Status(hr) + "): " + error.Text());
    VARIANT result;
    VariantInit(&result);
    hr = f.object->Execute(&result, &resultType, &resultSubtype, 0, count, args[0], args[1], args[2], args[3]);
    if (FAILED(hr) || result.vt != VT_BSTR) {
      VariantClear(&result);
      return Fail(kExitModule, node, f.name + " failed (" + Status(hr) + ")");
    }
    *text = AnsiOf(result.bstrVal, result.bstrVal ? SysStringLen(result.bstrVal) : 0);
    VariantClear(&result);
    // A new handle text carries one reference; the argument passed through carries none.
    unsigned long type = 0;
    ITbAutoReleaseHandle* object = nullptr;
    if (*text != drawing && ReadHandle(*text, &type, &object) && handleTexts.insert(*text).second)
      handles.push_back(object);
    return 0;
  }

  HMODULE module = nullptr;
  CanUnloadNowFunction canUnloadNow = nullptr;
  IClassFactory* factory = nullptr;
  ITbXBase* extension = nullptr;
  ITbXENUMFct* enumerator = nullptr;
  std::vector<HostFunction> functions;
  std::vector<ITbAutoReleaseHandle*> handles;
  std::set<std::string> handleTexts;
};

bool EndsWith(const std::string& text, const char* end) {
  const std::string tail = end;
  return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

// The drawing file at the bottom of the chain of first arguments, or "".
std::string InnermostDrawing(const FormulaNode& node) {
  const FormulaNode* at = &node;
  while (at->kind == FormulaNode::kCall && !at->args.empty()) at = &at->args[0];
  return at->kind == FormulaNode::kString ? at->text : std::string();
}

int Eval(const std::string& formula, const std::string& output, const std::string& modulePath, LONG language) {
  const bool png = EndsWith(output, ".png");
  if (!png && !EndsWith(output, ".bmp")) {
    fprintf(stderr, "tbxhost: the output '%s' must end in .bmp or .png\n", output.c_str());
    return kExitUsage;
  }
  FormulaNode root;
  FormulaError error;
  if (!ParseFormula(formula, &root, &error)) {
    fprintf(stderr, "tbxhost: syntax error at column %d: %s\n", error.column, error.message.c_str());
    return kExitSyntax;
  }

  EvalSession session;
  if (!session.Open(modulePath, language)) return kExitModule;
  if (int status = session.Check(root, tbx::TypeDrawing)) return status;
  std::string text;
  if (int status = session.Evaluate(root, &text)) return status;
  std::vector<uint8_t> dib;
  if (int status = session.Picture(text, &dib)) return status;

  // A file that was there before is not removed when it cannot be written.
  FILE* before = fopen(output.c_str(), "rb");
  const bool existed = before != nullptr;
  if (before) fclose(before);
  std::string message;
  const bool written = png ? WritePngFile(output, dib.data(), dib.size(), FileHasAlpha(InnermostDrawing(root)), &message)
                           : WriteBmpFile(output, dib.data(), dib.size(), &message);
  if (!written) {
    if (!existed) remove(output.c_str());
    fprintf(stderr, "tbxhost: %s\n", message.c_str());
    return kExitOutput;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") return Help();
  std::string modulePath = DefaultModulePath();
  LONG language = tbx::LanguageFromSettings;
  std::string formula, output;
  bool haveFormula = false;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      modulePath = argv[++i];
    } else if (command != "info" && strcmp(argv[i], "--lang") == 0 && i + 1 < argc) {
      if (!ParseLanguage(argv[++i], &language)) {
        fprintf(stderr, "tbxhost: --lang wants a number, not '%s'\n", argv[i]);
        return 2;
      }
    } else if (command == "eval" && strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (command == "eval" && !haveFormula && argv[i][0] != '-') {
      formula = argv[i];
      haveFormula = true;
    } else {
      return Usage();
    }
  }
  if (command == "info") return Info(modulePath);
  if (command == "list") return List(modulePath, language);
  if (command == "eval") {
    if (!haveFormula || output.empty()) {
      fprintf(stderr, "tbxhost: eval needs a formula and -o OUT (see tbxhost --help)\n");
      return kExitUsage;
    }
    return Eval(formula, output, modulePath, language);
  }
  return Usage();
}

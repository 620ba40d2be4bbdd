/*
 * Runs parsed formulas against a loaded extension module and turns what comes back into pictures.
 * Open loads the module and gathers its function objects; Check then walks a formula without
 * calling the module, and Evaluate, which relies on that check, runs the calls from the innermost
 * outward. Call hands each new result to Receive, which enters it in the received map and adds its
 * block to heldBytes; the limit checks read that sum, and Release takes it back. Picture uses the
 * same map to tell a result handle from a file name. EndEvaluation empties this state between
 * formulas, and the destructor lets go of everything before it unloads the module.
 */
#include "host/session.h"

#include <stdio.h>
#include <stdlib.h>

#include <math.h>

#include <new>

#include "host/dib_decode.h"
#include "host/files.h"
#include "host/host_os.h"
#include "host/module_check.h"
#include "host/picture_header.h"
#include "host/messages.h"
#include "host/utf.h"
#include "include/dib/header_view.h"
#include "include/tbx/client.h"
#include "maker/qxDW10/qxDW10.h"

namespace {

// What the formulas hand the module and what it hands back: the ANSI code page on both
// ends, as the module converts its platform strings.
std::basic_string<WCHAR> WideOf(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::basic_string<WCHAR>();
  // The first call only measures. As the length is given explicitly, no terminating null is
  // counted and the string gets exactly the units it needs; a failed conversion gives an empty
  // string.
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

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Open uses this to accept a function name in both spellings: "BMP.Rotate" becomes "BMPRotate".
std::string WithoutDots(const std::string& text) {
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
    case FormulaNode::kPlaceholder: return "the placeholder";
    default: return "a call";
  }
}

// A handle text "<0x...:0x...>": its type and object, or false. Only for texts that the
// module returned as results: nothing else is ever taken for an object.
bool ReadHandle(const std::string& text, unsigned long* type, ITbAutoReleaseHandle** object) {
  // With "<0x1:0x7f00>" the type is 1 and the address 0x7f00. The address becomes a pointer
  // unchecked, so the caller must pass only text that the module has just returned.
  if (text.empty() || text[0] != '<') return false;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  *type = strtoul(text.c_str() + 1, &end, 0);
  // The number must end exactly at the colon, so a file name such as "<1a:b>" is refused here.
  if (end != text.c_str() + colon) return false;
  unsigned long long address = strtoull(text.c_str() + colon + 1, &end, 0);
  // After the address only ">" and the end of the text may follow; a null address is refused as
  // well.
  if (*end != '>' || end[1] != '\0' || address == 0) return false;
  *object = reinterpret_cast<ITbAutoReleaseHandle*>(static_cast<UINT_PTR>(address));
  return true;
}

// Bytes of a packed DIB: header block and pixel array, within the block's size.
bool PackedDibSize(const uint8_t* dib, size_t available, size_t* size) {
  // GlobalSize may report more than the DIB needs, so the size is worked out from the header and
  // the block serves only as its upper bound.
  size_t headerBlock = 0;
  if (!PackedDibHeaderBlockSize(dib, available, &headerBlock)) return false;
  uint64_t pixels;
  const dibview::HeaderView header(dibview::ByteReader(dib, available));
  if (header.IsCore()) {
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes a row.
    pixels = uint64_t((uint32_t(header.Width()) * header.BitCount() + 31) / 32 * 4) * header.Planes() *
             uint32_t(header.Height());
  } else {
    int64_t width = header.Width(), height = header.Height();
    // A negative height marks a DIB stored from the top row down; the number of rows is its
    // absolute value.
    if (height < 0) height = -height;
    // A size stated in the header comes first, because the length of compressed pixels cannot be
    // derived from width and height. Uncompressed DIBs may leave the field at 0, and then the rows
    // are counted.
    pixels = header.ImageSizeField() != 0
                 ? header.ImageSizeField()
                 : uint64_t((width * int64_t(header.BitCount()) + 31) / 32 * 4) * header.Planes() * uint64_t(height);
  }
  if (headerBlock + pixels > available) return false;
  *size = size_t(headerBlock + pixels);
  return true;
}

// Width and rows a DIB's header states (12-byte or larger headers), or false.
bool DibDimensions(const uint8_t* dib, size_t size, uint64_t* width, uint64_t* height) {
  const dibview::HeaderView header(dibview::ByteReader(dib, size));
  if (size < 12) return false;
  // The first 16 bytes of the larger headers hold their size, width, height, planes and bit count,
  // so a shorter one cannot state what is read from it.
  if (!header.IsCore() && (header.Size() < 16 || size < 16)) return false;
  const int64_t w = header.Width(), h = header.Height();
  *width = w < 0 ? 0 : uint64_t(w);
  *height = uint64_t(h < 0 ? -h : h);
  return true;
}

std::string Megapixels(uint64_t pixels) {
  char text[32];
  // Small counts are written out, since 2500 pixels would round to "0.0 megapixels". From 100000
  // on the text has at least "0.1"; only a count of 0 still shows as "0.0 megapixels".
  if (pixels >= 100000 || pixels == 0) snprintf(text, sizeof text, "%.1f megapixels", double(pixels) / 1e6);
  else snprintf(text, sizeof text, "%llu pixels", static_cast<unsigned long long>(pixels));
  return text;
}

std::string Bytes(uint64_t bytes) {
  char text[32];
  // 1536 bytes read "1.5 KiB"; the default memory limit of 2^30 bytes reads "1.0 GiB".
  if (bytes < (uint64_t(1) << 20)) snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024.0);
  else if (bytes < (uint64_t(1) << 30)) snprintf(text, sizeof text, "%.1f MiB", double(bytes) / 1048576.0);
  else snprintf(text, sizeof text, "%.1f GiB", double(bytes) / 1073741824.0);
  return text;
}

std::string SizeText(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels (" + Megapixels(width * height) + ")";
}

// The text a drawing file is passed as: a name that begins with "<" as "./<...", so that
// the module never takes it for a handle text.
std::string DrawingReference(const std::string& file) { return !file.empty() && file[0] == '<' ? "./" + file : file; }

// Whether the text reaches the drawing library as it is: the module hands file names on
// in the ANSI code page, so they must come back from it byte for byte.
bool SurvivesAnsiCodePage(const std::string& text) {
  // A byte sequence that is invalid in the code page, or a character it lacks, comes back as
  // something else or not at all, and so the comparison fails.
  const std::basic_string<WCHAR> wide = WideOf(text);
  return AnsiOf(wide.data(), wide.size()) == text;
}

// The entries of a value list "\"a\"\t\"b\"", without their quotation marks.
std::vector<std::string> Values(const std::string& list) {
  std::vector<std::string> values;
  // No list gives no entries, which CheckValue takes to mean that there is nothing to compare
  // with.
  if (list.empty()) return values;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find('\t', start);
    std::string value = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Quotation marks go only as a pair; the size test keeps a lone mark from counting as both the
    // first and the last.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values.push_back(value);
    if (end == std::string::npos) return values;
    start = end + 1;
  }
}

// The arguments of one call, cleared however the call ends.
struct Arguments {
  // CheckCall and Execute take four arguments whatever the count, so the unused ones must be valid
  // empty variants. VariantClear also frees the strings that Evaluate puts in here.
  VARIANT values[4];
  Arguments() {
    for (VARIANT& v : values) VariantInit(&v);
  }
  ~Arguments() {
    for (VARIANT& v : values) VariantClear(&v);
  }
};

}  // namespace

std::string Status(HRESULT hr) {
  char text[16];
  // The cast to DWORD keeps a failure code at eight digits where long has 64 bits; without it the
  // sign would be extended and the text would outgrow the buffer.
  snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(DWORD(hr)));
  return text;
}

// SysStringLen gives the length, so a null inside the string does not cut it short. A slot the
// module left null reads as empty text.
std::string Slot::Text() const { return value ? Utf8(value, SysStringLen(value)) : std::string(); }

HMODULE LoadModule(const std::string& path) {
  const std::string problem = ModuleLoadProblem(path);
  if (!problem.empty()) {
    Report("cannot load module '" + path + "': " + problem);
    return nullptr;
  }
  HMODULE module = tbx::client::Load(path.c_str());
  if (module) return module;
  // Read at once, because the file queries below may overwrite the thread's last error.
  const unsigned long error = GetLastError();
  const std::string tried = AbsolutePath(path);
  const FileKind kind = KindOf(path);
  std::string why;
  if (kind == FileKind::kMissing)
    why = "there is no file '" + tried + "' (give the module's path with --module PATH)";
  else if (kind != FileKind::kRegular)
    why = "'" + tried + "' is " + KindWord(kind);
  else
    why = "'" + tried + "' is there, but it is no module for this platform, or a library it needs (qxUT10, qxDW10) is missing beside it";
  Report("cannot load module '" + path + "' (error " + std::to_string(error) + "): " + why);
  return nullptr;
}

// Unlocks the block before closing the job it may have come from. The fields are cleared, so a
// second call, such as the destructor's, does nothing. Width and height keep their old values;
// test data before using them.
void HeldPicture::Release() {
  if (block) GlobalUnlock(block);
  if (job) DwgJobClose(job);
  block = nullptr;
  job = nullptr;
  data = nullptr;
  size = 0;
}

// The order matters: the code behind every Release call lives in the module, so handles, function
// objects, enumerator, extension and factory all go before FreeLibrary. The null tests let this
// run after an Open that failed halfway.
EvalSession::~EvalSession() {
  EndEvaluation();
  for (HostFunction& f : functions) f.object->Release();
  if (enumerator) enumerator->Release();
  if (extension) extension->Release();
  if (factory) factory->Release();
  if (module) {
    if (canUnloadNow && canUnloadNow() != S_OK)
      Report("warning: the module still counts live objects after everything was released");
    FreeLibrary(module);
  }
}

// Each step needs the one before it: the class object gives the factory, the factory the
// extension, the extension the enumerator. On failure whatever was obtained stays in the members,
// and the destructor releases it.
bool EvalSession::Open(const std::string& modulePath, LONG language) {
  module = LoadModule(modulePath);
  if (!module) return false;
  auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
  canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  if (!getClassObject || !canUnloadNow) {
    Report("'" + modulePath + "' is not an extension module (DllGetClassObject or DllCanUnloadNow missing)");
    return false;
  }
  HRESULT hr = tbx::client::BindFactory(getClassObject, &factory);
  if (SUCCEEDED(hr)) hr = tbx::client::CreateExtension(factory, &extension);
  if (SUCCEEDED(hr)) hr = tbx::client::OpenEnumerator(extension, &enumerator);
  if (FAILED(hr)) {
    Report("the module hands out no functions (" + Status(hr) + ")");
    return false;
  }
  for (;;) {
    ITbXFunction* object = nullptr;
    ULONG fetched = 0;
    // Objects are fetched one at a time; a call that succeeds but fetches none marks the end of
    // the list.
    if (FAILED(enumerator->Next(1, &object, &fetched)) || fetched == 0) break;
    functions.emplace_back();
    // The reference is good for this pass only, as the next emplace_back may move the vector's
    // elements.
    HostFunction& f = functions.back();
    f.object = object;
    // Names come from the English texts; the calls then run in the chosen language.
    object->SetOption(tbx::OptionLanguage, 1);
    Slot name, syntax;
    object->GetName(&name);
    object->GetSyntax(&syntax);
    // Comes after the names are read and before the parameters are asked for, so the value lists
    // that CheckValue compares with are requested in the language the calls run in.
    object->SetOption(tbx::OptionLanguage, language);
    object->GetParameterCount(&f.minimum, &f.maximum);
    object->GetTypes(&f.types[0], &f.types[1], &f.types[2], &f.types[3], &f.types[4]);
    // The bound of 4 protects f.values, whatever maximum the module reports.
    for (LONG index = 0; index < f.maximum && index < 4; ++index) {
      Slot help, values;
      if (SUCCEEDED(object->GetParameterInfo(index, &help, &values))) f.values[index] = Values(values.Text());
    }
    f.name = name.Text();
    f.rotates = Lower(WithoutDots(f.name)) == "bmprotate";
    std::string line = syntax.Text();
    // The syntax text up to its first "=" or "(" serves as a second name; without either character
    // the whole text is taken.
    std::string syntaxName = line.substr(0, line.find_first_of("=("));
    for (const std::string& key : {f.name, syntaxName}) {
      if (key.empty()) continue;
      // Each name is stored with and without its dots, so "BMP.Rotate" is found as "bmp.rotate"
      // and as "bmprotate". Repeated keys do no harm, since Find stops at the first match.
      f.keys.push_back(Lower(key));
      f.keys.push_back(Lower(WithoutDots(key)));
    }
  }
  if (functions.empty()) {
    Report("the module offers no functions");
    return false;
  }
  return true;
}

// Only case is folded here, because the spellings without dots are already among the keys. The
// pointer stays valid after Open, which alone changes the vector. If two functions share a key,
// the one listed first by the module wins.
const HostFunction* EvalSession::Find(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const HostFunction& f : functions)
    for (const std::string& key : f.keys)
      if (key == wanted) return &f;
  return nullptr;
}

// Builds "SUBJECT: column 7: message" and passes on what Report returns, so a caller can report
// and leave in one statement. A node without a column gets no place.
int EvalSession::Fail(int status, const FormulaNode& node, const std::string& message) const {
  const std::string place = node.column > 0 ? "column " + std::to_string(node.column) + ": " : std::string();
  return Report(status, Subject() + place + message);
}

int EvalSession::CheckDrawingFile(const FormulaNode& node) {
  std::string message;
  if (!CheckInputFile(node.text, &message)) return Fail(kExitInput, node, message);
  if (!SurvivesAnsiCodePage(node.text))
    return Fail(kExitInput, node,
                "the file name '" + node.text + "' cannot reach the drawing library: the module passes file names on in "
                "the ANSI code page (" + std::to_string(GetACP()) + "), which does not give these bytes back; rename the "
                "file, or run in a code page that holds the name (LC_ALL, or WIN32SHIM_ACP on Linux)");
  // Both spellings are kept because a function that hands its drawing back returns the "./<..."
  // form, and Picture must still recognise it as an input of the formula.
  inputs.insert(node.text);
  inputs.insert(DrawingReference(node.text));
  PictureSize size;
  if (!ReadPictureSize(node.text, &size)) {
    if (!size.signature) return 0;  // the drawing library decides
    return Fail(kExitNoPicture, node, "the input '" + node.text + "' begins as a PNG, JPEG or GIF file does, but states no "
                                          "picture size where its format keeps it");
  }
  const uint64_t pixels = size.width * size.height;
  if (limits.maxPixels && pixels > limits.maxPixels)
    return Fail(kExitLimit, node, "the input '" + node.text + "' is " + SizeText(size.width, size.height) +
                                      ", more than --max-pixels allows (" + Megapixels(limits.maxPixels) + ")");
  // Counts 4 bytes a pixel: a 10000 x 10000 input just meets the default pixel limit and counts as
  // 400000000 bytes, or 381.5 MiB.
  if (limits.maxMemory && pixels * 4 > limits.maxMemory)
    return Fail(kExitLimit, node, "the input '" + node.text + "' takes up to " + Bytes(pixels * 4) +
                                      " decoded, more than --max-memory allows (" + Bytes(limits.maxMemory) + ")");
  // This can refuse what the previous test lets through: with a limit of 512 MiB, a GIF of
  // 60000000 pixels decodes to 240000000 bytes but needs 540000000 while it is decoded.
  if (limits.maxMemory && size.decodingBytes > limits.maxMemory)
    return Fail(kExitLimit, node, "the input '" + node.text + "' takes up to " + Bytes(size.decodingBytes) +
                                      " while it is decoded, more than --max-memory allows (" + Bytes(limits.maxMemory) + ")");
  return 0;
}

// A rotation's result is as large as the bounding box of the turned picture: checked
// against the limits before the module makes it.
int EvalSession::CheckTurnedSize(const HostFunction& f, const FormulaNode& node, const std::string& drawing) {
  // Whenever the size cannot be foretold this returns 0 and lets the call go ahead; Receive still
  // measures the actual result.
  if (!f.rotates || node.args.size() < 2 || node.args[1].kind != FormulaNode::kNumber) return 0;
  uint64_t width = 0, height = 0, bits = 32, decoded = 0;
  // The drawing is either a handle text from an earlier call, whose DIB header is read in place,
  // or a file name, whose header is read from disk.
  auto it = received.find(drawing);
  if (it != received.end()) {
    HGLOBAL block = it->second.object->GetType() == tbx::HandleTypePackedDib
                        ? static_cast<HGLOBAL>(it->second.object->GetHandle())
                        : nullptr;
    const uint8_t* dib = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
    if (!dib) return 0;
    const bool known = DibDimensions(dib, GlobalSize(block), &width, &height);
    const dibview::HeaderView header(dibview::ByteReader(dib, GlobalSize(block)));
    bits = header.BitCount();
    GlobalUnlock(block);
    if (!known) return 0;
  } else {
    PictureSize size;
    if (!ReadPictureSize(drawing, &size)) return 0;
    width = size.width;
    height = size.height;
    bits = size.bitsPerPixel;
    // Added only for a file. The block of an earlier result is already part of heldBytes and would
    // be counted twice.
    decoded = width * height * 4;  // the drawing library's picture of the file, during the call
  }
  // The module's frame: the four corners turned in single precision, truncated toward
  // zero, their bounding box.
  const double degrees = node.args[1].number;
  // Written as a negated comparison so that NaN is caught too; the bound keeps the conversion to
  // float below within range.
  if (!(fabs(degrees) <= 3.4e38)) return 0;  // no angle the module takes
  const double theta = double(float(degrees)) * 0.017453292519944444;
  const float c = float(cos(theta)), sn = float(sin(theta));
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner number selects the right edge and bit 1 the far row, giving (0,0),
    // (w,0), (0,h) and (w,h).
    const float x = corner & 1 ? float(width) : 0.0f, y = corner & 2 ? float(height) : 0.0f;
    // A 100 x 100 picture turned by 45 degrees has corners at (0,0), (70,70), (-70,70) and
    // (0,141), so its frame is 140 x 141. Rounding instead of truncating, or summing in double
    // precision, could give a frame other than the module's.
    const double turnedX = trunc(double(c * x + -sn * y)), turnedY = trunc(double(sn * x + c * y));
    minX = corner == 0 || turnedX < minX ? turnedX : minX;
    maxX = corner == 0 || turnedX > maxX ? turnedX : maxX;
    minY = corner == 0 || turnedY < minY ? turnedY : minY;
    maxY = corner == 0 || turnedY > maxY ? turnedY : maxY;
  }
  const uint64_t w = uint64_t(maxX - minX), h = uint64_t(maxY - minY);
  // A header may state 0 bits per pixel; left at 0, the rows would count as nothing.
  if (bits == 0) bits = 32;
  // Header, colour table up to 8 bits or 12 bytes above that, then padded rows. A 50 x 100 result
  // at 24 bits has rows of 152 bytes and takes 40 + 12 + 15200 = 15252 bytes.
  const uint64_t bytes = 40 + (bits <= 8 ? uint64_t(4) << bits : 12) + (w * bits + 31) / 32 * 4 * h;
  if (limits.maxPixels && w * h > limits.maxPixels)
    return Fail(kExitLimit, node, "the result of " + f.name + " would be " + SizeText(w, h) +
                                      ", more than --max-pixels allows (" + Megapixels(limits.maxPixels) + ")");
  if (limits.maxMemory && heldBytes + decoded + bytes > limits.maxMemory)
    return Fail(kExitLimit, node, "the pictures held with the result of " + f.name + " would take " +
                                      Bytes(heldBytes + decoded + bytes) + ", more than --max-memory allows (" +
                                      Bytes(limits.maxMemory) + ")");
  return 0;
}

// A text the module looks up in a list of values (a filter, a shape) that is none of them.
void EvalSession::CheckValue(const HostFunction& f, const FormulaNode& arg, size_t index) {
  // A mismatch is no error: the note joins the pass-through messages and the evaluation goes on.
  // Case is ignored for ASCII letters.
  const std::vector<std::string>& values = f.values[index];
  if (values.empty()) return;
  for (const std::string& value : values)
    if (Lower(value) == Lower(arg.text)) return;
  std::string shown;
  for (const std::string& value : values) shown += (shown.empty() ? "\"" : ", \"") + value + "\"";
  passThroughs.push_back(Subject() + "column " + std::to_string(arg.column) + ": \"" + arg.text +
                         "\" is not among the values of argument " + std::to_string(index + 1) + " of " + f.name + " (" +
                         shown + "); the module's trace says what it did instead");
}

// Recurses through the calls and stops at the first error, so only one error line appears. A
// function's result type is compared with what its surroundings want before its arguments are
// looked at.
int EvalSession::Check(const FormulaNode& node, LONG wanted) {
  if (node.kind != FormulaNode::kCall) {
    const bool text = node.kind == FormulaNode::kString || node.kind == FormulaNode::kPlaceholder;
    const bool fits = (wanted == tbx::TypeNumber && node.kind == FormulaNode::kNumber) ||
                      ((wanted == tbx::TypeString || wanted == tbx::TypeDrawing) && text);
    if (!fits) return Fail(kExitArgumentType, node, std::string("expected ") + TypeWord(wanted) + ", found " + NodeWord(node));
    if (wanted == tbx::TypeDrawing && node.kind == FormulaNode::kString) return CheckDrawingFile(node);
    return 0;
  }
  const HostFunction* f = Find(node.text);
  if (!f) return Fail(kExitUnknownFunction, node, "unknown function '" + node.text + "'");
  if (f->types[0] != wanted)
    return Fail(kExitArgumentType, node,
                "expected " + std::string(TypeWord(wanted)) + ", but " + f->name + " gives " + TypeWord(f->types[0]));
  const LONG count = LONG(node.args.size());
  // The fixed limit of 4 holds even if the module reports a larger maximum: f->types and the
  // variants in Evaluate have no room for more.
  if (count < f->minimum || count > f->maximum || count > 4) {
    std::string range = f->minimum == f->maximum ? std::to_string(f->minimum)
                                                 : std::to_string(f->minimum) + " to " + std::to_string(f->maximum);
    return Fail(kExitArgumentCount, node,
                f->name + " takes " + range + " argument" + (f->maximum == 1 ? "" : "s") + ", not " + std::to_string(count));
  }
  for (LONG i = 0; i < count; ++i) {
    const FormulaNode& arg = node.args[size_t(i)];
    const LONG type = f->types[i + 1];
    const bool text = arg.kind == FormulaNode::kString || arg.kind == FormulaNode::kPlaceholder;
    // Only a drawing parameter accepts a nested call; numbers and strings must be written out.
    // CheckTurnedSize can therefore read the angle straight from the formula.
    const bool fits = (type == tbx::TypeNumber && arg.kind == FormulaNode::kNumber) ||
                      (type == tbx::TypeString && text) || (type == tbx::TypeDrawing && arg.kind != FormulaNode::kNumber);
    if (!fits)
      return Fail(kExitArgumentType, arg,
                  "argument " + std::to_string(i + 1) + " of " + f->name + " must be " + TypeWord(type) + ", not " +
                      NodeWord(arg));
    // The type of a plain argument is settled above, where the message can name its position, so
    // for a string given as a drawing this call adds the file check, and for a nested call the
    // whole descent.
    if (int status = Check(arg, type)) return status;
  }
  return 0;
}

// Needs a formula that Check has passed: the function lookup is not tested again, and the argument
// count is trusted to fit the four variants. A node that is no call yields its own text unchanged.
int EvalSession::Evaluate(const FormulaNode& node, std::string* text) {
  if (node.kind != FormulaNode::kCall) {
    *text = node.text;
    return 0;
  }
  const HostFunction* f = Find(node.text);
  std::string drawing;
  // Released once the outer call has returned, except for a text which that call handed back as
  // its own result. After a failure all of them go. Release ignores a text that is a file name.
  std::vector<std::string> nested;  // results of the calls among the arguments
  int status = 0;
  {
    Arguments args;
    for (size_t i = 0; i < node.args.size() && status == 0; ++i) {
      const FormulaNode& arg = node.args[i];
      if (arg.kind == FormulaNode::kNumber) {
        args.values[i].vt = VT_R8;
        args.values[i].dblVal = arg.number;
        continue;
      }
      std::string value;
      if (arg.kind == FormulaNode::kCall) {
        status = Evaluate(arg, &value);
        if (status == 0) nested.push_back(value);
      } else if (f->types[i + 1] == tbx::TypeDrawing) {
        value = DrawingReference(arg.text);
      } else {
        value = arg.text;
        CheckValue(*f, arg, i);
      }
      // The first argument is remembered as the drawing; Call compares the result with it to
      // notice a picture handed back. It stays empty when the first argument is a number.
      if (i == 0) drawing = value;
      args.values[i].vt = VT_BSTR;
      args.values[i].bstrVal = SysAllocString(WideOf(value).c_str());
      // The status is tested first so that an error already reported by a nested call is not
      // followed by a second line.
      if (!args.values[i].bstrVal && status == 0) status = Fail(kExitOutOfMemory, arg, "out of memory for the argument");
    }
    // Comes before the call, so that an oversized rotation is refused without the module
    // allocating it.
    if (status == 0) status = CheckTurnedSize(*f, node, drawing);
    if (status == 0) status = Call(*f, node, args.values, drawing, text);
  }
  // The call is done with its arguments; a nested result lives on only as this result.
  for (const std::string& value : nested)
    if (status != 0 || value != *text) Release(value);
  return status;
}

// CheckCall, then Execute, as the report generator calls a function.
int EvalSession::Call(const HostFunction& f, const FormulaNode& node, VARIANT* args, const std::string& drawing,
                      std::string* text) {
  const LONG count = LONG(node.args.size());
  Slot error;
  LONG resultType = 0, resultSubtype = 0;
  HRESULT hr = f.object->CheckCall(&error, &resultType, &resultSubtype, 0, count, args[0], args[1], args[2], args[3]);
  if (hr == E_OUTOFMEMORY) return Fail(kExitOutOfMemory, node, f.name + " ran out of memory checking the call");
  if (FAILED(hr)) return Fail(kExitModule, node, f.name + " refused the call (" + Status(hr) + "): " + error.Text());
  VARIANT result;
  VariantInit(&result);
  hr = f.object->Execute(&result, &resultType, &resultSubtype, 0, count, args[0], args[1], args[2], args[3]);
  if (FAILED(hr) || result.vt != VT_BSTR) {
    // A result of another type may own memory, so it is cleared on this path too.
    VariantClear(&result);
    if (hr == E_OUTOFMEMORY) return Fail(kExitOutOfMemory, node, f.name + " ran out of memory");
    return Fail(kExitModule, node, f.name + " failed (" + Status(hr) + ")");
  }
  *text = AnsiOf(result.bstrVal, result.bstrVal ? SysStringLen(result.bstrVal) : 0);
  VariantClear(&result);
  // The texts can be compared byte for byte, because CheckDrawingFile admits only names that
  // survive the trip through the code page. Such a result brings no new reference, so it does not
  // go to Receive.
  if (f.types[1] == tbx::TypeDrawing && *text == drawing) {
    passedBy += (passedBy.empty() ? "" : ", ") + f.name;
    passThroughs.push_back(Subject() + "column " + std::to_string(node.column) + ": " + f.name +
                           " handed its drawing back: the picture was not processed" +
                           " (the module's trace says why; watch it with logscope)");
    return 0;
  }
  return Receive(f, node, *text);
}

// A new handle text carries one reference, which the session now holds; the argument
// passed through carries none.
int EvalSession::Receive(const HostFunction& f, const FormulaNode& node, const std::string& text) {
  unsigned long type = 0;
  ITbAutoReleaseHandle* object = nullptr;
  // Any other text, such as a file name, is no handle and leaves nothing to hold. A handle already
  // in the map is not entered again, so its block counts once and it is released once.
  if (!ReadHandle(text, &type, &object) || received.count(text)) return 0;
  Received entry = {object, 0};
  uint64_t width = 0, height = 0;
  // Only packed DIBs are measured; a handle of another type is held with 0 bytes and passes the
  // pixel limit.
  HGLOBAL block = type == unsigned(tbx::HandleTypePackedDib) ? static_cast<HGLOBAL>(object->GetHandle()) : nullptr;
  const uint8_t* dib = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
  if (dib) {
    entry.bytes = GlobalSize(block);
    if (!DibDimensions(dib, entry.bytes, &width, &height)) width = height = 0;
    GlobalUnlock(block);
  }
  // Entered before the limits are tested, so that a result refused below is still released by
  // EndEvaluation.
  received[text] = entry;
  heldBytes += entry.bytes;
  if (limits.maxPixels && width * height > limits.maxPixels)
    return Fail(kExitLimit, node, "the result of " + f.name + " is " + SizeText(width, height) +
                                      ", more than --max-pixels allows (" + Megapixels(limits.maxPixels) + ")");
  if (limits.maxMemory && heldBytes > limits.maxMemory)
    return Fail(kExitLimit, node, "the pictures held after " + f.name + " take " + Bytes(heldBytes) +
                                      ", more than --max-memory allows (" + Bytes(limits.maxMemory) + ")");
  return 0;
}

void EvalSession::Release(const std::string& text) {
  auto it = received.find(text);
  if (it == received.end()) return;
  heldBytes -= it->second.bytes;
  // The object is copied out because erase destroys the entry. The text may be the entry's own
  // key, as EndEvaluation passes it, so it must not be used after the erase either.
  ITbAutoReleaseHandle* object = it->second.object;
  received.erase(it);
  object->Release();
}

// Also drops the pass-through messages, so they must be read before this. A HeldPicture taken from
// a result should be released first, as its locked block comes from the handle object.
void EvalSession::EndEvaluation() {
  while (!received.empty()) Release(received.begin()->first);
  heldBytes = 0;
  inputs.clear();
  passThroughs.clear();
  passedBy.clear();
}

int EvalSession::Picture(const std::string& text, HeldPicture* picture) {
  // Lets a HeldPicture be used again: the block and job of the previous picture go first.
  picture->Release();
  auto it = received.find(text);
  if (it != received.end()) {
    if (it->second.object->GetType() == tbx::HandleTypePackedDib) {
      picture->block = static_cast<HGLOBAL>(it->second.object->GetHandle());
      picture->data = picture->block ? static_cast<const uint8_t*>(GlobalLock(picture->block)) : nullptr;
    }
  } else {
    // A text that no call of this evaluation returned is a file name, whatever it looks like.
    picture->job = DwgJobOpen();
    // Unlike the other failures this one throws instead of returning an exit code.
    if (!picture->job) throw std::bad_alloc();
    if (DwgSetExtA(picture->job, text.c_str(), 0x18)) {
      picture->block = DwgGetHandleToDIB(picture->job);
      picture->data = picture->block ? static_cast<const uint8_t*>(GlobalLock(picture->block)) : nullptr;
    }
  }
  // The size is cut down to the DIB itself, and the dimensions are then read within it. On success
  // the block stays locked, and a file's job stays open, until the HeldPicture is released.
  if (picture->data && PackedDibSize(picture->data, GlobalSize(picture->block), &picture->size) &&
      DibDimensions(picture->data, picture->size, &picture->width, &picture->height))
    return 0;
  picture->Release();
  // Separates a file named in the formula from a text the module returned that is neither such a
  // file nor a usable picture; only the former can be blamed on the input and on the functions
  // that passed it through.
  if (it == received.end() && inputs.count(text)) {
    std::string message = "the input '" + text + "' is not a picture that can be decoded (BMP, PNG, JPEG, GIF or TGA)";
    if (!passedBy.empty()) message += "; " + passedBy + " handed it back unprocessed";
    return Report(kExitNoPicture, Subject() + message);
  }
  return Report(kExitNoPicture, Subject() + "the result '" + text + "' is not a picture");
}

// A held result is already in heldBytes, so only a file's DIB, recognised by its open job, is
// added along with the copy.
int EvalSession::CheckConversion(const HeldPicture& picture, PictureFormat format) {
  // The result's block (held, or a file's decoded by the drawing library) and its copy.
  const uint64_t bytes =
      heldBytes + (picture.job ? picture.size : 0) + ConversionBytes(format, picture.width, picture.height);
  if (!limits.maxMemory || bytes <= limits.maxMemory) return 0;
  return Report(kExitLimit, Subject() + "writing the result as " + ExtensionOf(format) + " takes " + Bytes(bytes) +
                                ", more than --max-memory allows (" + Bytes(limits.maxMemory) + ")");
}

bool FileHasAlpha(const std::string& path) {
  HANDLE job = DwgJobOpen();
  if (!job) return false;
  bool alpha = false;
  HGLOBAL block = DwgSetExtA(job, path.c_str(), 0x18) ? DwgGetHandleToDIB(job) : nullptr;
  const uint8_t* dib = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
  // Bytes 14 and 15 hold the bit count, low byte first, in headers of 40 bytes or more; below 32
  // bits the answer is false.
  if (dib && GlobalSize(block) >= 40 && (dib[14] | dib[15] << 8) == 32) {
    FILE* file = fopen(path.c_str(), "rb");
    char magic[2] = {0, 0};
    if (file) {
      if (fread(magic, 1, 2, file) != 2) magic[0] = 0;
      fclose(file);
    }
    const uint32_t size = dib[0] | dib[1] << 8 | dib[2] << 16 | uint32_t(dib[3]) << 24;
    // For a file that does not begin with "BM", 32 decoded bits are enough. A BMP may leave its
    // fourth byte unused, so it also needs a header long enough to hold the alpha mask at offset
    // 52, and a mask that is not zero.
    alpha = (magic[0] != 'B' || magic[1] != 'M') ||
            (size >= 108 && GlobalSize(block) >= 108 && (dib[52] | dib[53] | dib[54] | dib[55]) != 0);
  }
  if (dib) GlobalUnlock(block);
  DwgJobClose(job);
  return alpha;
}

// Follows the first arguments down without evaluating anything: an outer call around an inner call
// on "a.bmp" gives "a.bmp". A chain that ends in a number, the placeholder or a call without
// arguments gives empty text.
std::string InnermostDrawing(const FormulaNode& node) {
  const FormulaNode* at = &node;
  while (at->kind == FormulaNode::kCall && !at->args.empty()) at = &at->args[0];
  return at->kind == FormulaNode::kString ? at->text : std::string();
}

// tbxhost's side of the host interface: loading the module, its function objects, and
// evaluating formulas as the report generator does. Only texts that the module returned
// during the current evaluation are taken for picture handles; every other text is a
// file name.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/formula.h"
#include "host/picture_files.h"
#include "include/tbx/abi.h"
#include "include/tbx/client.h"
#include "platform/win32.h"

// Exit codes, as tbxhost --help documents them.
enum Exit {
  kExitDone = 0,
  kExitModule = 1,
  kExitUsage = 2,
  kExitSyntax = 3,
  kExitUnknownFunction = 4,
  kExitArgumentCount = 5,
  kExitArgumentType = 6,
  kExitInput = 7,
  kExitOutput = 8,
  kExitNoPicture = 9,
  kExitPassedThrough = 10,
  kExitOutOfMemory = 11,
  kExitLimit = 12,
};

// Resource limits; 0 is no limit.
struct Limits {
  uint64_t maxPixels = 100000000;         // of an input (by its header) and of every result
  uint64_t maxMemory = uint64_t(1) << 30;  // of the pictures held at one time
};

using tbx::client::CanUnloadNowFunction;
using tbx::client::Export;
using tbx::client::GetClassObjectFunction;

// LoadLibraryA; on failure one line that names the path tried and what is wrong.
HMODULE LoadModule(const std::string& path);
// "0x8007000e".
std::string Status(HRESULT hr);

// A string slot as the host passes it: starts null, the module reallocates it.
class Slot {
 public:
  Slot() : value(nullptr) {}
  ~Slot() { SysFreeString(value); }
  BSTR* operator&() { return &value; }
  BSTR get() const { return value; }
  std::string Text() const;

 private:
  BSTR value;
};

// The bytes of a result's packed DIB, locked until Release.
class HeldPicture {
 public:
  HeldPicture() = default;
  HeldPicture(const HeldPicture&) = delete;
  HeldPicture& operator=(const HeldPicture&) = delete;
  ~HeldPicture() { Release(); }
  void Release();

  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t width = 0, height = 0;

 private:
  friend class EvalSession;
  HGLOBAL block = nullptr;
  HANDLE job = nullptr;  // a drawing job of the drawing library, for a file
};

struct HostFunction {
  ITbXFunction* object = nullptr;
  std::string name;               // as GetName reports it
  std::vector<std::string> keys;  // the names a formula may use, lower case
  LONG minimum = 0, maximum = 0;
  LONG types[5] = {0, 0, 0, 0, 0};  // result, parameters 1 to 4
  std::vector<std::string> values[4];  // each parameter's value list (GetParameterInfo), unquoted
  bool rotates = false;                // BMP.Rotate: turns its drawing by its number in degrees
};

// The module loaded once, with its function objects; evaluations one after another. The
// destructor releases everything (each handle once) and unloads the module.
class EvalSession {
 public:
  explicit EvalSession(const Limits& limits) : limits(limits) {}
  EvalSession(const EvalSession&) = delete;
  EvalSession& operator=(const EvalSession&) = delete;
  ~EvalSession();

  bool Open(const std::string& modulePath, LONG language);
  // Messages of the evaluations that follow begin with "SUBJECT: " (apply: the file).
  void SetSubject(const std::string& subject) { this->subject = subject; }

  // Checks a formula before anything is evaluated: known functions, argument counts and
  // types, and every drawing file (a regular file, readable, within the limits). A
  // placeholder passes as a drawing without a file. 0, or the exit code after the one
  // error line.
  int Check(const FormulaNode& node, LONG wanted);
  // Evaluates a checked formula into its drawing text; intermediate results are released
  // as soon as the call that takes them returns. 0, or the exit code after the one error
  // line.
  int Evaluate(const FormulaNode& node, std::string* text);
  // The picture a drawing text stands for: a result of this evaluation, or a file.
  int Picture(const std::string& text, HeldPicture* picture);
  // Whether converting the picture for the format stays within the memory limit.
  int CheckConversion(const HeldPicture& picture, PictureFormat format);
  // Releases the result handle with that text now (it was not needed any more).
  void Release(const std::string& text);
  // The calls that handed their drawing back unprocessed, and the texts that are not
  // among their parameter's values (the module takes them for none), one line each.
  const std::vector<std::string>& PassThroughs() const { return passThroughs; }
  // Releases every handle of the evaluation; the next one starts afresh.
  void EndEvaluation();

 private:
  struct Received {
    ITbAutoReleaseHandle* object;
    size_t bytes;
  };

  const HostFunction* Find(const std::string& name) const;
  std::string Subject() const { return subject.empty() ? std::string() : subject + ": "; }
  int Fail(int status, const FormulaNode& node, const std::string& message) const;
  int CheckDrawingFile(const FormulaNode& node);
  int CheckTurnedSize(const HostFunction& f, const FormulaNode& node, const std::string& drawing);
  void CheckValue(const HostFunction& f, const FormulaNode& arg, size_t index);
  int Call(const HostFunction& f, const FormulaNode& node, VARIANT* args, const std::string& drawing, std::string* text);
  int Receive(const HostFunction& f, const FormulaNode& node, const std::string& text);

  Limits limits;
  std::string subject;
  HMODULE module = nullptr;
  CanUnloadNowFunction canUnloadNow = nullptr;
  IClassFactory* factory = nullptr;
  ITbXBase* extension = nullptr;
  ITbXENUMFct* enumerator = nullptr;
  std::vector<HostFunction> functions;

  // Of the current evaluation.
  std::map<std::string, Received> received;  // handle texts the module returned, not yet released
  size_t heldBytes = 0;                      // their blocks
  std::set<std::string> inputs;              // the drawing files of the formula
  std::vector<std::string> passThroughs;
  std::string passedBy;  // the names of the functions that passed through, in order
};

// Whether a drawing file has an alpha channel: a picture file that the drawing library
// decodes to 32 bits, or a BMP whose 108-byte header has an alpha mask.
bool FileHasAlpha(const std::string& path);
// The drawing file at the bottom of the chain of first arguments, or "".
std::string InnermostDrawing(const FormulaNode& node);

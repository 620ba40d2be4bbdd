// tbxhost: loads an extension module the way the report generator does and works with it:
// shows its exports (info) and its functions (list), evaluates a formula into a picture
// file (eval) or once per file of a batch (apply). tbxhost --help tells the rest.
// The module defaults to qxTB10BM.TBX next to tbxhost, else one folder up. Texts are
// printed as UTF-8.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/formula.h"
#include "host/host_os.h"
#include "host/interruption.h"
#include "host/languages.h"
#include "host/picture_files.h"
#include "host/messages.h"
#include "host/module_path.h"
#include "host/session.h"
#include "include/tbx/abi.h"
#include "include/tbx/client.h"
#include "platform/win32.h"

namespace {

// The option list here, the help text below and the test of known options in ParseOptions are kept
// by hand, so a new option has to be added in all three places. ParseOptions is the one that
// decides: info accepts only --module, list also --lang, and the two limits belong to eval and
// apply.
const char kUsage[] =
    "usage: tbxhost info [--module PATH]\n"
    "       tbxhost list [--module PATH] [--lang CODE]\n"
    "       tbxhost eval FORMULA -o OUT [--format png|bmp|jpg] [--quality N] [OPTIONS]\n"
    "       tbxhost apply FORMULA FILE... --out-dir DIR [--format png|bmp|jpg] [--quality N]\n"
    "                     [--quiet] [OPTIONS]\n"
    "       tbxhost --help\n"
    "       tbxhost --version\n"
    "OPTIONS: --module PATH, --lang CODE, --max-pixels N, --max-memory SIZE\n";

// Help puts its generated language section in place of @LANG@. That marker carries no line break
// of its own, because each block that replaces it ends with one.
const char kHelp[] =
    "\n"
    "info   loads the module, shows its exports and unloads it.\n"
    "list   shows the module's formula functions in host language CODE.\n"
    "eval   evaluates FORMULA as the report generator does and writes its picture to OUT.\n"
    "       FORMULA: calls NAME(arg, ...) nested up to 200 deep, \"text\" and number literals,\n"
    "       e.g. 'BMPEmboss(BMPMapToGray(\"samples/landscape.png\"), 45)'. NAME is a function\n"
    "       of the module as its English syntax or GetName shows it, with or without the dot\n"
    "       (BMP.Rotate, BMPRotate), in any letter case. A drawing argument is the path of an\n"
    "       image file (BMP, PNG, JPEG, GIF, TGA; a regular file) or a nested call. Only\n"
    "       texts that the module returned in this evaluation are taken for picture handles;\n"
    "       any other text is a file name.\n"
    "       The format comes from --format, else from OUT's ending (.bmp, .png, .jpg, .jpeg).\n"
    "       BMP: the packed DIB the module returned, with a file header, bytes unchanged.\n"
    "       PNG: converted to RGB; a 32-bit result keeps its fourth byte as alpha only when\n"
    "       the formula's innermost drawing file has an alpha channel (a picture file the\n"
    "       drawing library decodes to 32 bits, or a BMP whose 108-byte header has an alpha\n"
    "       mask). JPEG: RGB at --quality N (1 to 100, default 90).\n"
    "       OUT '-' is standard output and the null device (/dev/null, NUL) is written\n"
    "       directly (PNG unless --format says otherwise). Any other OUT is a new file or\n"
    "       a regular file (links followed); it is written beside the target and renamed\n"
    "       over it once complete, so a failed write (or an interruption) leaves OUT as it\n"
    "       was.\n"
    "       An intermediate picture is released as soon as the call that takes it returns,\n"
    "       the result once OUT is written; every handle exactly once.\n"
    "       When a function hands its drawing back unprocessed (the module's trace, shown\n"
    "       by logscope, says why), or a text is not among the values its parameter lists,\n"
    "       tbxhost says so on stderr, writes OUT all the same and exits with 10.\n"
    "apply  evaluates FORMULA once per FILE, the file standing for the placeholder %1 (not\n"
    "       in quotes), e.g. 'BMPEmboss(BMPMapToGray(%1), 45)', and writes DIR/NAME.EXT: NAME\n"
    "       the file's name without its ending, EXT from --format (default png). DIR must\n"
    "       exist. A symbolic link already at DIR/NAME.EXT is replaced, never followed. A file\n"
    "       whose result would replace one of the FILEs, or the result of an earlier FILE\n"
    "       (names compared as the file system compares them), is skipped. On a terminal a\n"
    "       progress line shows the count, the file, the rate and the time left (not with\n"
    "       --quiet). A failed file is reported and the batch goes on; at the end one line\n"
    "       counts the files done, failed and passed through. Interrupted (Ctrl+C), apply\n"
    "       removes the file it was writing and prints that line.\n"
    "\n"
    "--module PATH     the module to load (default: qxTB10BM.TBX next to tbxhost, else one\n"
    "                  folder up)\n"
    "@LANG@"
    "--max-pixels N    refuse an input whose header states more pixels, and stop before a\n"
    "                  rotation's result, or at any other result, with more (default 100M;\n"
    "                  k, M, G: thousand, million, billion; 0: none)\n"
    "--max-memory SIZE refuse an input whose decoded picture (or its decoding: a 16-bit PNG's\n"
    "                  samples, a GIF's 9 bytes a pixel), and stop when the pictures held at\n"
    "                  one time (results still in use, a rotation's result before it is\n"
    "                  made, the copy converted for OUT), would take more (default 1G; K, M,\n"
    "                  G: KiB, MiB, GiB; 0: none)\n"
    "\n"
    "exit codes: 0 done; 1 the module cannot be loaded or a call into it failed;\n"
    "  2 usage; 3 syntax error in FORMULA; 4 unknown function; 5 wrong number of arguments;\n"
    "  6 wrong argument type; 7 an input file cannot be read (missing, not a regular file,\n"
    "  or a name that the ANSI code page does not give back); 8 OUT cannot be written (it\n"
    "  is left as it was); 9 an input is not a picture (the drawing library cannot decode\n"
    "  it, or its header states no size); 10 a function handed its drawing back\n"
    "  unprocessed, or a text is not among its parameter's values (OUT is written);\n"
    "  11 out of memory; 12 a picture exceeds --max-pixels or --max-memory.\n"
    "  apply: the code of the first file that failed; else 10 when a function handed a\n"
    "  drawing back; else 0. Interrupted: 130 (SIGINT) or 143 (SIGTERM) on Linux,\n"
    "  0xC000013A on Windows, as the system ends a program at Ctrl+C.\n";

// Words folded into lines of at most 90 columns, every line indented by 18. A byte 1
// joins two words that stay on one line.
std::string Folded(const std::string& text) {
  // out collects finished lines, indent included; line is the one being filled, still without its
  // indent.
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The indent, the line so far, one joining space and the new word must fit into 90 columns,
    // which leaves 72 for text. With 60 characters on the line a word of 11 still fits (18 + 60 +
    // 1 + 11 = 90), and one of 12 starts a new line. A word longer than 72 is never cut; it gets
    // an overlong line to itself.
    if (!line.empty() && 18 + line.size() + 1 + word.size() > 90) {
      out += std::string(18, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  // The loop writes a line only when the next word overflows it, so the last one is still pending
  // here.
  out += std::string(18, ' ') + line + "\n";
  // The joining bytes turn into spaces only after folding, since the search for ' ' would
  // otherwise split at them. Each counted as one column, so the widths stay right.
  for (char& c : out)
    if (c == '\1') c = ' ';
  return out;
}

// A list "0 German, 1 English" whose entries are not folded apart.
std::string Unbroken(std::string list) {
  // Only a space that follows a comma stays a place to break: in "0 German, 1 English" the spaces
  // after 0 and 1 become byte 1, and Folded then sees the two words "0 German," and "1 English".
  // The loop starts at 1 because it looks back one character.
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i] == ' ' && list[i - 1] != ',') list[i] = '\1';
  return list;
}

int Help() {
  fputs(kUsage, stdout);
  // The first line is spelled out because the option name fills the 18 columns that Folded uses as
  // indent on the lines after it. The code lists come from the language functions, so they need no
  // upkeep here.
  const std::string language =
      "--lang CODE       the host language of the module's texts (default -1: the language of\n" +
      Folded("the user settings). Codes with texts: " + Unbroken(LanguagesWithTexts()) + ".") +
      Folded("Codes of languages without texts: " + Unbroken(LanguagesWithoutTexts()) + ".") +
      Folded("With those, and with any other code, the module's texts are empty and tbxhost warns. The "
             "module gives its texts in the ANSI code page: where a language needs another one (Czech, "
             "Greek, Hungarian, Japanese, Polish, Romanian, Russian, Turkish), tbxhost says what to set "
             "(LC_ALL, or WIN32SHIM_ACP on Linux).");
  std::string help = kHelp;
  // The marker must be present in kHelp: without it find gives npos, and replace throws
  // std::out_of_range, which main does not catch.
  help.replace(help.find("@LANG@"), 6, language);
  fputs(help.c_str(), stdout);
  return 0;
}

// Works with the module's exports alone and creates no object. A missing export is shown and makes
// the result 1, but the rest is still printed; the answer of DllCanUnloadNow is shown without
// affecting the result.
int Info(const std::string& modulePath) {
  HMODULE module = LoadModule(modulePath);
  if (!module) return 1;
  // Starts as an empty text, so the printf below has a terminated string even if the call writes
  // nothing.
  char loadedPath[MAX_PATH] = "";
  GetModuleFileNameA(module, loadedPath, MAX_PATH);
  printf("module: %s\n", loadedPath);
  printf("loaded at: %p\n", static_cast<void*>(module));
  auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
  auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  printf("DllGetClassObject: %s\n", getClassObject ? "exported" : "missing");
  printf("DllCanUnloadNow: %s\n", canUnloadNow ? "exported" : "missing");
  int status = (getClassObject && canUnloadNow) ? 0 : 1;
  // The pointer leads into the module's code, so the call has to come before FreeLibrary.
  if (canUnloadNow) printf("DllCanUnloadNow() = %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
  FreeLibrary(module);
  printf("unloaded\n");
  return status;
}

// Returns at least one part: an empty text gives one empty part, which lets ShowFunction read
// fields[0] without a test. Empty parts are kept, so "a", two tabs and "b" give three parts and
// the positions of later fields do not shift.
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

// Shows one function object's metadata; false when a slot that must succeed fails.
// *texts tells whether the module gave its syntax text in the language.
bool ShowFunction(ITbXFunction* function, LONG language, bool* texts) {
  // check reports a failed call and goes on, so one bad slot does not hide the others; the failure
  // is remembered in ok and returned at the end.
  bool ok = true;
  auto check = [&](HRESULT hr, const char* slot) {
    if (FAILED(hr)) {
      Report(std::string(slot) + " failed with " + Status(hr));
      ok = false;
    }
  };
  // The language is set on each function object before its texts are asked for, since the getters
  // below take no language themselves.
  check(function->SetOption(tbx::OptionLanguage, language), "SetOption");

  Slot name, syntax, group, groupDescription;
  check(function->GetName(&name), "GetName");
  check(function->GetSyntax(&syntax), "GetSyntax");
  check(function->GetGroupName(&group), "GetGroupName");
  // The description is looked up by the group's name, so GetGroupName has to run first.
  check(function->GetGroupDescription(group.get(), &groupDescription), "GetGroupDescription");
  LONG minimum = 0, maximum = 0;
  check(function->GetParameterCount(&minimum, &maximum), "GetParameterCount");
  // Entry 0 is the type of the result and entries 1 to 4 those of the parameters, which is why
  // parameter index is looked up at index + 1.
  LONG types[5] = {0, 0, 0, 0, 0};
  check(function->GetTypes(&types[0], &types[1], &types[2], &types[3], &types[4]), "GetTypes");
  LONG flags = 0;
  check(function->GetFlags(&flags), "GetFlags");

  *texts = !syntax.Text().empty();
  printf("%s\n", name.Text().c_str());
  // The syntax text holds tab-separated fields: the call, the result, the description, then
  // further description lines. Fields the module leaves out are printed as empty.
  std::vector<std::string> fields = Split(syntax.Text(), '\t');
  printf("  syntax:      %s\n", fields[0].c_str());
  printf("  result:      %s\n", fields.size() > 1 ? fields[1].c_str() : "");
  printf("  description: %s\n", fields.size() > 2 ? fields[2].c_str() : "");
  for (size_t i = 3; i < fields.size(); ++i) printf("               %s\n", fields[i].c_str());
  printf("  group:       %s (%s)\n", group.Text().c_str(), groupDescription.Text().c_str());
  printf("  parameters:  %ld to %ld, result type %s\n", static_cast<long>(minimum), static_cast<long>(maximum),
         TypeName(types[0]));
  // The limit of 4 keeps types[index + 1] inside the array, whatever maximum the module states.
  // Indexes count from 0 and the printed numbers from 1: with a minimum of 1 and a maximum of 3,
  // parameters 2 and 3 are marked optional.
  for (LONG index = 0; index < maximum && index < 4; ++index) {
    // Declared inside the loop, so each parameter starts with fresh slots and no text carries over
    // from the one before.
    Slot help, values;
    HRESULT hr = function->GetParameterInfo(index, &help, &values);
    printf("  parameter %ld (%s%s)", static_cast<long>(index + 1), TypeName(types[index + 1]),
           index >= minimum ? ", optional" : "");
    // E_NOTIMPL is a failure code, but here it only means that the parameter has no help. It is
    // tested before check, which would report it and make the whole function count as failed.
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

// Goes from the class factory to the extension object, to its enumerator and to one function after
// another. Whatever step fails, control reaches the common releases at the end and the test that
// the module has no live objects left.
int List(const std::string& modulePath, LONG language) {
  HMODULE module = LoadModule(modulePath);
  if (!module) return 1;
  auto getClassObject = Export<GetClassObjectFunction>(module, "DllGetClassObject");
  auto canUnloadNow = Export<CanUnloadNowFunction>(module, "DllCanUnloadNow");
  if (!getClassObject || !canUnloadNow) {
    Report("'" + modulePath + "' is not an extension module (DllGetClassObject or DllCanUnloadNow missing)");
    FreeLibrary(module);
    return 1;
  }

  // Failure is the starting value, so the branches that give up only have to report; the 0 is set
  // once the enumerator is open.
  int status = 1;
  // The three pointers start as null so that the cleanup can tell which objects were obtained.
  IClassFactory* factory = nullptr;
  ITbXBase* extension = nullptr;
  ITbXENUMFct* enumerator = nullptr;
  HRESULT hr = tbx::client::BindFactory(getClassObject, &factory);
  // Each condition makes the next call and keeps its result in hr, so a step runs only when the
  // one before it succeeded, and the message shows the code of the step that failed.
  if (FAILED(hr)) {
    Report("the module has no class factory for the extension (" + Status(hr) + ")");
  } else if (FAILED(hr = tbx::client::CreateExtension(factory, &extension))) {
    Report("the class factory created no extension object (" + Status(hr) + ")");
  } else if (FAILED(hr = tbx::client::OpenEnumerator(extension, &enumerator))) {
    Report("the extension object has no function enumerator (" + Status(hr) + ")");
  } else {
    status = 0;
    // withTexts counts the functions that gave a syntax text. A single one is enough to suppress
    // the warning below, which is about a language with no texts at all.
    int count = 0, withTexts = 0;
    for (;;) {
      ITbXFunction* function = nullptr;
      ULONG fetched = 0;
      hr = enumerator->Next(1, &function, &fetched);
      if (FAILED(hr)) {
        Report("Next failed with " + Status(hr));
        status = 1;
        break;
      }
      // The end is recognised by the count and not by hr: S_FALSE, the usual answer of a COM
      // enumerator that has run out, is a success code and passes the FAILED test.
      if (fetched == 0) break;
      // Tests the count before raising it, so the blank line stands between functions and not
      // before the first.
      if (count++) printf("\n");
      bool texts = false;
      // A function with a failing slot makes the exit code 1, but the listing goes on with the
      // next one.
      if (!ShowFunction(function, language, &texts)) status = 1;
      withTexts += texts ? 1 : 0;
      // Next hands over a reference that belongs to this loop. Keeping it would make the live
      // object test after the loop fail.
      function->Release();
    }
    // A code tbxhost does not know to be textless (the settings' language) tells here.
    if (count > 0 && withTexts == 0 && LanguageWarning(language, GetACP()).empty())
      Report("warning: the module gave no texts in the language of --lang " + std::to_string(language) +
             "; codes with texts: " + LanguagesWithTexts());
    if (count == 0) {
      Report("the module offers no functions");
      status = 1;
    }
  }
  // Released in the reverse order of creation, each only if its step was reached.
  if (enumerator) enumerator->Release();
  if (extension) extension->Release();
  if (factory) factory->Release();
  // This answer means something only after all releases above, and the call needs the module still
  // loaded. The library is freed whatever the answer is.
  if (canUnloadNow() != S_OK) {
    Report("the module still counts live objects after everything was released");
    status = 1;
  }
  FreeLibrary(module);
  return status;
}

bool ParseInteger(const char* text, LONG* number) {
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  // An empty text is refused explicitly because strtol alone would leave end on its terminator,
  // just as after a complete number. The check of *end refuses leftovers as in "12x". The range
  // test matters where long has 64 bits, since LONG has 32. The lower bound is written as a
  // subtraction because 2147483648 does not fit a 32-bit long.
  if (!*text || *end || value < -2147483647L - 1 || value > 2147483647L) return false;
  *number = LONG(value);
  return true;
}

// A count with an optional suffix k/K, M or G, each step a factor of step (1000 for
// pixels, 1024 for bytes); false for anything else or an overflow.
bool ParseAmount(const std::string& text, uint64_t step, uint64_t* amount) {
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    // Tested before the multiplication so that value * 10 + 9 still fits whatever digit follows.
    // The price is that the six largest 64-bit numbers, from 18446744073709551610 on, are refused
    // as well.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + uint64_t(text[digits] - '0');
  }
  // Needs at least one digit and allows one character after the digits, so "M" and "10MB" are both
  // refused.
  if (digits == 0 || text.size() > digits + 1) return false;
  int powers = 0;
  if (text.size() == digits + 1) {
    const char suffix = text[digits];
    // The suffix becomes the number of times step is applied: "50M" with step 1000 gives 50 * 1000
    // * 1000 = 50000000, and "512M" with step 1024 gives 536870912. Only k may be written in lower
    // case; "50m" ends at -1 and is refused.
    powers = suffix == 'k' || suffix == 'K' ? 1 : suffix == 'M' ? 2 : suffix == 'G' ? 3 : -1;
    if (powers < 0) return false;
  }
  for (int i = 0; i < powers; ++i) {
    // Dividing the maximum shows an overflow before it happens, as an unsigned product would
    // silently wrap around. The caller's amount is not touched unless the whole text is accepted.
    if (value > UINT64_MAX / step) return false;
    value *= step;
  }
  *amount = value;
  return true;
}

// The initial values are the ones in force when an option is not given. Run fills in command and
// modulePath before ParseOptions goes over the rest.
struct Options {
  std::string command;
  std::string modulePath;
  LONG language = tbx::LanguageFromSettings;
  std::vector<std::string> positional;  // eval: the formula; apply: the formula, then the files
  std::string output;                   // eval -o
  std::string outDir;                   // apply --out-dir
  // Tells a given --format from the preset PNG. eval needs the difference, because without
  // --format the ending of the output decides; apply uses format either way.
  bool haveFormat = false;
  PictureFormat format = PictureFormat::kPng;
  int quality = 90;
  bool quiet = false;
  Limits limits;
};

// Gives back the usage exit code, so that a caller can refuse and return in one statement.
int Refuse(const std::string& message) { return Report(kExitUsage, message + " (see tbxhost --help)"); }

// The command line into options; 0, or the usage exit after one line naming the culprit.
int ParseOptions(int argc, char** argv, Options* options) {
  // A reference into options, so the command must have been stored before this call. It decides
  // which arguments and options are accepted.
  const std::string& command = options->command;
  const bool evaluates = command == "eval" || command == "apply";
  bool optionsEnd = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-", an empty argument and everything after "--" count as positional. A file name
    // that starts with a dash can therefore be given after "--".
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!evaluates) return Refuse(command + " takes no argument '" + arg + "'");
      // A formula with blanks that was not quoted arrives as several arguments and is caught here,
      // at its second piece.
      if (command == "eval" && !options->positional.empty())
        return Refuse("eval takes one formula; '" + arg + "' is a second one (quote the formula)");
      options->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    const bool known = arg == "--module" || (command != "info" && arg == "--lang") ||
                       (command == "eval" && arg == "-o") || (command == "apply" && (arg == "--out-dir" || arg == "--quiet")) ||
                       (evaluates && (arg == "--format" || arg == "--quality" || arg == "--max-pixels" || arg == "--max-memory"));
    if (!known) return Refuse("unknown option '" + arg + "' for " + command);
    // Handled before a value is fetched, because it is the only option without one.
    if (arg == "--quiet") {
      options->quiet = true;
      continue;
    }
    if (i + 1 >= argc) return Refuse(arg + " needs a value");
    // The next argument is taken as the value whatever it looks like, which is what makes "-o -"
    // work. When an option is repeated, the last value stands.
    const std::string value = argv[++i];
    if (arg == "--module") {
      options->modulePath = value;
    } else if (arg == "--lang") {
      if (!ParseInteger(value.c_str(), &options->language)) return Refuse("--lang wants a number, not '" + value + "'");
    } else if (arg == "-o") {
      options->output = value;
    } else if (arg == "--out-dir") {
      options->outDir = value;
    } else if (arg == "--format") {
      if (!FormatOfWord(value, &options->format)) return Refuse("--format wants png, bmp or jpg, not '" + value + "'");
      options->haveFormat = true;
    } else if (arg == "--quality") {
      // A variable of its own keeps the number apart until the range test has passed, and matches
      // the LONG that ParseInteger writes.
      LONG quality = 0;
      if (!ParseInteger(value.c_str(), &quality) || quality < 1 || quality > 100)
        return Refuse("--quality wants a number from 1 to 100, not '" + value + "'");
      options->quality = int(quality);
    } else if (arg == "--max-pixels") {
      if (!ParseAmount(value, 1000, &options->limits.maxPixels))
        return Refuse("--max-pixels wants a count such as 50M, not '" + value + "'");
    } else if (!ParseAmount(value, 1024, &options->limits.maxMemory)) {
      // The last branch tests no name: the options let through above leave only --max-memory for
      // it. A new option with a value needs its own branch before this one, or its value would be
      // read as a memory size.
      return Refuse("--max-memory wants a size such as 512M, not '" + value + "'");
    }
  }
  return 0;
}

// The formula parsed; 0 or the syntax exit after its line.
int Parse(const std::string& formula, FormulaNode* root) {
  FormulaError error;
  if (ParseFormula(formula, root, &error)) return 0;
  return Report(kExitSyntax, "syntax error at column " + std::to_string(error.column) + ": " + error.message);
}

void WarnAboutLanguage(LONG language) {
  const std::string warning = LanguageWarning(language, GetACP());
  if (!warning.empty()) Report(warning);
}

// One formula evaluated and its picture written to out: the exit code.
int EvaluateAndWrite(EvalSession& session, const FormulaNode& root, const std::string& out, Links links,
                     const WriteOptions& format) {
  std::string message;
  // The target is tested before the evaluation so that a hopeless output path costs no work. The
  // file itself is opened only once there is a picture to write, so a failed evaluation has not
  // started any output.
  if (!OutputFile::CheckTarget(out, links, &message)) return Report(kExitOutput, message);
  if (int status = session.Check(root, tbx::TypeDrawing)) return status;
  // A copy, because keepAlpha depends on the input file of this formula while format is shared by
  // all files of a batch.
  WriteOptions options = format;
  // Before the evaluation, so that decoding the file once more holds no result as well.
  if (options.format == PictureFormat::kPng) options.keepAlpha = FileHasAlpha(InnermostDrawing(root));
  std::string text;
  // The text that comes back is the handle of the result. Picture looks its data up by it, and the
  // callback below gives it back to the session.
  if (int status = session.Evaluate(root, &text)) return status;
  HeldPicture picture;
  if (int status = session.Picture(text, &picture)) return status;
  // Comes before the file is opened, so a conversion that would exceed the limits ends here
  // without output.
  if (int status = session.CheckConversion(picture, options.format)) return status;
  OutputFile file;
  if (!file.Open(out, links, &message)) return Report(kExitOutput, message);
  // WritePicture gets a callback for letting go of the result, so the moment is its own to choose.
  // The callback gives up the access to the data first and then the handle it was obtained from.
  // Commit runs only when the writing succeeded, and either step leaves its reason in message.
  const bool written = WritePicture(file, picture.data, picture.size, options,
                                    [&] {
                                      picture.Release();
                                      session.Release(text);
                                    },
                                    &message) &&
                       file.Commit(&message);
  if (!written) return Report(kExitOutput, message);
  // A drawing handed back unprocessed does not prevent the output: it is reported once the file is
  // complete and changes only the exit code.
  for (const std::string& line : session.PassThroughs()) Report(line);
  return session.PassThroughs().empty() ? kExitDone : kExitPassedThrough;
}

int Eval(const Options& options) {
  if (options.positional.empty() || options.output.empty())
    return Report(kExitUsage, "eval needs a formula and -o OUT (see tbxhost --help)");
  WriteOptions format;
  format.quality = options.quality;
  // A given --format wins over the ending. Standard output and the null device have no ending to
  // go by and keep the preset of WriteOptions; for other names the ending must be a known one.
  if (options.haveFormat) {
    format.format = options.format;
  } else if (options.output != "-" && !IsNullDevice(options.output) && !FormatOfName(options.output, &format.format)) {
    return Report(kExitUsage, "the output '" + options.output + "' must end in .bmp, .png or .jpg (or give --format)");
  }
  // The formula is parsed and searched for the placeholder before the module is loaded, so a
  // typing error gives its own exit code even where no module can be found.
  FormulaNode root;
  if (int status = Parse(options.positional[0], &root)) return status;
  if (HasPlaceholder(root))
    return Report(kExitUsage, "the formula holds the placeholder %1, which only apply fills in (see tbxhost --help)");
  WarnAboutLanguage(options.language);
  EvalSession session(options.limits);
  if (!session.Open(options.modulePath, options.language)) return kExitModule;
  SetLastWords("interrupted");
  return EvaluateAndWrite(session, root, options.output, Links::kFollow, format);
}

// The file's name without folder and ending.
std::string Stem(const std::string& path) {
  // Both kinds of slash end the folder part, on every platform.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last ending goes: "in/a.tar.gz" gives "a.tar". A dot in first place is part of the
  // name, so ".png" stays as it is and does not become empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

int Apply(const Options& options) {
  // The first positional is the formula, so two are the least that include a file.
  if (options.positional.size() < 2 || options.outDir.empty())
    return Report(kExitUsage, "apply needs a formula, at least one file and --out-dir DIR (see tbxhost --help)");
  FormulaNode root;
  if (int status = Parse(options.positional[0], &root)) return status;
  if (!HasPlaceholder(root))
    return Report(kExitUsage, "the formula of apply needs the placeholder %1 (without quotes) where each file goes");
  if (KindOf(options.outDir) != FileKind::kDirectory)
    return Report(kExitOutput, "the output folder '" + options.outDir + "' is not an existing folder");
  WarnAboutLanguage(options.language);
  EvalSession session(options.limits);
  if (!session.Open(options.modulePath, options.language)) return kExitModule;
  // Functions, counts and types once, before any file.
  if (int status = session.Check(root, tbx::TypeDrawing)) return status;

  WriteOptions format;
  format.format = options.format;
  format.quality = options.quality;
  const std::vector<std::string> files(options.positional.begin() + 1, options.positional.end());
  // Calling back() needs a text that is not empty, which the first test of this function ensures.
  // "out" becomes "out/", while a folder already ending in either slash is taken as given.
  const std::string folder = options.outDir + (options.outDir.back() == '/' || options.outDir.back() == '\\' ? "" : "/");
  // The files the batch reads, by identity: each as the file it names and as the entry
  // in its folder (a link), so that no result replaces either.
  std::map<FileIdentity, std::string> inputs;
  for (const std::string& file : files) {
    FileIdentity identity;
    // A file without an identity, such as a missing one, is simply left out of the map; the loop
    // below still takes its turn. When two arguments name the same file, emplace keeps the first
    // name for the message.
    if (IdentityOf(file, Links::kFollow, &identity)) inputs.emplace(identity, file);
    if (IdentityOf(file, Links::kReplace, &identity)) inputs.emplace(identity, file);
  }
  std::set<std::string> outputs;  // the names written, as the file system compares names
  size_t done = 0, failed = 0, passed = 0;
  int firstFailure = 0;
  // Captures the counters by reference, so each call shows their state at that moment.
  auto summary = [&] {
    return std::to_string(done) + " done, " + std::to_string(failed) + " failed, " + std::to_string(passed) +
           " passed through, of " + std::to_string(files.size());
  };
  // The text is finished here and not put together when an interruption comes, so it has to be set
  // again whenever a counter changes, as at the end of each round.
  SetLastWords("apply: interrupted: " + summary());
  {
    // Lives in a block of its own so that it is destroyed before the closing summary is printed.
    Progress progress(ShowsProgress(options.quiet, IsTerminal(stderr)), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& file = files[i];
      progress.Start(i, file);
      const std::string name = Stem(file) + "." + ExtensionOf(format.format);
      const std::string out = folder + name;
      FileIdentity identity;
      // The result's path is looked up as the entry in the folder, without following a link, since
      // that entry is what would be replaced. With "in/a.png" as input, "in" as the output folder
      // and PNG as the format, the path is the input itself and the file is skipped. A path
      // without an identity matches no input.
      const auto input = IdentityOf(out, Links::kReplace, &identity) ? inputs.find(identity) : inputs.end();
      int status;
      if (input != inputs.end()) {
        status = Report(kExitOutput, file + ": skipped: its result '" + out + "' would replace the input '" +
                                         input->second + "'");
      } else if (!outputs.insert(NameKey(name)).second) {
        // insert both tests and reserves the name: "x/a.bmp" and "y/a.gif" both lead to "a.png",
        // so the second is skipped. The name is reserved before the evaluation and stays so even
        // if that fails.
        status = Report(kExitOutput, file + ": skipped: its result would replace '" + out +
                                         "', written for an earlier file of the same name");
      } else {
        session.SetSubject(file);
        // Running out of memory is caught for each file, so one huge picture costs only its own
        // result and the batch goes on. The same exceptions in main would end the program.
        try {
          // root stays the pattern for the whole batch; each round evaluates a formula with the
          // file filled in.
          status = EvaluateAndWrite(session, WithPlaceholder(root, file), out, Links::kReplace, format);
        } catch (const std::bad_alloc&) {
          status = Report(kExitOutOfMemory, file + ": out of memory");
        } catch (const std::length_error&) {
          status = Report(kExitOutOfMemory, file + ": out of memory (a picture too large to hold)");
        }
        // Reached after success, failure and both exceptions alike, so each evaluation is closed
        // before the next file begins.
        session.EndEvaluation();
      }
      // Each file lands in exactly one counter, and the first failure keeps its code. Results 0,
      // 9, 10 and 7 give 1 done, 2 failed and 1 passed through, and apply returns 9.
      if (status == kExitDone) ++done;
      else if (status == kExitPassedThrough) ++passed;
      else if (++failed == 1) firstFailure = status;
      SetLastWords("apply: interrupted: " + summary());
    }
  }
  // Cleared before the summary is printed, so an interruption from here on does not add a second
  // one.
  SetLastWords(std::string());
  Report("apply: " + summary());
  // A failure outranks a drawing handed back; 0 in firstFailure stands for no failure.
  return firstFailure ? firstFailure : passed ? kExitPassedThrough : kExitDone;
}

int Run(int argc, char** argv) {
  if (argc < 2) return Refuse("a command is needed: info, list, eval or apply");
  Options options;
  options.command = argv[1];
  // Looks through all arguments before any are parsed, so a request for help wins over mistakes
  // elsewhere on the line.
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return Help();
  if (options.command == "help") return Help();
  // Accepted only on its own; with further arguments it falls through and is refused as an unknown
  // command.
  if (options.command == "--version" && argc == 2) {
    printf("tbxhost %s\n", TBX_VERSION);  // the module's version resource, given by the build
    return 0;
  }
  const std::string& command = options.command;
  if (command != "info" && command != "list" && command != "eval" && command != "apply")
    return Refuse("unknown command '" + command + "'; the commands are info, list, eval and apply");
  // Set before the options are parsed, so that --module replaces the default.
  options.modulePath = DefaultModulePath();
  if (int status = ParseOptions(argc, argv, &options)) return status;
  if (command == "info") return Info(options.modulePath);
  if (command == "list") {
    WarnAboutLanguage(options.language);
    return List(options.modulePath, options.language);
  }
  return command == "eval" ? Eval(options) : Apply(options);
}


}  // namespace

int main(int argc, char** argv) {
  // Both calls come before Run, so they are in effect before a module is loaded or a file opened.
  IgnoreFileSizeSignal();
  CatchInterruptions();
  try {
    // Catches memory failures from every command; apply has already dealt with those raised while
    // evaluating a file. length_error is what the standard containers throw when asked for more
    // than they can ever hold, so it gets the same exit code. Other exceptions are not handled
    // here.
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Report(kExitOutOfMemory, "out of memory");
  } catch (const std::length_error&) {
    return Report(kExitOutOfMemory, "out of memory (a picture too large to hold)");
  }
}

// Fuzz entry: a formula through tbxhost's evaluator, as a user runs "tbxhost eval" on
// it, against the module loaded from the file next to this program. The input is the
// formula text. Texts in it that could name a file are kept inside a folder of this
// process: every path separator becomes "_", and the folder holds a few small pictures
// under one-letter names (a.bmp, b.bmp, c.bmp, d.bmp, t.bmp, b.png, l.png) and a file
// that is no picture (n.txt).
//
// A formula with the placeholder %1 goes through "tbxhost apply" over t.bmp and n.txt.
//
// Checked: the exit code is one tbxhost documents for the formula (never "a call into
// the module failed"); a written picture is one the drawing library reads, and nothing
// else is left in the output folder; afterwards nothing of the module is alive and its
// heap is empty.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/formula.h"
#include "include/tbx/client.h"
#include "maker/qxDW10/qxDW10.h"
#include "maker/qxUT10/qxUT10.h"
#include "platform/win32.h"
#include "tests/fuzz/fuzz_entries.h"
#include "tests/fuzz/fuzz_util.h"

// tbxhost's main, built into this program under another name.
int TbxhostMain(int argc, char** argv);

namespace fuzz {
namespace {

namespace fs = std::filesystem;


std::vector<uint8_t> Packed8Bit() {
  // 4 x 3 at 8 bits with a 4-entry palette.
  std::vector<uint8_t> dib(40 + 16 + 12, 0);
  const uint32_t fields[] = {40, 4, 3};
  memcpy(&dib[0], &fields[0], 4);
  memcpy(&dib[4], &fields[1], 4);
  memcpy(&dib[8], &fields[2], 4);
  dib[12] = 1;
  dib[14] = 8;
  dib[32] = 4;
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = uint8_t(i < 56 ? i * 53 : i % 4);
  return dib;
}

std::vector<uint8_t> BmpFileOf(const std::vector<uint8_t>& dib, uint32_t headerBlock) {
  std::vector<uint8_t> file(14 + dib.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  const uint32_t size = uint32_t(file.size()), offset = 14 + headerBlock;
  memcpy(&file[2], &size, 4);
  memcpy(&file[10], &offset, 4);
  std::copy(dib.begin(), dib.end(), file.begin() + 14);
  return file;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.string().c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The folder of this process with its pictures, and the module kept loaded for the life
// of the program (tbxhost loads and frees it for every formula; an instrumented library
// must not be unmapped under the fuzzer).
struct EvalWorld {
  fs::path folder;
  HMODULE module = nullptr;
  tbx::client::CanUnloadNowFunction canUnloadNow = nullptr;
  bool ready = false;

  EvalWorld() {
    std::error_code error;
    folder = fs::temp_directory_path(error) / ("tbx-fuzz-eval-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder, error);
    const fs::path samples = fs::path(TBX_SOURCE_DIR) / "samples";
    fs::copy_file(samples / "tiles.bmp", folder / "t.bmp", fs::copy_options::overwrite_existing, error);
    fs::copy_file(samples / "badge.png", folder / "b.png", fs::copy_options::overwrite_existing, error);
    fs::copy_file(samples / "landscape.png", folder / "l.png", fs::copy_options::overwrite_existing, error);
    const std::vector<uint8_t> dib = Packed8Bit();
    WriteBytes(folder / "a.bmp", BmpFileOf(dib, 40 + 16));
    // 24-bit 3 x 2, top-down.
    std::vector<uint8_t> rgb(40 + 24, 0x7F);
    memset(rgb.data(), 0, 40);
    const uint32_t fields[] = {40, 3, uint32_t(-2)};
    memcpy(&rgb[0], &fields[0], 4);
    memcpy(&rgb[4], &fields[1], 4);
    memcpy(&rgb[8], &fields[2], 4);
    rgb[12] = 1;
    rgb[14] = 24;
    WriteBytes(folder / "b.bmp", BmpFileOf(rgb, 40));
    // 8-bit run lengths, 4 x 3.
    std::vector<uint8_t> rle = Packed8Bit();
    rle.resize(56);
    const uint8_t stream[] = {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 4, 0x01, 0x02, 0x03, 0x00, 0, 1};
    rle.insert(rle.end(), stream, stream + sizeof stream);
    rle[16] = 1;
    rle[20] = sizeof stream;
    WriteBytes(folder / "c.bmp", BmpFileOf(rle, 40 + 16));
    // 1-bit 9 x 2.
    std::vector<uint8_t> mono(40 + 8 + 16, 0xA5);
    memset(mono.data(), 0, 48);
    const uint32_t monoFields[] = {40, 9, 2};
    memcpy(&mono[0], &monoFields[0], 4);
    memcpy(&mono[4], &monoFields[1], 4);
    memcpy(&mono[8], &monoFields[2], 4);
    mono[12] = 1;
    mono[14] = 1;
    mono[44] = mono[45] = mono[46] = 0xFF;
    WriteBytes(folder / "d.bmp", BmpFileOf(mono, 48));
    WriteBytes(folder / "n.txt", std::vector<uint8_t>{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});

    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string modulePath = (fs::path(self).parent_path() / "qxTB10BM.TBX").string();
    module = tbx::client::Load(modulePath.c_str());
    if (module) canUnloadNow = tbx::client::Export<tbx::client::CanUnloadNowFunction>(module, "DllCanUnloadNow");
    ready = module && canUnloadNow && fs::exists(folder / "t.bmp", error);
  }
  ~EvalWorld() {
    if (module) FreeLibrary(module);
    std::error_code error;
    fs::remove_all(folder, error);
  }
};

// The formula with every text kept inside the folder, printed back; false when the
// tree holds a number that has no literal.
bool Print(const FormulaNode& node, std::string* out) {
  switch (node.kind) {
    case FormulaNode::kNumber: {
      if (!(node.number == node.number) || node.number > 1.7e308 || node.number < -1.7e308) return false;
      char text[64];
      snprintf(text, sizeof text, "%.17g", node.number);
      *out += text;
      return true;
    }
    case FormulaNode::kString:
      *out += '"';
      for (char c : node.text) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
        if (c == '"') *out += '"';
        *out += c;
      }
      *out += '"';
      return true;
    case FormulaNode::kPlaceholder:
      *out += "%1";
      return true;
    case FormulaNode::kCall:
      *out += node.text + "(";
      for (size_t i = 0; i < node.args.size(); ++i) {
        if (i > 0) *out += ", ";
        if (!Print(node.args[i], out)) return false;
      }
      *out += ')';
      return true;
  }
  return false;
}

DWORD ModuleLiveBlocks() {
  UtilHeapStats stats = {};
  return UtilTestHeapStatsA("qxTB10BM.TBX", "MainHeap", &stats) ? stats.liveBlocks : 0xFFFFFFFF;
}

}  // namespace

std::string EvalFormula(const uint8_t* data, size_t size) {
  static EvalWorld world;
  if (!world.ready) return "no module or no pictures for tbxhost eval";
  const std::string text(reinterpret_cast<const char*>(data), size);
  FormulaNode tree;
  FormulaError error;
  std::string formula;
  if (!ParseFormula(text, &tree, &error) || !Print(tree, &formula)) return std::string();  // the parser's own target
  if (formula.find('\0') != std::string::npos) return std::string();  // a command line holds no zero byte

  Checks checks;
  std::error_code fsError;
  const fs::path before = fs::current_path(fsError);
  fs::current_path(world.folder, fsError);
  const bool png = size % 2 == 1;
  const bool batch = HasPlaceholder(tree);
  const std::string out = png ? "out.png" : "out.bmp";
  const fs::path applied = world.folder / "applied";
  fs::remove(out, fsError);
  fs::remove_all(applied, fsError);
  fs::create_directory(applied, fsError);
  // A blank in front, so that a formula beginning with a sign is not taken for an option.
  std::vector<std::string> args = {"tbxhost", "eval", " " + formula, "-o", out};
  if (batch) args = {"tbxhost", "apply", " " + formula, "t.bmp", "n.txt", "--out-dir", "applied", "--quiet", "--format", png ? "png" : "bmp"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const int status = TbxhostMain(int(args.size()), argv.data());

  // 0 done; 3 to 12 faults of the formula, its files or its pictures; 1 (a failed module
  // call) and 2 (usage) are not answers to a formula that parses.
  if (status != 0 && (status < 3 || status > 12)) checks.Fail("tbxhost %s %s gave exit code %d", args[1].c_str(), formula.c_str(), status);
  if (status == 3) checks.Fail("tbxhost refuses a formula the parser accepts: %s", formula.c_str());
  auto readsBack = [&](const fs::path& written) {
    HANDLE job = DwgJobOpen();
    if (!DwgSetExtA(job, written.string().c_str(), 0x18)) checks.Fail("the picture written for %s cannot be read back", formula.c_str());
    DwgJobClose(job);
  };
  if (!batch && (status == 0 || status == 10)) readsBack(world.folder / out);
  for (const fs::directory_entry& entry : fs::directory_iterator(applied, fsError)) {
    const std::string name = entry.path().filename().string();
    if (name == std::string("t.") + (png ? "png" : "bmp") || name == std::string("n.") + (png ? "png" : "bmp")) readsBack(entry.path());
    else checks.Fail("apply %s left '%s' in the output folder", formula.c_str(), name.c_str());
  }
  fs::remove_all(applied, fsError);
  fs::remove(out, fsError);
  for (const fs::directory_entry& entry : fs::directory_iterator(world.folder, fsError))
    if (entry.path().filename().string()[0] == '.') checks.Fail("eval %s left '%s' behind", formula.c_str(), entry.path().filename().string().c_str());
  fs::current_path(before, fsError);
  if (world.canUnloadNow() != S_OK) checks.Fail("module objects alive after tbxhost eval %s", formula.c_str());
  if (ModuleLiveBlocks() != 0) checks.Fail("module heap blocks live after tbxhost eval %s", formula.c_str());
  return checks.Result();
}

}  // namespace fuzz

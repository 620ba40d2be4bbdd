// Golden pictures: hashing, the golden files, record mode and the GoogleTest comparison.
#include "tests/gdi/golden.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace golden {
namespace {

std::string HexOf(uint64_t v) {
  char text[17];
  snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
  return text;
}

// Golden file: "name hash" per line, or "name unrecordable reason...", '#' starts a comment.
struct Entry {
  std::string hash;
  std::string unrecordable;  // reason, when the real GDI gave no clean picture
};

std::map<std::string, Entry> ReadEntries(const std::string& path) {
  std::map<std::string, Entry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, value;
    fields >> name >> value;
    if (name.empty() || value.empty()) continue;
    Entry& e = entries[name];
    if (value == "unrecordable") {
      std::getline(fields, e.unrecordable);
      if (e.unrecordable.empty()) e.unrecordable = " (no reason given)";
    } else {
      e.hash = value;
    }
  }
  return entries;
}

// Pictures file: "= name WxH" followed by one line of '#' and '.' per row.
std::map<std::string, std::string> ReadPictures(const std::string& path) {
  std::map<std::string, std::string> pictures;
  std::ifstream in(path);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line[0] == '=' && line[1] == ' ') {
      std::istringstream fields(line.substr(2));
      fields >> name;
      pictures[name];
    } else if (!name.empty() && !line.empty() && line[0] != '#') {
      pictures[name] += line + "\n";
    }
  }
  return pictures;
}

std::string PicturesPath(const std::string& file) {
  std::string stem = file.substr(0, file.rfind('.'));
  return stem + ".pictures.txt";
}

std::string GoldenDir() { return std::string(TBX_SOURCE_DIR) + "/tests/gdi/golden/"; }

// A picture as written by --render: "format width height bits" and a line of hexadecimal bytes.
bool WritePicture(const Picture& p, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << p.format << ' ' << p.width << ' ' << p.height << ' ' << p.bits << '\n';
  static const char digits[] = "0123456789abcdef";
  for (uint8_t b : p.bytes) out << digits[b >> 4] << digits[b & 15];
  out << '\n';
  return bool(out);
}

bool ReadPicture(const std::string& path, Picture* p) {
  std::ifstream in(path, std::ios::binary);
  std::string hex;
  if (!(in >> p->format >> p->width >> p->height >> p->bits)) return false;
  in >> hex;
  if (hex.size() % 2) return false;
  p->bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) p->bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return p->bytes.size() == size_t(p->RowBytes()) * size_t(p->height);
}

std::string program;  // argv[0], for child processes

// Renders one case in a new process of this program, so that nothing drawn before it can
// leave traces in the graphics library's memory (Wine leaves rows it does not compute
// uninitialised, and they then show what an earlier call left there).
bool RenderInChild(const std::string& name, Picture* out) {
  static std::atomic<int> serial{0};
  std::string file = "golden_render_" + std::to_string(++serial) + ".tmp";
  // No quotes unless needed: the Windows command processor strips the outer pair of a
  // command line that holds more than two. Case names contain no spaces.
  std::string exe = program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
  std::string command = exe + " --render " + name + " " + file;
  remove(file.c_str());
  int status = system(command.c_str());
  bool ok = status == 0 && ReadPicture(file, out);
  remove(file.c_str());
  return ok;
}

const std::vector<Case>* table = nullptr;
std::string goldenFile;

int Render(const std::string& name, const std::string& path) {
  for (const Case& c : *table) {
    if (c.name == name) return WritePicture(c.render(), path) ? 0 : 3;
  }
  std::cerr << "no case named " << name << "\n";
  return 2;
}

int Record(const std::string& dir) {
  // A case that cannot be drawn cleanly this time keeps the hash of an earlier clean
  // recording, if the file has one.
  const std::map<std::string, Entry> earlier = ReadEntries(dir + "/" + goldenFile);
  std::ofstream out(dir + "/" + goldenFile, std::ios::binary);  // the same line ends on both builds
  std::ofstream pictures(dir + "/" + PicturesPath(goldenFile), std::ios::binary);
  std::string base = program.substr(program.find_last_of("/\\") + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
  const std::string header =
      "# Recorded from the real GDI under Wine, one case per line: name, then the FNV-1a hash of its\n"
      "# picture (see tests/gdi/README.md). Command, from the source folder:\n"
      "#   build/win32-release/wine-run build/win32-release/bin/" + base + ".exe --record " + dir + "\n";
  out << header;
  pictures << header;
  // Every case in a process of its own; several processes at a time.
  struct Result {
    Picture picture;
    std::string reason;
  };
  std::vector<Result> results(table->size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < table->size();) {
      const Case& c = (*table)[i];
      Result& r = results[i];
      r.reason = "the child process gave no picture";
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (!RenderInChild(c.name, &r.picture)) continue;
        r.reason = c.check ? c.check(r.picture) : std::string();
        if (r.reason.empty()) break;
      }
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) workers.emplace_back(worker);
  for (std::thread& t : workers) t.join();
  int recorded = 0, refused = 0;
  for (size_t i = 0; i < table->size(); ++i) {
    const Case& c = (*table)[i];
    const Result& r = results[i];
    auto before = earlier.find(c.name);
    if (!r.reason.empty() && before != earlier.end() && !before->second.hash.empty()) {
      out << c.name << ' ' << before->second.hash << '\n';
      std::cerr << "kept the earlier recording of " << c.name << ": " << r.reason << "\n";
      ++recorded;
      continue;
    }
    if (!r.reason.empty()) {
      out << c.name << " unrecordable " << r.reason << '\n';
      std::cerr << "unrecordable: " << c.name << ": " << r.reason << "\n";
      ++refused;
      continue;
    }
    if (before != earlier.end() && !before->second.hash.empty() && before->second.hash != Hash(r.picture)) {
      std::cerr << "changed: " << c.name << " was " << before->second.hash << "\n";
    }
    out << c.name << ' ' << Hash(r.picture) << '\n';
    // Full pictures only of small cases, to keep the file small.
    if (c.keepPicture && r.picture.bits == 1 && r.picture.width * r.picture.height <= 4096)
      pictures << "= " << c.name << ' ' << r.picture.width << 'x' << r.picture.height << '\n' << Ascii(r.picture);
    ++recorded;
  }
  std::cout << "recorded " << recorded << " cases, " << refused << " unrecordable, into " << dir << "/" << goldenFile
            << "\n";
  return out && pictures ? 0 : 1;
}

// One test for the whole table: a CTest entry per case would start the program thousands of times.
TEST(Golden, MatchesRecordedGdi) {
  const std::map<std::string, Entry> entries = ReadEntries(GoldenDir() + goldenFile);
  const std::map<std::string, std::string> pictures = ReadPictures(GoldenDir() + PicturesPath(goldenFile));
  ASSERT_FALSE(entries.empty()) << "no golden file at " << GoldenDir() + goldenFile;
  int shown = 0, skipped = 0, failed = 0;
  for (const Case& c : *table) {
    Picture p = c.render();
    std::string got = Hash(p);
    auto it = entries.find(c.name);
    if (it == entries.end()) {
      ADD_FAILURE() << "no golden entry; record it, or add the line\n" << c.name << ' ' << got;
      ++failed;
      continue;
    }
    if (!it->second.unrecordable.empty()) {
      std::cout << "skipped: " << c.name << ": the real GDI gave no clean picture when recorded:"
                << it->second.unrecordable << "\n";
      ++skipped;
      continue;
    }
    if (got == it->second.hash) continue;
    // The real GDI can leave rows that an earlier call influenced (see RenderInChild); the
    // recorded picture is the one drawn in a fresh process. Even there Wine may fill rows
    // from memory it never wrote, so a few fresh processes are tried, as when recording.
    bool freshMatch = false, allUnclean = bool(c.check);
    for (int attempt = 0; attempt < 5 && !freshMatch; ++attempt) {
      Picture fresh;
      bool drawn = RenderInChild(c.name, &fresh);
      freshMatch = drawn && Hash(fresh) == it->second.hash;
      if (!drawn || !c.check || c.check(fresh).empty()) allUnclean = false;
    }
    if (freshMatch) {
      std::cout << "note: " << c.name << " matched only when drawn in a fresh process\n";
      continue;
    }
    // Only the real GDI is excused: the shim must draw every recorded picture.
    if (TBX_GOLDEN_REAL_GDI && allUnclean) {
      std::cout << "skipped: " << c.name << ": the real GDI drew no clean picture in five fresh processes\n";
      ++skipped;
      continue;
    }
    ++failed;
    if (++shown > 12) {
      ADD_FAILURE() << c.name << ": hash " << got << ", recorded " << it->second.hash;
      continue;
    }
    std::string expected = "(no picture kept; only the hash)\n";
    auto pic = pictures.find(c.name);
    if (pic != pictures.end()) expected = pic->second;
    ADD_FAILURE() << c.name << ": hash " << got << ", recorded " << it->second.hash << "\n"
                  << "drawn (" << p.width << "x" << p.height << " " << p.format << "):\n"
                  << (p.bits == 1 ? Ascii(p) : std::string("(not a 1-bit picture)\n")) << "recorded:\n"
                  << expected;
  }
  std::cout << table->size() << " cases, " << failed << " failed, " << skipped << " not recordable\n";
}

}  // namespace

std::string Hash(const Picture& picture) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  std::string head = picture.format + " " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                     "x" + std::to_string(picture.bits);
  for (char ch : head) add(uint8_t(ch));
  for (uint8_t b : picture.bytes) add(b);
  return HexOf(h);
}

std::string Ascii(const Picture& picture) {
  std::string text;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) text += picture.Pixel1(x, y) ? '#' : '.';
    text += '\n';
  }
  return text;
}

int Main(int argc, char** argv, const std::vector<Case>& cases, const std::string& file) {
  table = &cases;
  goldenFile = file;
  std::set<std::string> names;
  for (const Case& c : cases) {
    if (!names.insert(c.name).second || c.name.find(' ') != std::string::npos) {
      std::cerr << "case name not unique or with a space: " << c.name << "\n";
      return 2;
    }
  }
  program = argv[0];
  if (argc == 4 && std::string(argv[1]) == "--render") return Render(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--record") return Record(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace golden

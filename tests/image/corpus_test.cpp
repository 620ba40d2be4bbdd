// The real BMP corpus through the image library: every file's packed DIB, as stored in
// the file and as the drawing library delivers it, goes through LoadPackedFromGlobal,
// pixel access, every filter and ExportPackedToGlobal. Run under the sanitizers this
// shows that no header, however broken, makes the library read or write out of bounds.
// Skips when the corpus is absent (TBX_CORPUS_DIR in the environment overrides the build's).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/k33filters.h"
#include "maker/qxDW10/qxDW10.h"
#include "tests/image/picture_builder.h"

namespace {

using imagetest::GetDword;
using imagetest::GlobalBytes;
typedef std::vector<uint8_t> Bytes;

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + got);
  fclose(f);
  return true;
}

// Under Wine a Unix path is reached through the drive that maps the root.
std::string NativePath(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "rb")) {
    fclose(f);
    return path;
  }
  return "Z:" + path;
}

std::string CorpusDir() {
  const char* env = getenv("TBX_CORPUS_DIR");
  std::string dir = std::string(env && *env ? env : TBX_CORPUS_DIR) + "/bmpsuite";
  Bytes probe;
  if (ReadFile(dir + "/MANIFEST.tsv", &probe)) return dir;
  if (ReadFile(NativePath(dir + "/MANIFEST.tsv"), &probe)) return NativePath(dir);
  return "";
}

struct Entry {
  std::string path;
  std::string kind;  // good, questionable, bad
  long headerSize;
};

std::vector<Entry> Manifest(const std::string& dir) {
  std::vector<Entry> entries;
  Bytes bytes;
  if (!ReadFile(dir + "/MANIFEST.tsv", &bytes)) return entries;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream cellStream(line);
    std::string cell;
    while (std::getline(cellStream, cell, '\t')) cells.push_back(cell);
    if (names.empty()) {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size() && i < names.size(); ++i) row[names[i]] = cells[i];
    entries.push_back({row["path"], row["class"], strtol(row["header_size"].c_str(), nullptr, 10)});
  }
  return entries;
}

// Loads one packed DIB and puts the image through everything that touches its pixels.
// Returns whether it loaded.
bool Exercise(const Bytes& packed, const std::string& name) {
  HGLOBAL block = imagetest::PictureBuilder::ToGlobal(packed);
  KImage image;
  const bool loaded = image.LoadPackedFromGlobal(block);
  const Bytes stored = GlobalBytes(block);
  if (!loaded) {
    EXPECT_EQ(stored, packed) << name << ": a refused block stays as it was";
    EXPECT_EQ(image.bits, nullptr) << name;
  } else {
    const DWORD headerBytes = KDIB::HeaderBlockSize(image.header);
    EXPECT_EQ(memcmp(image.header, stored.data(), headerBytes), 0) << name;
    EXPECT_LE(headerBytes + (size_t)image.imageSize, stored.size()) << name;
    EXPECT_EQ(memcmp(image.bits, stored.data() + headerBytes, (size_t)image.imageSize), 0) << name;

    // Export gives back the packed DIB as loaded (image size filled in).
    HGLOBAL out = image.ExportPackedToGlobal();
    EXPECT_NE(out, nullptr) << name;
    if (out) {
      const Bytes exported = GlobalBytes(out);
      EXPECT_EQ(exported, Bytes(stored.begin(), stored.begin() + exported.size())) << name;
      GlobalFree(out);
    }

    // Every pixel, the outside ones, and a write at each corner.
    DWORD sum = 0;
    for (LONG y = -1; y <= image.height; ++y) {
      for (LONG x = -1; x <= image.width; ++x) sum += image.PixelAt(x, y);
    }
    const bool access = TraitsOf(image.format).pixelAccess && image.RowsInBounds();
    EXPECT_EQ(image.SetPixelAt(0, 0, sum), access && image.width > 0 && image.height > 0) << name;
    image.SetPixelAt(image.width - 1, image.height - 1, 0xFFFFFFFF);

    const bool filterable = TraitsOf(image.format).walker != WALK_NONE && image.RowsInBounds();
    for (const KNeighbourhoodFilter* f : SmoothingFilters) {
      const bool filtered = image.ApplyFilter(*f);
      if (image.height > 2) {
        EXPECT_EQ(filtered, filterable) << name;
      }
    }
    for (const KNeighbourhoodFilter* f : EmbossDirections) image.ApplyFilter(*f);

    out = image.ExportPackedToGlobal();
    EXPECT_NE(out, nullptr) << name;
    if (out) GlobalFree(out);
  }
  GlobalFree(block);
  return loaded;
}

class Corpus : public imagetest::HeapCheckedTest {
 protected:
  void SetUp() override {
    imagetest::HeapCheckedTest::SetUp();
    dir = CorpusDir();
    if (dir.empty()) GTEST_SKIP() << "BMP corpus not found";
    entries = Manifest(dir);
    ASSERT_FALSE(entries.empty());
  }

  std::string dir;
  std::vector<Entry> entries;
};

// Files whose packed DIB, as stored, the library must refuse: sizes that do not fit the
// file, impossible planes or bit counts, a negative width, header kinds it does not read.
const std::set<std::string> kRefusedAsStored = {
    "bad/badbitcount.bmp", "bad/badbitssize.bmp", "bad/badheadersize.bmp", "bad/badpalettesize.bmp",
    "bad/badplanes.bmp",   "bad/badwidth.bmp",    "bad/reallybig.bmp",     "bad/shortfile.bmp",
};

TEST_F(Corpus, PackedDibsAsStoredInTheFiles) {
  int loadedGood = 0;
  for (const Entry& e : entries) {
    Bytes file;
    ASSERT_TRUE(ReadFile(dir + "/" + e.path, &file)) << e.path;
    if (file.size() < 14) continue;
    const Bytes packed(file.begin() + 14, file.end());
    const bool loaded = Exercise(packed, e.path);
    const bool readable = e.headerSize == 12 || e.headerSize == 40 || e.headerSize == 108;
    if (kRefusedAsStored.count(e.path)) {
      EXPECT_FALSE(loaded) << e.path;
    } else if (e.kind == "good" && readable) {
      EXPECT_TRUE(loaded) << e.path;
      loadedGood += loaded;
    } else if (!readable) {
      EXPECT_FALSE(loaded) << e.path << ": header size " << e.headerSize;
    }
  }
  EXPECT_GT(loadedGood, 20);
}

TEST_F(Corpus, PackedDibsFromTheDrawingLibrary) {
  HANDLE job = DwgJobOpen();
  ASSERT_NE(job, nullptr);
  int delivered = 0;
  for (const Entry& e : entries) {
    if (!DwgSetExtA(job, (dir + "/" + e.path).c_str(), 0)) continue;
    HGLOBAL dib = DwgGetHandleToDIB(job);
    ASSERT_NE(dib, nullptr) << e.path;
    ++delivered;
    const Bytes packed = GlobalBytes(dib);
    const bool loaded = Exercise(packed, e.path);
    if (e.kind == "good") {
      EXPECT_TRUE(loaded) << e.path;
    }
  }
  DwgJobClose(job);
  EXPECT_GT(delivered, 40);
}

}  // namespace

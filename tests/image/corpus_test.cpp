// The real BMP corpus through the image library: every file's packed DIB, as stored in
// the file and as the drawing library delivers it, goes through LoadPackedFromGlobal,
// pixel access, every filter and ExportPackedToGlobal. Run under the sanitizers this
// shows that no header, however broken, makes the library read or write out of bounds.
// Skips when the corpus is absent (TBX_CORPUS_DIR in the environment overrides the build's).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/k33filters.h"
#include "maker/qxDW10/qxDW10.h"
#include "tests/common/picture_builder.h"
#include "tests/common/heap_balance.h"
#include "tests/maker/dib_check.h"

namespace {

using tbxtest::GlobalBytes;
typedef std::vector<uint8_t> Bytes;

// Loads one packed DIB and puts the image through everything that touches its pixels.
// Returns whether it loaded.
bool Exercise(const Bytes& packed, const std::string& name) {
  HGLOBAL block = tbxtest::ToGlobal(packed);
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

class Corpus : public tbxtest::HeapBalancedTest {
 protected:
  void SetUp() override {
    tbxtest::HeapBalancedTest::SetUp();
    dir = dwtest::BmpSuiteDir();
    if (dir.empty()) GTEST_SKIP() << "BMP corpus not found";
    entries = dwtest::ReadManifest(dir);
    ASSERT_FALSE(entries.empty());
  }

  std::string dir;
  std::vector<std::map<std::string, std::string>> entries;
};

// Files whose packed DIB, as stored, the library must refuse: sizes that do not fit the
// file, impossible planes or bit counts, a negative width, header kinds it does not read.
const std::set<std::string> kRefusedAsStored = {
    "bad/badbitcount.bmp", "bad/badbitssize.bmp", "bad/badheadersize.bmp", "bad/badpalettesize.bmp",
    "bad/badplanes.bmp",   "bad/badwidth.bmp",    "bad/reallybig.bmp",     "bad/shortfile.bmp",
};

TEST_F(Corpus, PackedDibsAsStoredInTheFiles) {
  int loadedGood = 0;
  for (const auto& e : entries) {
    const std::string& path = e.at("path");
    Bytes file;
    ASSERT_TRUE(dwtest::ReadBytes(dir + "/" + path, &file)) << path;
    if (file.size() < 14) continue;
    const Bytes packed(file.begin() + 14, file.end());
    const bool loaded = Exercise(packed, path);
    const std::string& headerSize = e.at("header_size");
    const bool readable = headerSize == "12" || headerSize == "40" || headerSize == "108";
    if (kRefusedAsStored.count(path)) {
      EXPECT_FALSE(loaded) << path;
    } else if (e.at("class") == "good" && readable) {
      EXPECT_TRUE(loaded) << path;
      loadedGood += loaded;
    } else if (!readable) {
      EXPECT_FALSE(loaded) << path << ": header size " << headerSize;
    }
  }
  EXPECT_GT(loadedGood, 20);
}

TEST_F(Corpus, PackedDibsFromTheDrawingLibrary) {
  HANDLE job = DwgJobOpen();
  ASSERT_NE(job, nullptr);
  int delivered = 0;
  for (const auto& e : entries) {
    const std::string& path = e.at("path");
    if (!DwgSetExtA(job, (dir + "/" + path).c_str(), 0)) continue;
    HGLOBAL dib = DwgGetHandleToDIB(job);
    ASSERT_NE(dib, nullptr) << path;
    ++delivered;
    const bool loaded = Exercise(GlobalBytes(dib), path);
    if (e.at("class") == "good") {
      EXPECT_TRUE(loaded) << path;
    }
  }
  DwgJobClose(job);
  EXPECT_GT(delivered, 40);
}

}  // namespace

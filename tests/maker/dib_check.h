// Helpers of the drawing library's tests: files and the corpus, decoding into memory,
// and a reader's view of a packed DIB that says whether its sizes fit its block.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "packed_dib.h"

namespace dwtest {

typedef std::vector<uint8_t> Bytes;

inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline bool ReadBytes(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + got);
  fclose(f);
  return true;
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// A path as the platform's file functions take it: the Windows build runs under
// Wine, where a Unix path is reached through the drive that maps the root.
inline std::string NativePath(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "rb")) {
    fclose(f);
    return path;
  }
  if (!path.empty() && path[0] == '/') {
    const std::string drive = "Z:" + path;
    if (FILE* f = fopen(drive.c_str(), "rb")) {
      fclose(f);
      return drive;
    }
  }
  return path;
}

// The BMP corpus folder (TBX_CORPUS_DIR in the environment overrides the build's
// value), or "" when it is absent.
inline std::string BmpSuiteDir() {
  const char* env = getenv("TBX_CORPUS_DIR");
  const std::string dir = std::string(env && *env ? env : TBX_CORPUS_DIR) + "/bmpsuite";
  const std::string manifest = NativePath(dir + "/MANIFEST.tsv");
  FILE* f = fopen(manifest.c_str(), "rb");
  if (!f) return "";
  fclose(f);
  return manifest.substr(0, manifest.size() - strlen("/MANIFEST.tsv"));
}

// MANIFEST.tsv: one map of column name to value per row.
inline std::vector<std::map<std::string, std::string>> ReadManifest(const std::string& dir) {
  std::vector<std::map<std::string, std::string>> rows;
  Bytes bytes;
  if (!ReadBytes(dir + "/MANIFEST.tsv", &bytes)) return rows;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::istringstream cellStream(line);
    std::string cell;
    while (std::getline(cellStream, cell, '\t')) cells.push_back(cell);
    if (names.empty()) {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

class VectorSink : public qxdw::DibSink {
 public:
  BYTE* Reserve(size_t bytes) override {
    ++reservations;
    block.assign(bytes, 0xCC);  // stray or missing writes show up
    return block.data();
  }
  Bytes block;
  int reservations = 0;
};

// The packed DIB of a file, decoded in memory; false when refused.
inline bool Decode(const Bytes& file, Bytes* dib, bool mayBeTga = false) {
  VectorSink sink;
  const bool ok = qxdw::PackedDibFromFile(file.data(), file.size(), mayBeTga, sink);
  if (ok) *dib = sink.block;
  return ok;
}

// A packed DIB as a reader of 12-, 40- and 108-byte headers sees it: the header
// block (header, masks of compression 3 after it, colour table) and the pixel array
// (image-size field, else stride x rows).
struct DibView {
  bool fits = false;
  std::string why;  // when it does not fit
  uint32_t headerSize = 0, planes = 0, bitCount = 0, compression = 0, imageSize = 0, coloursUsed = 0;
  int64_t width = 0, height = 0;
  uint64_t colours = 0, headerBlock = 0, stride = 0, pixelBytes = 0;
  uint64_t End() const { return headerBlock + pixelBytes; }
};

inline DibView Inspect(const uint8_t* dib, size_t size) {
  DibView v;
  auto fail = [&v](const char* why) {
    v.why = why;
    return v;
  };
  if (size < 12) return fail("shorter than any header");
  v.headerSize = Le32(dib);
  if (v.headerSize == 12) {
    v.width = Le16(dib + 4);
    v.height = Le16(dib + 6);
    v.planes = Le16(dib + 8);
    v.bitCount = Le16(dib + 10);
    v.colours = v.bitCount <= 8 ? uint64_t(1) << v.bitCount : 0;
    v.headerBlock = 12 + 3 * v.colours;
  } else if (v.headerSize == 40 || v.headerSize == 108) {
    if (size < v.headerSize) return fail("header beyond the block");
    v.width = int32_t(Le32(dib + 4));
    v.height = int32_t(Le32(dib + 8));
    v.planes = Le16(dib + 12);
    v.bitCount = Le16(dib + 14);
    v.compression = Le32(dib + 16);
    v.imageSize = Le32(dib + 20);
    v.coloursUsed = Le32(dib + 32);
    if (v.bitCount <= 8) {
      v.colours = v.coloursUsed ? v.coloursUsed : uint64_t(1) << v.bitCount;
    } else {
      v.colours = uint64_t(v.coloursUsed) + (v.compression == 3 ? 3 : 0);
    }
    v.headerBlock = v.headerSize + 4 * v.colours;
  } else {
    return fail("header size not 12, 40 or 108");
  }
  if (v.planes != 1) return fail("planes not 1");
  if (v.width < 1 || v.height == 0) return fail("empty picture");
  switch (v.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: return fail("bit count");
  }
  if (v.compression > 3 || (v.compression == 1 && v.bitCount != 8) || (v.compression == 2 && v.bitCount != 4) ||
      (v.compression == 3 && v.bitCount != 16 && v.bitCount != 32)) {
    return fail("compression");
  }
  const uint64_t rows = v.height < 0 ? uint64_t(-v.height) : uint64_t(v.height);
  v.stride = ((uint64_t(v.width) * v.bitCount + 31) / 32) * 4;
  v.pixelBytes = v.imageSize ? v.imageSize : v.stride * rows;
  if ((v.compression == 0 || v.compression == 3) && v.pixelBytes < v.stride * rows) {
    return fail("pixel array smaller than its rows");
  }
  if (v.headerBlock + v.pixelBytes > size) return fail("pixels beyond the block");
  v.fits = true;
  return v;
}

inline DibView Inspect(const Bytes& dib) { return Inspect(dib.data(), dib.size()); }

}  // namespace dwtest

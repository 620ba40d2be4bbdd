// Picture sizes read from file headers without decoding, as tbxhost checks inputs
// against its limits: every format the drawing library reads, the stream inside a BMP,
// and files cut short or of no known kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/picture_header.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void Le(Bytes& v, uint64_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Be(Bytes& v, uint64_t x, int n) {
  for (int i = n - 1; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
}

Bytes Png(uint32_t width, uint32_t height) {
  Bytes v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Be(v, 13, 4);
  v.insert(v.end(), {'I', 'H', 'D', 'R'});
  Be(v, width, 4);
  Be(v, height, 4);
  v.insert(v.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return v;
}

// Start of image, an APP0 segment, a fill byte, then a frame header of that marker.
Bytes Jpeg(uint8_t frameMarker, uint16_t width, uint16_t height) {
  Bytes v = {0xFF, 0xD8, 0xFF, 0xE0};
  Be(v, 16, 2);
  v.insert(v.end(), 14, 0);
  v.insert(v.end(), {0xFF, 0xFF, frameMarker});
  Be(v, 17, 2);
  v.push_back(8);
  Be(v, height, 2);
  Be(v, width, 2);
  v.insert(v.end(), 10, 0);
  return v;
}

// A BMP file: file header, info header of headerSize bytes, then extra bytes (at the pixel offset).
Bytes Bmp(uint32_t headerSize, int64_t width, int64_t height, uint32_t compression, const Bytes& pixels) {
  Bytes v = {'B', 'M'};
  Le(v, 14 + headerSize + pixels.size(), 4);
  Le(v, 0, 4);
  Le(v, 14 + headerSize, 4);
  Le(v, headerSize, 4);
  if (headerSize == 12) {
    Le(v, uint64_t(width), 2), Le(v, uint64_t(height), 2), Le(v, 1, 2), Le(v, 24, 2);
  } else {
    Le(v, uint64_t(width), 4), Le(v, uint64_t(height), 4), Le(v, 1, 2), Le(v, 24, 2), Le(v, compression, 4);
    v.resize(14 + headerSize, 0);
  }
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

Bytes Gif(uint16_t width, uint16_t height) {
  Bytes v = {'G', 'I', 'F', '8', '9', 'a'};
  Le(v, width, 2);
  Le(v, height, 2);
  v.insert(v.end(), {0, 0, 0});
  return v;
}

Bytes Tga(uint16_t width, uint16_t height) {
  Bytes v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Le(v, width, 2);
  Le(v, height, 2);
  v.insert(v.end(), {24, 0});
  return v;
}

// Bytes put in at an offset.
Bytes Inserted(Bytes v, size_t at, const Bytes& bytes) {
  v.insert(v.begin() + long(at), bytes.begin(), bytes.end());
  return v;
}

Bytes Cut(Bytes v, size_t size) {
  v.resize(size);
  return v;
}

struct Case {
  const char* name;  // the file's name: its ending matters for TGA
  Bytes bytes;
  bool known;
  uint64_t width, height;
};

TEST(PictureHeader, SizesOfEveryFormatAndTheStreamInsideABmp) {
  const Case cases[] = {
      {"plain.bmp", Bmp(40, 300, 200, 0, {}), true, 300, 200},
      {"top-down.bmp", Bmp(40, 300, -200, 0, {}), true, 300, 200},
      {"core.bmp", Bmp(12, 640, 480, 0, {}), true, 640, 480},
      {"v5.bmp", Bmp(124, 16000, 16000, 1, {0, 1}), true, 16000, 16000},
      // A BMP that says 1 x 1 around a PNG of 5000 x 4000: decoded at the stream's size.
      {"png-inside.bmp", Bmp(40, 1, 1, 5, Png(5000, 4000)), true, 5000, 4000},
      {"jpeg-inside.bmp", Bmp(40, 2, 2, 4, Jpeg(0xC0, 9000, 3)), true, 9000, 3},
      {"a.png", Png(1234, 567), true, 1234, 567},
      {"huge.png", Png(0x7FFFFFFF, 0x7FFFFFFF), true, 0x7FFFFFFF, 0x7FFFFFFF},
      {"baseline.jpg", Jpeg(0xC0, 800, 600), true, 800, 600},
      {"progressive.jpg", Jpeg(0xC2, 65535, 2), true, 65535, 2},
      // Bytes between segments are skipped to the next 0xFF, as the decoder skips them.
      {"junk-after-app0.jpg", Inserted(Jpeg(0xC0, 9000, 9000), 20, {0x00, 0x12}), true, 9000, 9000},
      {"a.gif", Gif(10, 20), true, 10, 20},
      {"a.tga", Tga(33, 44), true, 33, 44},
      {"tga-named-otherwise.bin", Tga(33, 44), false, 0, 0},
      {"text.png", Bytes{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, false, 0, 0},
      {"cut.png", Cut(Png(10, 10), 20), false, 0, 0},
      {"cut-before-frame.jpg", Cut(Jpeg(0xC0, 800, 600), 25), false, 0, 0},
      // A Huffman table segment (0xC4) is no frame header.
      {"table-only.jpg", Cut(Jpeg(0xC4, 800, 600), 30), false, 0, 0},
      {"empty.bmp", Bytes{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    FILE* file = std::fopen(c.name, "wb");
    ASSERT_NE(file, nullptr) << c.name;
    if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
    std::fclose(file);
    PictureSize size;
    EXPECT_EQ(ReadPictureSize(c.name, &size), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(size.width, c.width) << c.name;
      EXPECT_EQ(size.height, c.height) << c.name;
    }
    std::remove(c.name);
  }
  PictureSize size;
  EXPECT_FALSE(ReadPictureSize("no-such-file.png", &size));
}

}  // namespace

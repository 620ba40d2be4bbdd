// PNG, JPEG, GIF and TGA files to packed DIBs: pixels, bottom-up rows, padding, 24
// against 32 bits, and refusals. The files are made here: PNG and JPEG with the
// distribution's stb_image_write, TGA and GIF byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "dib_check.h"

#include "stb_image_write.h"  // compiled in stb_write.cpp
// The writer's deflate, which its header leaves undeclared (a block from malloc).
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

// The sanitizer build fails any single allocation above 1 GiB (no picture decoded here
// needs one; a length taken on trust from a file may ask for it) and fills fresh
// blocks with 0xBE, so that decoder state read before it is written shows in the pixels.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024:max_malloc_fill_size=1048576"; }

namespace {

using dwtest::Bytes;
using dwtest::Cat;
using dwtest::Le16;
using dwtest::Le32;
using dwtest::Put16;
using dwtest::Put32;

// A picture as its rows from the top, 4 bytes (R, G, B, A) per pixel.
struct Picture {
  int width, height;
  Bytes rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

Picture Gradient(int width, int height, bool alpha) {
  Picture p{width, height, Bytes(size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p.rgba[(size_t(y) * width + x) * 4];
      px[0] = uint8_t(10 + 40 * x + y);
      px[1] = uint8_t(200 - 30 * y);
      px[2] = uint8_t(7 * x + 50 * y);
      px[3] = alpha ? uint8_t(255 - 60 * x - 10 * y) : 255;
    }
  }
  return p;
}

// The picture's samples in the given channel layout (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA).
Bytes Samples(const Picture& p, int channels) {
  Bytes out;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = p.At(x, y);
      if (channels <= 2) out.push_back(px[0]); else out.insert(out.end(), px, px + 3);
      if (channels == 2 || channels == 4) out.push_back(px[3]);
    }
  }
  return out;
}

// A grey picture keeps only the red channel of its source as the grey value.
Picture Grey(Picture p) {
  for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i + 1] = p.rgba[i + 2] = p.rgba[i];
  return p;
}

void Append(void* context, void* data, int size) {
  Bytes* out = static_cast<Bytes*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

Bytes Png(const Picture& p, int channels) {
  const Bytes samples = Samples(p, channels);
  Bytes file;
  EXPECT_TRUE(stbi_write_png_to_func(Append, &file, p.width, p.height, channels, samples.data(),
                                     p.width * channels));
  return file;
}

// A baseline JPEG as the writer makes it: SOI, APP0, DQT, SOF0, one DHT segment with
// the four tables (DC and AC 0 for luma, 1 for chroma), SOS of three components, EOI.
Bytes StbJpeg(const Picture& p, int quality) {
  const Bytes samples = Samples(p, 3);
  Bytes file;
  EXPECT_TRUE(stbi_write_jpg_to_func(Append, &file, p.width, p.height, 3, samples.data(), quality));
  return file;
}

// Where the first segment with that marker starts (at its 0xFF), walking the segments
// from the start of the image; the writer's files have no junk between them.
size_t FindSegment(const Bytes& jpeg, uint8_t marker) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != marker && jpeg[at + 1] != 0xDA) {
    at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
  }
  EXPECT_TRUE(at + 4 <= jpeg.size() && jpeg[at + 1] == marker) << "no segment FF" << std::hex << int(marker);
  return at;
}

size_t SegmentBytes(const Bytes& jpeg, size_t at) { return 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]); }

// A BMP file whose pixels are the stream (compression 4: JPEG, 5: PNG).
Bytes EmbeddedInBmp(const Bytes& stream, uint32_t compression, int width, int height) {
  Bytes file(54 + stream.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, uint32_t(54 + stream.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, uint32_t(width));
  Put32(file, 22, uint32_t(height));
  Put16(file, 26, 1);
  Put32(file, 30, compression);
  Put32(file, 34, uint32_t(stream.size()));
  std::copy(stream.begin(), stream.end(), file.begin() + 54);
  return file;
}

Bytes StbTga(const Picture& p, int channels) {
  const Bytes samples = Samples(p, channels);
  Bytes file;
  EXPECT_TRUE(stbi_write_tga_to_func(Append, &file, p.width, p.height, channels, samples.data()));
  return file;
}

// The PNG with an empty data chunk in front of its first one (valid: decoders join
// the data of all chunks).
Bytes WithEmptyFirstDataChunk(Bytes png) {
  const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  png.insert(png.begin() + 8 + 25, empty.begin(), empty.end());  // after the signature and IHDR
  return png;
}

// The writer's PNG (signature, IHDR, IDAT, IEND) with its data chunk's length field
// set; the decoder does not check CRCs.
Bytes WithDataChunkLength(Bytes png, uint32_t length) {
  const size_t at = 8 + 25;  // after the signature and IHDR
  EXPECT_EQ(std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8), "IDAT");
  for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  return png;
}

// A 1-bit grey PNG of the pixels (0 or 1, rows from the top), Adam7-interlaced or not,
// every row with filter 0; its data chunk is `extra` zero bytes longer than the rows.
Bytes OneBitPng(int width, int height, const std::vector<uint8_t>& pixels, bool interlaced, size_t extra = 0) {
  static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
  const int passes = interlaced ? 7 : 1;
  Bytes raw;
  for (int pass = 0; pass < passes; ++pass) {
    const int* q = interlaced ? kPasses[pass] : nullptr;
    const int x0 = q ? q[0] : 0, y0 = q ? q[1] : 0, dx = q ? q[2] : 1, dy = q ? q[3] : 1;
    if (x0 >= width) continue;
    for (int y = y0; y < height; y += dy) {
      raw.push_back(0);
      int bit = 0;
      for (int x = x0; x < width; x += dx, ++bit) {
        if (bit % 8 == 0) raw.push_back(0);
        if (pixels[size_t(y) * width + x]) raw.back() |= uint8_t(0x80 >> (bit % 8));
      }
    }
  }
  raw.resize(raw.size() + extra, 0);
  int compressedSize = 0;
  unsigned char* compressed = stbi_zlib_compress(raw.data(), int(raw.size()), &compressedSize, 9);
  auto chunk = [](Bytes& file, const char* kind, const Bytes& data) {  // the decoder does not check CRCs
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(data.size() >> (24 - 8 * i)));
    file.insert(file.end(), kind, kind + 4);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), 4, 0);
  };
  Bytes header;
  for (int value : {width, height})
    for (int i = 0; i < 4; ++i) header.push_back(uint8_t(uint32_t(value) >> (24 - 8 * i)));
  header.insert(header.end(), {1, 0, 0, 0, uint8_t(interlaced ? 1 : 0)});
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", Bytes(compressed, compressed + compressedSize));
  chunk(file, "IEND", {});
  free(compressed);
  return file;
}

// An uncompressed true-colour TGA, rows stored from the bottom unless topFirst.
Bytes HandTga(const Picture& p, int bits, bool topFirst) {
  Bytes file(18, 0);
  file[2] = 2;
  Put16(file, 12, uint32_t(p.width));
  Put16(file, 14, uint32_t(p.height));
  file[16] = uint8_t(bits);
  file[17] = uint8_t((topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0));
  for (int row = 0; row < p.height; ++row) {
    const int y = topFirst ? row : p.height - 1 - row;
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = p.At(x, y);
      file.insert(file.end(), {px[2], px[1], px[0]});
      if (bits == 32) file.push_back(px[3]);
    }
  }
  return file;
}

// A GIF of up to four colours whose LZW data is sent as literal codes, with a clear
// code before the code table would grow, so that every code stays 3 bits wide.
// Index `transparent` (or -1) is marked transparent.
Bytes HandGif(int width, int height, const uint8_t palette[4][3], const std::vector<int>& indices, int transparent) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x81, 0, 0};
  Put16(file, 6, uint32_t(width));
  Put16(file, 8, uint32_t(height));
  for (int i = 0; i < 4; ++i) file.insert(file.end(), palette[i], palette[i] + 3);
  if (transparent >= 0) file.insert(file.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(transparent), 0});
  file.insert(file.end(), {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                           uint8_t(height >> 8), 0, 2});
  std::vector<int> codes;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 2 == 0) codes.push_back(4);  // clear
    codes.push_back(indices[i]);
  }
  codes.push_back(5);  // end
  Bytes data;
  uint32_t bits = 0;
  int count = 0;
  for (int code : codes) {
    bits |= uint32_t(code) << count;
    count += 3;
    while (count >= 8) {
      data.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) data.push_back(uint8_t(bits));
  EXPECT_LT(data.size(), 256u);
  file.push_back(uint8_t(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), {0, 0x3B});
  return file;
}

// The DIB holds the picture: 40-byte header, bottom-up rows, BGR(A), padding zero.
void ExpectDib(const Bytes& dib, const Picture& p, int bits, int tolerance = 0) {
  const uint32_t bytesPerPixel = uint32_t(bits / 8);
  const uint32_t stride = (uint32_t(p.width) * bytesPerPixel + 3) & ~3u;
  ASSERT_EQ(dib.size(), 40u + stride * uint32_t(p.height));
  EXPECT_EQ(Le32(&dib[0]), 40u);
  EXPECT_EQ(int32_t(Le32(&dib[4])), p.width);
  EXPECT_EQ(int32_t(Le32(&dib[8])), p.height);  // positive: bottom-up
  EXPECT_EQ(Le16(&dib[12]), 1u);
  EXPECT_EQ(Le16(&dib[14]), uint32_t(bits));
  EXPECT_EQ(Le32(&dib[16]), 0u);
  EXPECT_EQ(Le32(&dib[20]), stride * uint32_t(p.height));
  EXPECT_EQ(Le32(&dib[32]), 0u);
  EXPECT_TRUE(dwtest::Inspect(dib).fits);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* row = &dib[40 + size_t(p.height - 1 - y) * stride];
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* got = row + size_t(x) * bytesPerPixel;
      const uint8_t* want = p.At(x, y);
      const int expected[4] = {want[2], want[1], want[0], want[3]};
      for (uint32_t c = 0; c < bytesPerPixel; ++c) {
        EXPECT_LE(std::abs(int(got[c]) - expected[c]), tolerance)
            << "pixel (" << x << ", " << y << ") byte " << c;
      }
    }
    for (uint32_t pad = uint32_t(p.width) * bytesPerPixel; pad < stride; ++pad) {
      EXPECT_EQ(row[pad], 0) << "padding of row " << y;
    }
  }
}

struct PictureCase {
  const char* name;
  Bytes file;
  Picture picture;  // as it decodes
  int bits;
  bool tga;
};

TEST(PictureDecode, LosslessFormatsGiveTheirPixelsBottomUp) {
  const Picture rgb = Gradient(3, 2, false), rgba = Gradient(2, 3, true), wide = Gradient(5, 2, false);
  const Picture greyAlpha = Grey(Gradient(1, 2, true));
  const Picture opaqueGrey = Grey(Gradient(5, 1, false));
  const Bytes png = Png(rgb, 3);
  const PictureCase cases[] = {
      {"PNG RGB, 9-byte rows padded", png, rgb, 24, false},
      {"PNG RGBA", Png(rgba, 4), rgba, 32, false},
      {"PNG grey", Png(opaqueGrey, 1), opaqueGrey, 24, false},
      {"PNG grey and alpha", Png(greyAlpha, 2), greyAlpha, 32, false},
      {"PNG with an empty first data chunk", WithEmptyFirstDataChunk(Png(rgb, 3)), rgb, 24, false},
      {"PNG with bytes after its end chunk", Cat({png, Bytes(7, 0xEE)}), rgb, 24, false},
      {"PNG whose end chunk lacks its CRC", Bytes(png.begin(), png.end() - 4), rgb, 24, false},
      {"TGA 24 bits from the bottom", HandTga(rgb, 24, false), rgb, 24, true},
      {"TGA 24 bits from the top", HandTga(wide, 24, true), wide, 24, true},
      {"TGA 32 bits", HandTga(rgba, 32, false), rgba, 32, true},
      {"TGA run-length RGB", StbTga(wide, 3), wide, 24, true},
      {"TGA run-length RGBA", StbTga(rgba, 4), rgba, 32, true},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    dwtest::VectorSink sink;
    ASSERT_TRUE(qxdw::PackedDibFromFile(c.file.data(), c.file.size(), c.tga, sink));
    EXPECT_EQ(sink.reservations, 1);
    ExpectDib(sink.block, c.picture, c.bits);
  }
}

// The inflated data may grow only to the picture's own rows; the passes of an
// interlaced picture take more bytes than its rows, and are still decoded.
TEST(PictureDecode, PngDataIsInflatedUpToThePicturesRows) {
  const int width = 2001, height = 1999;  // passes of 1-bit rows that end in part bytes
  std::vector<uint8_t> pixels(size_t(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 / 3 + i / 5) % 2);
  Bytes plain, interlaced;
  ASSERT_TRUE(dwtest::Decode(OneBitPng(width, height, pixels, false), &plain));
  ASSERT_TRUE(dwtest::Decode(OneBitPng(width, height, pixels, true), &interlaced));
  EXPECT_TRUE(plain == interlaced) << "the interlaced picture decodes to the same pixels";
  // 8 MiB of data past the rows of a 100 x 100 picture: refused, not inflated.
  Bytes bomb;
  EXPECT_FALSE(dwtest::Decode(OneBitPng(100, 100, std::vector<uint8_t>(10000), false, size_t(8) << 20), &bomb));
}

TEST(PictureDecode, GifGivesBgraWithItsTransparency) {
  const uint8_t palette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const std::vector<int> indices = {0, 1, 2, 3, 3, 2};  // 3 x 2, top row first
  Picture expected{3, 2, Bytes()};
  for (int i : indices) expected.rgba.insert(expected.rgba.end(), {palette[i][0], palette[i][1], palette[i][2], 255});

  Bytes dib;
  ASSERT_TRUE(dwtest::Decode(HandGif(3, 2, palette, indices, -1), &dib));
  ExpectDib(dib, expected, 32);

  // White is transparent: alpha 0 there (the decoder gives it as black).
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] == 3) {
      uint8_t* px = &expected.rgba[i * 4];
      px[0] = px[1] = px[2] = px[3] = 0;
    }
  }
  ASSERT_TRUE(dwtest::Decode(HandGif(3, 2, palette, indices, 3), &dib));
  ExpectDib(dib, expected, 32);
}

TEST(PictureDecode, JpegKeepsColoursAndOrientation) {
  // 16 x 16, red above blue, at the best quality (no chroma subsampling).
  Picture p{16, 16, Bytes(16 * 16 * 4)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t* px = &p.rgba[(size_t(y) * 16 + x) * 4];
      px[0] = y < 8 ? 220 : 20;
      px[1] = 30;
      px[2] = y < 8 ? 40 : 230;
      px[3] = 255;
    }
  }
  Bytes dib;
  ASSERT_TRUE(dwtest::Decode(StbJpeg(p, 100), &dib));
  // The colour edge lies on a block boundary, so no block mixes the two colours.
  ExpectDib(dib, p, 24, 12);
}

// The decoder reads a scan with whatever its Huffman tables hold; a scan that selects
// a table the stream has not defined before it is refused before decoding.
TEST(PictureDecode, JpegScansUseOnlyHuffmanTablesDefinedBeforeThem) {
  const Bytes good = StbJpeg(Gradient(8, 8, false), 90);
  Bytes goodDib;
  ASSERT_TRUE(dwtest::Decode(good, &goodDib));
  const size_t dht = FindSegment(good, 0xC4), sos = FindSegment(good, 0xDA);
  const Bytes tables(good.begin() + long(dht), good.begin() + long(dht + SegmentBytes(good, dht)));
  Bytes without = good;
  without.erase(without.begin() + long(dht), without.begin() + long(dht + tables.size()));

  Bytes renamed = good;
  renamed[dht + 1] = 0xE6;  // an application segment now, which the decoder skips
  Bytes late = without;
  late.insert(late.end() - 2, tables.begin(), tables.end());  // after the scan, before the end
  // Scan components: id, then DC table (high nibble) and AC table (low nibble).
  auto selecting = [&](int component, uint8_t tables) {
    Bytes b = good;
    b[sos + 6 + 2 * size_t(component)] = tables;
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
  } refused[] = {
      {"Huffman-table marker changed to an application marker", renamed},
      {"Huffman tables after the scan", late},
      {"third component selecting DC table 2", selecting(2, 0x21)},
      {"third component selecting AC table 3", selecting(2, 0x13)},
      {"the same inside a BMP", EmbeddedInBmp(renamed, 4, 8, 8)},
  };
  for (const auto& c : refused) {
    dwtest::VectorSink sink;
    EXPECT_FALSE(qxdw::PackedDibFromFile(c.file.data(), c.file.size(), false, sink)) << c.name;
    EXPECT_EQ(sink.reservations, 0) << c.name;
  }

  Bytes early = without;
  early.insert(early.begin() + 2, tables.begin(), tables.end());  // right after the start of the image
  Bytes dib;
  ASSERT_TRUE(dwtest::Decode(early, &dib));
  EXPECT_EQ(dib, goodDib);
}

// An 8 x 8 grey progressive JPEG whose coefficients are all 0 (mid-grey): a DC scan
// with one bit of approximation, a spectral AC scan, the DC refinement. The Huffman
// tables are DC 0 and AC 0 with one code each; the selectors of each scan are given.
Bytes ProgressiveGrey(uint8_t dcFirst, uint8_t ac, uint8_t dcRefine) {
  Bytes f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  f.resize(f.size() + 64, 1);
  f.insert(f.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
  for (uint8_t table : {0x00, 0x10}) {  // DC 0 and AC 0: symbol 0 (DC difference 0, end of block) as code "0"
    f.insert(f.end(), {0xFF, 0xC4, 0x00, 0x14, table, 1});
    f.resize(f.size() + 15, 0);
    f.push_back(0x00);
  }
  auto scan = [&f](uint8_t tables, uint8_t start, uint8_t end, uint8_t approximation) {
    // One component; its data is the one code "0" (or refinement bit 0), padded with ones.
    f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, tables, start, end, approximation, 0x7F});
  };
  scan(dcFirst, 0, 0, 0x01);
  scan(ac, 1, 63, 0x00);
  scan(dcRefine, 0, 0, 0x10);
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// Progressive scans read one kind of table or none: a first DC scan its DC table, an
// AC scan its AC table, a DC refinement none. Table 3 is never defined.
TEST(PictureDecode, ProgressiveScansNeedOnlyTheTablesTheyRead) {
  Picture grey{8, 8, Bytes(8 * 8 * 4, 128)};
  for (size_t i = 3; i < grey.rgba.size(); i += 4) grey.rgba[i] = 255;
  Bytes dib;
  ASSERT_TRUE(dwtest::Decode(ProgressiveGrey(0x03, 0x30, 0x33), &dib));
  ExpectDib(dib, grey, 24);

  EXPECT_FALSE(dwtest::Decode(ProgressiveGrey(0x33, 0x30, 0x33), &dib)) << "first DC scan, DC table 3";
  EXPECT_FALSE(dwtest::Decode(ProgressiveGrey(0x03, 0x33, 0x33), &dib)) << "AC scan, AC table 3";
}

// The decoder's blocks start zeroed: a JPEG whose quantisation tables were never
// defined decodes with tables of zeros, every coefficient vanishes, and the picture is
// flat mid-grey rather than whatever the heap held.
TEST(PictureDecode, JpegDecoderStateStartsZeroed) {
  Bytes file = StbJpeg(Gradient(8, 8, false), 90);
  file[FindSegment(file, 0xDB) + 1] = 0xE7;  // an application segment now
  Picture grey{8, 8, Bytes(8 * 8 * 4, 128)};
  for (size_t i = 3; i < grey.rgba.size(); i += 4) grey.rgba[i] = 255;
  Bytes dib;
  ASSERT_TRUE(dwtest::Decode(file, &dib));
  ExpectDib(dib, grey, 24);
}

TEST(PictureDecode, BrokenOrUnrecognisedFilesAreRefused) {
  const Bytes png = Png(Gradient(4, 4, false), 3);
  const Bytes tga = HandTga(Gradient(2, 2, false), 24, false);
  Bytes tgaBomb = tga;  // run-length, 4000 x 4000, with 12 bytes of data
  tgaBomb[2] = 10;
  Put16(tgaBomb, 12, 4000);
  Put16(tgaBomb, 14, 4000);
  Bytes wide = png, huge = png;
  // IHDR: width at 16, height at 20 (big-endian); the decoder does not check the CRC.
  auto setSize = [](Bytes& b, uint32_t w, uint32_t h) {
    for (int i = 0; i < 4; ++i) {
      b[16 + i] = uint8_t(w >> (24 - 8 * i));
      b[20 + i] = uint8_t(h >> (24 - 8 * i));
    }
  };
  setSize(wide, 40000, 1);      // above the dimension limit
  setSize(huge, 10000, 10000);  // a pixel array above the memory limit
  Bytes jpegJunk = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8};
  // A Huffman table segment declaring 300 symbols (at most 256 exist), right after
  // the start of the image, and after the scan of a good JPEG in place of its end.
  Bytes badTable = {0xFF, 0xC4, 0x01, 0x3F, 0x00};
  for (int i = 0; i < 16; ++i) badTable.push_back(i == 14 ? 45 : i == 15 ? 255 : 0);
  badTable.resize(badTable.size() + 300, 0x11);
  const Bytes start = {0xFF, 0xD8}, end = {0xFF, 0xD9};
  Bytes jpegBadTable = start;
  jpegBadTable.insert(jpegBadTable.end(), badTable.begin(), badTable.end());
  jpegBadTable.insert(jpegBadTable.end(), end.begin(), end.end());
  Bytes jpegBadTableLate = StbJpeg(Gradient(8, 8, false), 90);
  {
    Bytes good;
    ASSERT_TRUE(dwtest::Decode(jpegBadTableLate, &good));
    jpegBadTableLate.resize(jpegBadTableLate.size() - 2);  // the end-of-image marker
    jpegBadTableLate.insert(jpegBadTableLate.end(), badTable.begin(), badTable.end());
    jpegBadTableLate.insert(jpegBadTableLate.end(), end.begin(), end.end());
  }
  Bytes gifJunk = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  // A 4000 x 4000 screen (the decoder holds 9 bytes a pixel of it) with one 1 x 1 frame
  // of two LZW bytes: clear, index 0, end.
  const Bytes gifScreen = {'G', 'I', 'F', '8', '9', 'a', 0xA0, 0x0F, 0xA0, 0x0F, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                           ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
  // The decoder reserved a data chunk's claimed length before reading it.
  const Bytes claims2GiB = WithDataChunkLength(png, 0x7FFFFFF0);
  const struct {
    const char* name;
    Bytes file;
    bool tga;
  } cases[] = {
      {"empty", {}, true},
      {"PNG signature only", Bytes(png.begin(), png.begin() + 8), false},
      {"PNG cut in its data", Bytes(png.begin(), png.begin() + long(png.size()) - 20), false},
      {"PNG wider than the limit", wide, false},
      {"PNG bigger than the memory limit", huge, false},
      {"PNG data chunk claiming 2 GiB", claims2GiB, false},
      {"the same PNG inside a BMP", EmbeddedInBmp(claims2GiB, 5, 4, 4), false},
      {"JPEG signature and junk", jpegJunk, true},
      {"JPEG table of 300 symbols", jpegBadTable, true},
      {"JPEG table of 300 symbols after the scan", jpegBadTableLate, false},
      {"GIF without an image", gifJunk, true},
      {"GIF whose screen its frame cannot paint", gifScreen, false},
      {"TGA not allowed by name", tga, false},
      {"TGA with its pixels cut", Bytes(tga.begin(), tga.end() - 1), true},
      {"TGA claiming more pixels than its run-length data can hold", tgaBomb, true},
      {"no signature, not a TGA either", Bytes(40, 0x55), true},
  };
  for (const auto& c : cases) {
    dwtest::VectorSink sink;
    EXPECT_FALSE(qxdw::PackedDibFromFile(c.file.data(), c.file.size(), c.tga, sink)) << c.name;
    EXPECT_EQ(sink.reservations, 0) << c.name;
  }
}

}  // namespace

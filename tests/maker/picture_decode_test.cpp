// PNG, JPEG, GIF and TGA files to packed DIBs: pixels, bottom-up rows, padding, 24
// against 32 bits, and refusals. The files are made here: PNG and JPEG with the
// distribution's stb_image_write, TGA and GIF byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "dib_check.h"

#include "stb_image_write.h"  // compiled in stb_write.cpp

namespace {

using dwtest::Bytes;
using dwtest::Le16;
using dwtest::Le32;
using dwtest::Put16;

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
  const PictureCase cases[] = {
      {"PNG RGB, 9-byte rows padded", Png(rgb, 3), rgb, 24, false},
      {"PNG RGBA", Png(rgba, 4), rgba, 32, false},
      {"PNG grey", Png(opaqueGrey, 1), opaqueGrey, 24, false},
      {"PNG grey and alpha", Png(greyAlpha, 2), greyAlpha, 32, false},
      {"PNG with an empty first data chunk", WithEmptyFirstDataChunk(Png(rgb, 3)), rgb, 24, false},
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
  const Bytes samples = Samples(p, 3);
  Bytes file;
  ASSERT_TRUE(stbi_write_jpg_to_func(Append, &file, 16, 16, 3, samples.data(), 100));
  Bytes dib;
  ASSERT_TRUE(dwtest::Decode(file, &dib));
  // The colour edge lies on a block boundary, so no block mixes the two colours.
  ExpectDib(dib, p, 24, 12);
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
  Bytes jpegBadTableLate;
  {
    const Bytes samples = Samples(Gradient(8, 8, false), 3);
    ASSERT_TRUE(stbi_write_jpg_to_func(Append, &jpegBadTableLate, 8, 8, 3, samples.data(), 90));
    Bytes good;
    ASSERT_TRUE(dwtest::Decode(jpegBadTableLate, &good));
    jpegBadTableLate.resize(jpegBadTableLate.size() - 2);  // the end-of-image marker
    jpegBadTableLate.insert(jpegBadTableLate.end(), badTable.begin(), badTable.end());
    jpegBadTableLate.insert(jpegBadTableLate.end(), end.begin(), end.end());
  }
  Bytes gifJunk = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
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
      {"JPEG signature and junk", jpegJunk, true},
      {"JPEG table of 300 symbols", jpegBadTable, true},
      {"JPEG table of 300 symbols after the scan", jpegBadTableLate, false},
      {"GIF without an image", gifJunk, true},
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

// Decodes a packed DIB (header block then pixels) of any format the module can return
// into top-down RGBA rows, for writing pictures in other file formats.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, red, green, blue, alpha; top row first
  bool fourthByte = false;      // alpha holds the DIB's fourth byte (32-bit formats); else 255
};

// False with *error set when the block is not a DIB this decoder can read, or its
// sizes do not fit in the block.
bool DecodePackedDib(const uint8_t* dib, size_t size, RgbaPicture* out, std::string* error);

// Bytes of the header block: header, masks and colour table, as the module lays them out.
bool PackedDibHeaderBlockSize(const uint8_t* dib, size_t size, size_t* bytes);

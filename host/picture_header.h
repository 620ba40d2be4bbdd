// The size of a picture file as its header states it, read without decoding, so that a
// picture too large for the limits is refused before anything decodes it.
#pragma once
#include <stdint.h>

#include <string>

struct PictureSize {
  uint64_t width = 0;
  uint64_t height = 0;
  // Bits per pixel of the decoded picture: a BMP's own, else 32 (24 or 32).
  uint32_t bitsPerPixel = 32;
  // What the drawing library holds while it decodes the file, where that is more than
  // 4 bytes a pixel: a 16-bit PNG's samples at 16 bits; a GIF's canvas, background and
  // history (9 bytes a pixel). 0 otherwise.
  uint64_t decodingBytes = 0;
  // The file begins as a PNG, JPEG or GIF does, also when its size is not found.
  bool signature = false;
};

// BMP (and the PNG or JPEG stream a BMP may carry), PNG, JPEG, GIF, and TGA when the
// name ends in ".tga". False when the file is none of these or is cut short before its
// size; the larger of the two sizes when a BMP carries a stream. A JPEG's frame header
// is found past any bytes between its segments, as the drawing library finds it.
bool ReadPictureSize(const std::string& path, PictureSize* size);

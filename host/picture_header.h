// The size of a picture file as its header states it, read without decoding, so that a
// picture too large for the limits is refused before anything decodes it.
#pragma once
#include <stdint.h>

#include <string>

struct PictureSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// BMP (and the PNG or JPEG stream a BMP may carry), PNG, JPEG, GIF, and TGA when the
// name ends in ".tga". False when the file is none of these or is cut short before its
// size; the larger of the two sizes when a BMP carries a stream.
bool ReadPictureSize(const std::string& path, PictureSize* size);

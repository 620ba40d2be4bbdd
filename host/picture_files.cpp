#include "host/picture_files.h"

#include <stdio.h>

#include <vector>

#include "host/dib_decode.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

bool WriteBmpFile(const std::string& path, const uint8_t* dib, size_t size, std::string* error) {
  size_t headerBlock = 0;
  if (!PackedDibHeaderBlockSize(dib, size, &headerBlock)) return *error = "result is not a DIB", false;
  const size_t fileSize = 14 + size;
  const size_t offset = 14 + headerBlock;
  uint8_t header[14] = {'B', 'M'};
  for (int i = 0; i < 4; ++i) header[2 + i] = uint8_t(fileSize >> (8 * i));
  for (int i = 0; i < 4; ++i) header[10 + i] = uint8_t(offset >> (8 * i));
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return *error = "cannot write '" + path + "'", false;
  bool ok = fwrite(header, 1, sizeof header, file) == sizeof header && fwrite(dib, 1, size, file) == size;
  ok = (fclose(file) == 0) && ok;
  if (!ok) *error = "cannot write '" + path + "'";
  return ok;
}

bool WritePngFile(const std::string& path, const uint8_t* dib, size_t size, bool keepAlpha, std::string* error) {
  RgbaPicture picture;
  if (!DecodePackedDib(dib, size, &picture, error)) return false;
  const bool alpha = keepAlpha && picture.fourthByte;
  std::vector<uint8_t> rows;
  const int channels = alpha ? 4 : 3;
  rows.reserve(size_t(picture.width) * size_t(picture.height) * size_t(channels));
  for (size_t i = 0; i < picture.pixels.size(); i += 4) rows.insert(rows.end(), &picture.pixels[i], &picture.pixels[i] + channels);
  if (!stbi_write_png(path.c_str(), picture.width, picture.height, channels, rows.data(), picture.width * channels))
    return *error = "cannot write '" + path + "'", false;
  return true;
}

// Writing result pictures: BMP as the packed DIB returned, PNG and JPEG converted from it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "host/files.h"

enum class PictureFormat { kBmp, kPng, kJpeg };

// The format a file name's ending names (.bmp, .png, .jpg, .jpeg, any letter case).
bool FormatOfName(const std::string& name, PictureFormat* format);
// The format a --format word names: bmp, png, jpg or jpeg.
bool FormatOfWord(const std::string& word, PictureFormat* format);
// "bmp", "png" or "jpg".
const char* ExtensionOf(PictureFormat format);

struct WriteOptions {
  PictureFormat format = PictureFormat::kPng;
  bool keepAlpha = false;  // PNG: a 32-bit DIB's fourth byte becomes alpha
  int quality = 90;        // JPEG, 1 to 100
};

// Writes the packed DIB to file. releaseDib runs once the DIB's bytes are no longer
// needed: after writing for BMP, before encoding for PNG and JPEG, so that the result
// and its converted copy are not held at the same time. Running out of memory throws
// std::bad_alloc, with nothing of the conversion left allocated.
bool WritePicture(OutputFile& file, const uint8_t* dib, size_t size, const WriteOptions& options,
                  const std::function<void()>& releaseDib, std::string* error);

// The bytes a conversion holds at most besides the DIB (for the memory limit).
uint64_t ConversionBytes(PictureFormat format, uint64_t width, uint64_t height);

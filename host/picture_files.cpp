/*
 * Turns a packed DIB into a picture file. BMP needs only a file header in front of the unchanged
 * bytes; PNG and JPEG go through a decoded RGBA copy and the stb encoder, whose output reaches the
 * file through a callback. The encoder's allocations are routed through functions that record each
 * block while an encoder call runs, so an exception can pass through the C code without leaking.
 * That record is one global pointer, so two encoder calls must not run at the same time.
 */
#include "host/picture_files.h"

#include <stdlib.h>

#include <new>
#include <set>
#include <vector>

#include "host/dib_decode.h"

namespace {

// The encoder's blocks, so that a failed allocation can throw and still free every
// block the encoder had made (it checks few of its allocations itself).
std::set<void*>* encoderBlocks = nullptr;

// Asking for at least one byte makes a null result mean failure and nothing else. When realloc
// fails, old is still allocated and still recorded, so Encoded frees it.
void* EncoderAlloc(void* old, size_t bytes) {
  void* block = realloc(old, bytes ? bytes : 1);
  if (!block) throw std::bad_alloc();
  if (encoderBlocks) {
    if (old) encoderBlocks->erase(old);
    encoderBlocks->insert(block);
  }
  return block;
}

void EncoderFree(void* block) {
  if (block && encoderBlocks) encoderBlocks->erase(block);
  free(block);
}

}  // namespace

// These must be defined before stb_image_write.h is included, or the encoder would use the plain C
// allocator and its blocks would go unrecorded.
#define STBIW_MALLOC(bytes) EncoderAlloc(nullptr, bytes)
#define STBIW_REALLOC(block, bytes) EncoderAlloc(block, bytes)
#define STBIW_FREE(block) EncoderFree(block)
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

// Only text is lowered, so end must be given in lower case.
bool EndsWith(const std::string& text, const char* end) {
  const std::string tail = end;
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

void WriteToFile(void* context, void* data, int size) {
  static_cast<OutputFile*>(context)->Write(data, size_t(size));
}

// Runs an encoder call; every block it made is freed when it throws.
template <class Encode>
int Encoded(Encode encode) {
  std::set<void*> blocks;
  // blocks lives on this stack frame, so the global pointer is reset on both ways out.
  encoderBlocks = &blocks;
  try {
    const int ok = encode();
    encoderBlocks = nullptr;
    return ok;
  } catch (...) {
    encoderBlocks = nullptr;
    for (void* block : blocks) free(block);
    throw;
  }
}

}  // namespace

bool FormatOfName(const std::string& name, PictureFormat* format) {
  if (EndsWith(name, ".bmp")) return *format = PictureFormat::kBmp, true;
  if (EndsWith(name, ".png")) return *format = PictureFormat::kPng, true;
  if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg")) return *format = PictureFormat::kJpeg, true;
  return false;
}

bool FormatOfWord(const std::string& word, PictureFormat* format) { return FormatOfName("." + word, format); }

const char* ExtensionOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::kBmp: return "bmp";
    case PictureFormat::kPng: return "png";
    default: return "jpg";
  }
}

uint64_t ConversionBytes(PictureFormat format, uint64_t width, uint64_t height) {
  const uint64_t rgba = width * height * 4;
  switch (format) {
    case PictureFormat::kBmp: return 0;
    // Each row gets one extra byte for its filter type, hence the height. For 100 x 50, rgba is
    // 20000 and the sum 20000 + 2 * 20050 = 60100.
    case PictureFormat::kPng: return rgba + 2 * (rgba + height);  // the rows, filtered and compressed
    default: return rgba;
  }
}

// When the DIB cannot be read, this returns false without having called releaseDib; a later
// failure comes after the release. The caller must cope with both.
bool WritePicture(OutputFile& file, const uint8_t* dib, size_t size, const WriteOptions& options,
                  const std::function<void()>& releaseDib, std::string* error) {
  if (options.format == PictureFormat::kBmp) {
    size_t headerBlock = 0;
    if (!PackedDibHeaderBlockSize(dib, size, &headerBlock)) return *error = "the result is not a DIB", false;
    const size_t fileSize = 14 + size;
    const size_t offset = 14 + headerBlock;
    uint8_t header[14] = {'B', 'M'};
    // Both numbers are stored low byte first, the file size at byte 2 and the start of the pixels
    // at byte 10. A header block of 40 bytes gives offset 54.
    for (int i = 0; i < 4; ++i) header[2 + i] = uint8_t(fileSize >> (8 * i));
    for (int i = 0; i < 4; ++i) header[10 + i] = uint8_t(offset >> (8 * i));
    file.Write(header, sizeof header);
    file.Write(dib, size);
    releaseDib();
    return true;
  }

  RgbaPicture picture;
  if (!DecodePackedDib(dib, size, &picture, error)) return false;
  releaseDib();
  const bool alpha = options.format == PictureFormat::kPng && options.keepAlpha && picture.fourthByte;
  const int channels = alpha ? 4 : 3;
  // The encoder counts in int, so the rows, each with its filter byte, must stay below 2 GiB.
  // 30000 x 30000 in RGB needs 90001 * 30000 bytes and is refused.
  if ((uint64_t(picture.width) * channels + 1) * uint64_t(picture.height) > 0x7FFFFFFF)
    return *error = "the picture is too large to encode (more than 2 GiB of rows)", false;
  // RGBA to RGB in place: each pixel moves to a lower or the same address.
  std::vector<uint8_t>& rows = picture.pixels;
  if (channels == 3) {
    // The vector keeps its old length; the encoder reads only the packed front part, width * 3
    // bytes a row.
    for (size_t from = 0, to = 0; from < rows.size(); from += 4, to += 3) {
      rows[to] = rows[from];
      rows[to + 1] = rows[from + 1];
      rows[to + 2] = rows[from + 2];
    }
  }
  // An exception from file.Write in the callback also passes through Encoded, which frees the
  // encoder's blocks and throws it on.
  const int ok = Encoded([&] {
    return options.format == PictureFormat::kPng
               ? stbi_write_png_to_func(WriteToFile, &file, picture.width, picture.height, channels, rows.data(),
                                        picture.width * channels)
               : stbi_write_jpg_to_func(WriteToFile, &file, picture.width, picture.height, 3, rows.data(),
                                        options.quality);
  });
  if (!ok) *error = "the encoder refused the picture";
  return ok != 0;
}

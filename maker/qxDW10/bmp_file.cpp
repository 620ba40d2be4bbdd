// BMP files to packed DIBs (rules in packed_dib.h). Every offset and size taken from
// the file is checked against the file's length in 64-bit arithmetic before it is
// used; nothing is read outside the file and nothing is reserved before all checks.
#include <stdint.h>
#include <string.h>

#include "include/dib/header_view.h"
#include "packed_dib.h"

namespace qxdw {
namespace {

// Repackages a BMP held in memory as one contiguous block and passes other formats to
// PackedDibFromPicture. PackedDibFromFile chooses by the first two bytes. PackedDibFromBmp reads
// the header fields, sorts the compression into a Kind, sizes masks, colour table and pixels, then
// asks the sink for the block and fills it front to back. An embedded stream leaves this path
// early for the picture decoder.
constexpr size_t kFileHeaderSize = 14;

inline void Put32(BYTE* p, DWORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
}

enum class Kind { Plain, RunLength, BitFields, Embedded };

bool KnownHeaderSize(DWORD size) {
  switch (size) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
  }
}

// Compression codes 3 and up mean other encodings under these two headers, so the caller must not
// look for masks or a stream there.
bool IsOs2(DWORD headerSize) { return headerSize == 16 || headerSize == 64; }

// Non-zero, within the pixel's bits, and no bit claimed by two channels.
bool MasksValid(const DWORD masks[3], DWORD bitCount) {
  // Shifting a 32-bit value by 32 is undefined, hence the separate case; 16 bits give 0xFFFF.
  const DWORD width = bitCount == 32 ? 0xFFFFFFFFu : (DWORD(1) << bitCount) - 1;
  for (int i = 0; i < 3; ++i) {
    if (masks[i] == 0 || (masks[i] & ~width) != 0) return false;
  }
  return (masks[0] & masks[1]) == 0 && (masks[0] & masks[2]) == 0 && (masks[1] & masks[2]) == 0;
}

bool SignatureIs(const BYTE* data, uint64_t size, const char* signature, size_t length) {
  return size >= length && memcmp(data, signature, length) == 0;
}

// What the file's headers say, checked against the file, before anything is reserved.
struct BmpLayout {
  const BYTE* file = nullptr;
  uint64_t size = 0;
  const BYTE* header = nullptr;
  DWORD headerSize = 0;
  Kind kind = Kind::Plain;
  DWORD compression = 0;
  uint64_t pixelOffset = 0;
  DWORD masks[3] = {0, 0, 0};
  uint64_t tableStart = 0;   // where the colour table starts in the file
  uint64_t tableBytes = 0;   // the table as delivered
  uint64_t tableInFile = 0;  // the part of it the file stores; the rest is zeros
  bool coloursCut = false;   // colours-used above 2^bits, cut to the full table
  uint64_t colours = 0;
  uint64_t pixelBytes = 0;
  bool fillImageSize = false;  // run-length data whose image-size field is 0
};

// The header fields, whatever the header kind (those past its size, such as the
// compression and sizes of a 16-byte header, read as 0), and the kind of pixel data.
bool ReadFormat(const dibview::HeaderView& view, BmpLayout& bmp) {
  const int64_t width = view.Width(), height = view.Height();
  const DWORD planes = view.Planes(), bitCount = view.BitCount();
  bmp.compression = view.Compression();
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  if (planes != 1 || width < 1 || width > kMaxDimension || rows < 1 || rows > kMaxDimension) return false;

  switch (bmp.compression) {
    case 0:
      bmp.kind = Kind::Plain;
      break;
    case 1:
    case 2:
      if (bitCount != (bmp.compression == 1 ? 8u : 4u) || height < 0) return false;
      bmp.kind = Kind::RunLength;
      break;
    case 3:
    case 6:
      if (IsOs2(bmp.headerSize) || (bitCount != 16 && bitCount != 32)) return false;
      bmp.kind = Kind::BitFields;
      break;
    case 4:
    case 5:
      if (IsOs2(bmp.headerSize)) return false;
      bmp.kind = Kind::Embedded;
      break;
    default:
      return false;
  }
  if (bmp.kind == Kind::Plain) {
    switch (bitCount) {
      case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
      default: return false;
    }
  }
  return bmp.pixelOffset <= bmp.size;
}

// A picture file of its own at the pixel offset; its size is the image-size field, or
// the rest of the file.
bool DecodeEmbedded(const dibview::HeaderView& view, const BmpLayout& bmp, DibSink& sink) {
  const DWORD imageSize = view.ImageSizeField();
  const uint64_t length = imageSize ? imageSize : bmp.size - bmp.pixelOffset;
  if (bmp.pixelOffset + length > bmp.size || bmp.pixelOffset < kFileHeaderSize + bmp.headerSize) return false;
  const BYTE* stream = bmp.file + bmp.pixelOffset;
  const bool expected = bmp.compression == 4 ? SignatureIs(stream, length, "\xFF\xD8\xFF", 3)
                                             : SignatureIs(stream, length, "\x89PNG\r\n\x1A\n", 8);
  return expected && PackedDibFromPicture(stream, size_t(length), false, sink);
}

// Bit-field masks: after a 40-byte header in the file (four with alpha), inside larger
// headers. Sets where the colour table starts.
bool PlaceMasks(const dibview::HeaderView& view, BmpLayout& bmp) {
  bmp.tableStart = kFileHeaderSize + bmp.headerSize;
  if (bmp.kind == Kind::BitFields) {
    if (bmp.headerSize == 40) {
      bmp.tableStart += bmp.compression == 6 ? 16 : 12;
      if (bmp.tableStart > bmp.size) return false;
    }
    for (int i = 0; i < 3; ++i) bmp.masks[i] = view.Mask(i);
    if (!MasksValid(bmp.masks, view.BitCount())) return false;
  }
  return bmp.pixelOffset >= bmp.tableStart;
}

// The colour table must fit between the header (and masks) and the pixels when its
// count is given; an implied table the file stores shorter is completed with zeros.
bool PlaceColourTable(const dibview::HeaderView& view, BmpLayout& bmp) {
  const uint64_t gap = bmp.pixelOffset - bmp.tableStart;
  const uint64_t entrySize = bmp.headerSize == 12 ? 3 : 4;
  const DWORD bitCount = view.BitCount(), coloursUsed = view.ColoursUsed();
  if (bitCount <= 8) {
    const uint64_t full = uint64_t(1) << bitCount;
    bmp.colours = full;
    if (coloursUsed != 0) {
      if (uint64_t(coloursUsed) * entrySize > gap) return false;
      if (coloursUsed < full) bmp.colours = coloursUsed; else bmp.coloursCut = coloursUsed > full;
    }
  } else if (coloursUsed != 0) {
    if (uint64_t(coloursUsed) * entrySize > gap) return false;
    bmp.colours = coloursUsed;
  }
  bmp.tableBytes = bmp.colours * entrySize;
  bmp.tableInFile = bmp.tableBytes < gap ? bmp.tableBytes : gap;
  return true;
}

// The pixel array: stride x rows uncompressed (or the larger image-size field), the
// image-size field or the rest of the file for run-length data; all of it in the file.
bool PlacePixels(const dibview::HeaderView& view, BmpLayout& bmp) {
  const int64_t height = view.Height();
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  const DWORD imageSize = view.ImageSizeField();
  const uint64_t stride = ((uint64_t(view.Width()) * view.BitCount() + 31) / 32) * 4;
  const uint64_t plainBytes = stride * rows;
  if (plainBytes > kMaxPixelBytes) return false;
  if (bmp.kind == Kind::RunLength) {
    bmp.pixelBytes = imageSize ? imageSize : bmp.size - bmp.pixelOffset;
    bmp.fillImageSize = imageSize == 0;
    if (bmp.pixelBytes == 0) return false;
  } else {
    if (imageSize != 0 && imageSize < plainBytes) return false;
    bmp.pixelBytes = imageSize ? imageSize : plainBytes;
  }
  return bmp.pixelBytes <= kMaxPixelBytes && bmp.pixelOffset + bmp.pixelBytes <= bmp.size;
}

// The header as delivered (kept, or rewritten to the 40-byte form), the masks, the table
// and the pixels, in one block from the sink.
bool WritePackedDib(const BmpLayout& bmp, DibSink& sink) {
  const bool keepHeader = bmp.headerSize == 12 || bmp.headerSize == 40 ||
                          (bmp.headerSize == 108 && bmp.kind != Kind::BitFields);
  const uint64_t outHeaderSize = keepHeader ? bmp.headerSize : 40;
  const uint64_t maskBytes = bmp.kind == Kind::BitFields ? 12 : 0;
  const uint64_t total = outHeaderSize + maskBytes + bmp.tableBytes + bmp.pixelBytes;
  if (uint64_t(size_t(total)) != total) return false;
  BYTE* out = sink.Reserve(size_t(total));
  if (!out) return false;

  if (keepHeader) {
    memcpy(out, bmp.header, size_t(outHeaderSize));
  } else {
    memset(out, 0, 40);
    memcpy(out, bmp.header, bmp.headerSize < 40 ? bmp.headerSize : 40);
    Put32(out, 40);
  }
  if (bmp.headerSize != 12) {
    if (bmp.compression == 6) Put32(out + 16, 3);
    if (bmp.coloursCut) Put32(out + 32, DWORD(bmp.colours));
    if (bmp.fillImageSize) Put32(out + 20, DWORD(bmp.pixelBytes));
  }
  BYTE* at = out + outHeaderSize;
  for (int i = 0; i < int(maskBytes / 4); ++i, at += 4) Put32(at, bmp.masks[i]);
  memcpy(at, bmp.file + bmp.tableStart, size_t(bmp.tableInFile));
  memset(at + bmp.tableInFile, 0, size_t(bmp.tableBytes - bmp.tableInFile));
  at += bmp.tableBytes;
  memcpy(at, bmp.file + bmp.pixelOffset, size_t(bmp.pixelBytes));
  return true;
}

}  // namespace

bool PackedDibFromBmp(const BYTE* file, size_t fileSize, DibSink& sink) {
  const dibview::ByteReader bytes(file, fileSize);
  if (!bytes.Holds(0, kFileHeaderSize + 4) || file[0] != 'B' || file[1] != 'M') return false;
  BmpLayout bmp;
  bmp.file = file;
  bmp.size = fileSize;
  bmp.pixelOffset = bytes.Dword(10);
  bmp.header = file + kFileHeaderSize;
  const dibview::HeaderView view(bytes.From(kFileHeaderSize));
  bmp.headerSize = view.Size();
  if (!KnownHeaderSize(bmp.headerSize) || !view.Whole()) return false;
  if (!ReadFormat(view, bmp)) return false;
  if (bmp.kind == Kind::Embedded) return DecodeEmbedded(view, bmp, sink);
  return PlaceMasks(view, bmp) && PlaceColourTable(view, bmp) && PlacePixels(view, bmp) && WritePackedDib(bmp, sink);
}

bool PackedDibFromFile(const BYTE* file, size_t size, bool mayBeTga, DibSink& sink) {
  // A file starting with BM is committed to the BMP path; if refused there, it is not retried as
  // TGA.
  if (size >= 2 && file[0] == 'B' && file[1] == 'M') return PackedDibFromBmp(file, size, sink);
  return PackedDibFromPicture(file, size, mayBeTga, sink);
}

}  // namespace qxdw

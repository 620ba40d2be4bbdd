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

}  // namespace

bool PackedDibFromBmp(const BYTE* file, size_t fileSize, DibSink& sink) {
  const uint64_t size = fileSize;
  const dibview::ByteReader bytes(file, fileSize);
  // The 4 extra bytes are the header's own size field. Holds comes first, so file[0] and file[1]
  // are read only when they exist.
  if (!bytes.Holds(0, kFileHeaderSize + 4) || file[0] != 'B' || file[1] != 'M') return false;
  const uint64_t pixelOffset = bytes.Dword(10);
  const BYTE* header = file + kFileHeaderSize;
  const dibview::HeaderView view(bytes.From(kFileHeaderSize));
  const DWORD headerSize = view.Size();
  if (!KnownHeaderSize(headerSize) || !view.Whole()) return false;

  // The fields, whatever the header kind; those past its size (compression and the
  // sizes of a 16-byte header) read as 0.
  const int64_t width = view.Width(), height = view.Height();
  const DWORD planes = view.Planes(), bitCount = view.BitCount();
  const DWORD compression = view.Compression(), imageSize = view.ImageSizeField(), coloursUsed = view.ColoursUsed();
  // Height is already 64-bit, so negating -2147483648 cannot overflow; the result then fails the
  // dimension limit.
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  if (planes != 1 || width < 1 || width > kMaxDimension || rows < 1 || rows > kMaxDimension) return false;

  Kind kind;
  switch (compression) {
    case 0:
      kind = Kind::Plain;
      break;
    case 1:
    case 2:
      if (bitCount != (compression == 1 ? 8u : 4u) || height < 0) return false;
      kind = Kind::RunLength;
      break;
    case 3:
    case 6:
      if (IsOs2(headerSize) || (bitCount != 16 && bitCount != 32)) return false;
      kind = Kind::BitFields;
      break;
    case 4:
    case 5:
      if (IsOs2(headerSize)) return false;
      kind = Kind::Embedded;
      break;
    default:
      return false;
  }
  // Run-length and bit-field files had their bit count checked above, and an embedded stream does
  // not use it.
  if (kind == Kind::Plain) {
    switch (bitCount) {
      case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
      default: return false;
    }
  }
  // Keeps size - pixelOffset from wrapping in the length calculations below.
  if (pixelOffset > size) return false;

  if (kind == Kind::Embedded) {
    // The stream is a picture file of its own; its size is the image-size field, or
    // the rest of the file.
    const uint64_t length = imageSize ? imageSize : size - pixelOffset;
    if (pixelOffset + length > size || pixelOffset < kFileHeaderSize + headerSize) return false;
    const BYTE* stream = file + pixelOffset;
    const bool expected = compression == 4 ? SignatureIs(stream, length, "\xFF\xD8\xFF", 3)
                                           : SignatureIs(stream, length, "\x89PNG\r\n\x1A\n", 8);
    return expected && PackedDibFromPicture(stream, size_t(length), false, sink);
  }

  // Bit-field masks: after a 40-byte header in the file (four with alpha), inside
  // larger headers.
  DWORD masks[3] = {0, 0, 0};
  uint64_t tableStart = kFileHeaderSize + headerSize;
  if (kind == Kind::BitFields) {
    if (headerSize == 40) {
      // The alpha mask is not delivered but still takes up file space: with compression 6 the
      // table starts at 14 + 40 + 16 = 70.
      tableStart += compression == 6 ? 16 : 12;
      if (tableStart > size) return false;
    }
    for (int i = 0; i < 3; ++i) masks[i] = view.Mask(i);
    if (!MasksValid(masks, bitCount)) return false;
  }
  if (pixelOffset < tableStart) return false;
  const uint64_t gap = pixelOffset - tableStart;

  // Colour table.
  const uint64_t entrySize = headerSize == 12 ? 3 : 4;
  uint64_t colours = 0;
  bool coloursCut = false;
  // At 4 bits full is 16: a count of 10 keeps 10 entries, while 20 is cut to 16, though all 80
  // bytes must fit in the gap.
  if (bitCount <= 8) {
    const uint64_t full = uint64_t(1) << bitCount;
    colours = full;
    if (coloursUsed != 0) {
      if (uint64_t(coloursUsed) * entrySize > gap) return false;
      if (coloursUsed < full) colours = coloursUsed; else coloursCut = coloursUsed > full;
    }
  } else if (coloursUsed != 0) {
    if (uint64_t(coloursUsed) * entrySize > gap) return false;
    // Above 8 bits the table is optional, but it is kept because the copied header still announces
    // it and readers skip that many entries to reach the pixels.
    colours = coloursUsed;
  }
  const uint64_t tableBytes = colours * entrySize;
  // Only an implied table can exceed the gap here. At 8 bits with a gap of 64, 64 bytes are copied
  // and 960 zeroed.
  const uint64_t tableInFile = tableBytes < gap ? tableBytes : gap;  // the rest is zeros

  // Pixels.
  const uint64_t stride = ((uint64_t(width) * bitCount + 31) / 32) * 4;
  // At most 131072 * 32768 = 2^32, so the product cannot wrap before the limit is tested.
  const uint64_t plainBytes = stride * rows;
  if (plainBytes > kMaxPixelBytes) return false;
  uint64_t pixelBytes;
  bool fillImageSize = false;
  if (kind == Kind::RunLength) {
    pixelBytes = imageSize ? imageSize : size - pixelOffset;
    fillImageSize = imageSize == 0;
    if (pixelBytes == 0) return false;
  } else {
    if (imageSize != 0 && imageSize < plainBytes) return false;
    // A larger image-size field is honoured, padding included, so that the copied header stays
    // true.
    pixelBytes = imageSize ? imageSize : plainBytes;
  }
  if (pixelBytes > kMaxPixelBytes || pixelOffset + pixelBytes > size) return false;

  // The header as delivered.
  const bool keepHeader = headerSize == 12 || headerSize == 40 ||
                          (headerSize == 108 && kind != Kind::BitFields);
  const uint64_t outHeaderSize = keepHeader ? headerSize : 40;
  const uint64_t maskBytes = kind == Kind::BitFields ? 12 : 0;
  const uint64_t total = outHeaderSize + maskBytes + tableBytes + pixelBytes;
  // Refuses a total that a 32-bit size_t would truncate.
  if (uint64_t(size_t(total)) != total) return false;
  // The last step that can fail; the writes below fill exactly total bytes.
  BYTE* out = sink.Reserve(size_t(total));
  if (!out) return false;

  if (keepHeader) {
    memcpy(out, header, size_t(outHeaderSize));
  } else {
    // A 16-byte header supplies only its first 16 bytes, so the remaining fields must already be
    // zero.
    memset(out, 0, 40);
    memcpy(out, header, headerSize < 40 ? headerSize : 40);
    Put32(out, 40);
  }
  if (headerSize != 12) {
    if (compression == 6) Put32(out + 16, 3);
    // Must match the entries written: a count left at 300 over a 256-entry table would put the
    // pixels 176 bytes too far on.
    if (coloursCut) Put32(out + 32, DWORD(colours));
    if (fillImageSize) Put32(out + 20, DWORD(pixelBytes));
  }
  BYTE* at = out + outHeaderSize;
  for (int i = 0; i < int(maskBytes / 4); ++i, at += 4) Put32(at, masks[i]);
  memcpy(at, file + tableStart, size_t(tableInFile));
  memset(at + tableInFile, 0, size_t(tableBytes - tableInFile));
  at += tableBytes;
  memcpy(at, file + pixelOffset, size_t(pixelBytes));
  return true;
}

bool PackedDibFromFile(const BYTE* file, size_t size, bool mayBeTga, DibSink& sink) {
  // A file starting with BM is committed to the BMP path; if refused there, it is not retried as
  // TGA.
  if (size >= 2 && file[0] == 'B' && file[1] == 'M') return PackedDibFromBmp(file, size, sink);
  return PackedDibFromPicture(file, size, mayBeTga, sink);
}

}  // namespace qxdw

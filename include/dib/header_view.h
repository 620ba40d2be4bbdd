// Bitmap headers read in place through a ByteReader: where each field of a core or
// info header lies, and nothing about what a reader makes of it. Shared by the module,
// the drawing library and the host, which each apply their own rules to the fields.
#pragma once
#include <stddef.h>

#include "include/dib/byte_reader.h"
#include "include/dib/checked_size.h"
#include "platform/win32.h"

namespace dibview {

constexpr DWORD kCoreSize = 12;   // BITMAPCOREHEADER
constexpr DWORD kInfoSize = 40;   // BITMAPINFOHEADER
constexpr DWORD kV4Size = 108;    // BITMAPV4HEADER

// The header at the start of a window. Its size field says the layout: 12 is a core
// header (16-bit width, height, planes and bit count; no compression, image size or
// colour counts, which read 0); any other size is read as an info header, whose fields
// lie at the same offsets in every size. A field reads 0 when it lies past the
// header's size or past the window.
class HeaderView {
 public:
  explicit HeaderView(const ByteReader& bytes) : bytes_(bytes), size_(bytes.Dword(0)) {}

  // A header block that its owner holds in memory (copied or built by the module):
  // the bytes of its own kind (12, 40 or 108) are taken as readable. A header of any
  // other size is seen as its size field alone.
  static HeaderView InMemory(const void* header) {
    const DWORD size = ByteReader(header, 4).Dword(0);
    const bool known = size == kCoreSize || size == kInfoSize || size == kV4Size;
    return HeaderView(ByteReader(header, known ? size : 4));
  }

  const ByteReader& Bytes() const { return bytes_; }
  DWORD Size() const { return size_; }
  bool IsCore() const { return size_ == kCoreSize; }
  // True when the header's size field's bytes all lie inside the window.
  bool Whole() const { return bytes_.Holds(0, size_); }

  LONG Width() const { return IsCore() ? LONG(Field16(4)) : LONG(Field32(4)); }
  LONG Height() const { return IsCore() ? LONG(Field16(6)) : LONG(Field32(8)); }
  WORD Planes() const { return IsCore() ? Field16(8) : Field16(12); }
  WORD BitCount() const { return IsCore() ? Field16(10) : Field16(14); }
  DWORD Compression() const { return IsCore() ? 0 : Field32(16); }
  DWORD ImageSizeField() const { return IsCore() ? 0 : Field32(20); }
  DWORD ColoursUsed() const { return IsCore() ? 0 : Field32(32); }
  DWORD ColoursImportant() const { return IsCore() ? 0 : Field32(36); }

  // Bit-field mask i (0 red, 1 green, 2 blue, 3 alpha) at offset 40 + 4i: inside the
  // larger headers, directly after a 40-byte one. Bounded by the window, not by the
  // header's size; 0 past the window.
  DWORD Mask(int i) const { return i >= 0 && i < 4 ? bytes_.Dword(kInfoSize + 4 * size_t(i)) : 0; }

  // Bytes per stored row by the header's width and bit count; false when the width is
  // negative or the row does not fit in a LONG.
  bool StrideFits(DWORD* out) const { return DibStrideFits(Width(), BitCount(), out); }

 private:
  bool Inside(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  WORD Field16(size_t offset) const { return Inside(offset, 2) ? bytes_.Word(offset) : 0; }
  DWORD Field32(size_t offset) const { return Inside(offset, 4) ? bytes_.Dword(offset) : 0; }

  ByteReader bytes_;
  DWORD size_;
};

}  // namespace dibview

// A window on bytes that cannot be read past its end: every read is checked against
// the length the window was given, and one that would pass the end reads nothing.
// Offsets are never added to the length, so no sum can wrap.
#pragma once
#include <stddef.h>

#include "platform/win32.h"

namespace dibview {

class ByteReader {
 public:
  ByteReader() : data_(nullptr), length_(0) {}
  // A null pointer gives an empty window, whatever the length.
  ByteReader(const void* data, size_t length)
      : data_(static_cast<const BYTE*>(data)), length_(data ? length : 0) {}

  size_t Length() const { return length_; }

  // True when the count bytes at offset all lie inside the window.
  bool Holds(size_t offset, size_t count) const { return offset <= length_ && count <= length_ - offset; }

  // The count bytes at offset, or null when they do not all lie inside.
  const BYTE* At(size_t offset, size_t count) const { return Holds(offset, count) ? data_ + offset : nullptr; }

  // The window from offset to its end; empty when offset lies past the end.
  ByteReader From(size_t offset) const {
    return offset <= length_ ? ByteReader(data_ + offset, length_ - offset) : ByteReader();
  }

  // Little-endian values at offset (no alignment needed); 0 when they pass the end.
  WORD Word(size_t offset) const {
    const BYTE* p = At(offset, 2);
    return p ? WORD(p[0] | p[1] << 8) : 0;
  }
  DWORD Dword(size_t offset) const {
    const BYTE* p = At(offset, 4);
    return p ? DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24 : 0;
  }

 private:
  const BYTE* data_;
  size_t length_;
};

}  // namespace dibview

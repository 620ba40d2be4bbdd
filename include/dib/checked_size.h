// Checked size arithmetic for sizes that come from outside input (header fields):
// every product and sum is formed without overflow and must fit in a non-negative
// LONG before anything is allocated or copied with it.
#pragma once
#include "platform/win32.h"

// True, with *out set, when a * b + c is non-negative and fits in a LONG. The operands
// may be any 64-bit values (a row's bytes, a count of rows times planes); a negative
// one fails.
inline bool MulAddFits(long long a, long long b, long long c, DWORD* out) {
  const long long kMax = 0x7FFFFFFF;
  if (a < 0 || b < 0 || c < 0 || c > kMax) return false;
  if (a != 0 && b > (kMax - c) / a) return false;
  *out = (DWORD)(a * b + c);
  return true;
}

// True, with *out set, when a + b fits in a LONG (both taken as unsigned 32-bit).
inline bool AddFits(DWORD a, DWORD b, DWORD* out) {
  unsigned long long v = (unsigned long long)a + (unsigned long long)b;
  if (v > 0x7FFFFFFFull) return false;
  *out = (DWORD)v;
  return true;
}

// Bytes per stored row of a DIB, ((width * bitCount + 31) / 32) * 4; false when the
// width is negative or the row would not fit in a LONG.
inline bool DibStrideFits(LONG width, LONG bitCount, DWORD* out) {
  if (width < 0 || bitCount < 0) return false;
  unsigned long long bitsPerRow = (unsigned long long)width * (unsigned long long)bitCount + 31;
  unsigned long long bytes = bitsPerRow / 32 * 4;
  if (bytes > 0x7FFFFFFFull) return false;
  *out = (DWORD)bytes;
  return true;
}

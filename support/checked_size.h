// Checked arithmetic on numbers that come from outside input. Sizes (header fields):
// every product and sum is formed in 64 bits and must fit in a non-negative LONG
// before anything is allocated or copied with it. Numbers of formula arguments: made
// integers without leaving the LONG range.
#pragma once
#include "platform/win32.h"

// The number truncated toward zero, saturated at the ends of the LONG range (infinities
// included); NaN gives 0.
inline LONG TruncateSaturated(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return 0x7FFFFFFF;
  if (value <= -2147483648.0) return LONG(-0x7FFFFFFF - 1);
  return LONG(value);
}

// True, with *out set, when a * b + c is non-negative and fits in a LONG.
inline bool MulAddFits(LONG a, LONG b, LONG c, DWORD* out) {
  if (a < 0 || b < 0 || c < 0) return false;
  unsigned long long v = (unsigned long long)a * (unsigned long long)b + (unsigned long long)c;
  if (v > 0x7FFFFFFFull) return false;
  *out = (DWORD)v;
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

// The header and colour table of a rotation's output bitmap.
#pragma once
#include "platform/win32.h"

class KDIB;

// A bitmap-information header with room for 256 colour-table entries and the three
// bit-field masks. With compression BI_BITFIELDS the masks are the first three
// entries and the colour table follows them, as in a packed DIB.
struct KBitmapInfo {
  BITMAPINFOHEADER header;
  RGBQUAD entries[256 + 3];

  RGBQUAD* ColourTable() { return entries + (header.biCompression == BI_BITFIELDS ? 3 : 0); }
  void* Masks() { return entries; }
};

// Fills info with a bottom-up 40-byte header of that size and format, and the default
// colour table (4 and 8 bits) or masks (16 and 32 bits with bit fields); all else zero.
void MakeBitmapInfo(KBitmapInfo* info, LONG width, LONG height, WORD bitCount, DWORD compression);

// The source's colour table over the start of the default table (core tables widened
// to 4-byte entries), and its bit-field masks over the default masks.
void CopySourceColours(const KDIB& source, KBitmapInfo* info);

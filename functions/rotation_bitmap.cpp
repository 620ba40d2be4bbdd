// The output bitmap's header, default colour tables and masks, and the source's colours.
#include "functions/rotation_bitmap.h"

#include <string.h>

#include "image/dib.h"

namespace {

// The 16-colour default table, as (blue, green, red, 0).
const RGBQUAD kTable16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0}, {128, 0, 128, 0},
    {128, 128, 0, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0}, {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

// Levels of the 8-bit default colour cube: six steps of 51 from black to full.
const BYTE kCubeLevels[6] = {0, 51, 102, 153, 204, 255};

}  // namespace

void MakeBitmapInfo(KBitmapInfo* info, LONG width, LONG height, WORD bitCount, DWORD compression) {
  // Clearing first matters: entries that no branch below sets, such as 216 to 255 of the 8-bit
  // table, stay black.
  memset(info, 0, sizeof *info);
  info->header.biSize = sizeof(BITMAPINFOHEADER);
  info->header.biWidth = width;
  info->header.biHeight = height;
  info->header.biPlanes = 1;
  info->header.biBitCount = bitCount;
  // Must be set before ColourTable() is called, which reads it to decide whether to skip three
  // mask entries.
  info->header.biCompression = compression;
  if (bitCount == 4) {
    memcpy(info->ColourTable(), kTable16, sizeof kTable16);
  } else if (bitCount == 8) {
    RGBQUAD* table = info->ColourTable();
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 6; ++k) {
          // Red varies fastest and blue slowest: i=1, j=2, k=3 gives entry 36+12+3 = 51 with blue
          // 51, green 102, red 153. The last entry written is 215, white.
          RGBQUAD& e = table[36 * i + 6 * j + k];
          e.rgbBlue = kCubeLevels[i];
          e.rgbGreen = kCubeLevels[j];
          e.rgbRed = kCubeLevels[k];
        }
  } else if (compression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
    const DWORD masks16[3] = {0x7C00, 0x03E0, 0x001F}, masks32[3] = {0xFF0000, 0xFF00, 0xFF};
    memcpy(info->Masks(), bitCount == 16 ? masks16 : masks32, sizeof masks16);
  }
}

// Call after MakeBitmapInfo, whose memset would wipe these colours and whose compression value
// places the table.
void CopySourceColours(const KDIB& source, KBitmapInfo* info) {
  if (source.bitCount <= 8 && source.coloursUsed > 0) {
    // The cap keeps the copy within the table's 256 entries; a shorter source table leaves the
    // later defaults in place.
    LONG count = source.coloursUsed < 256 ? source.coloursUsed : 256;
    RGBQUAD* table = info->ColourTable();
    if (source.colours) {
      memcpy(table, source.colours, (size_t)count * sizeof(RGBQUAD));
    } else if (source.coreColours) {
      // Core entries are three bytes wide, so they are widened one by one instead of copied as a
      // block.
      for (LONG i = 0; i < count; ++i) {
        table[i].rgbBlue = source.coreColours[i].rgbtBlue;
        table[i].rgbGreen = source.coreColours[i].rgbtGreen;
        table[i].rgbRed = source.coreColours[i].rgbtRed;
        table[i].rgbReserved = 0;
      }
    }
  }
  if (info->header.biCompression == BI_BITFIELDS && source.masks) {
    memcpy(info->Masks(), source.masks, 3 * sizeof(DWORD));
  }
}

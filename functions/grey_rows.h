// The grey mapping on whole rows of one pixel format: every function writes exactly the
// bytes that GrayTransform (map_to_gray.h) gives pixel by pixel, and touches nothing
// beyond the row's pixels. With SSE2 (both builds have it) the rows go through 16-bit
// lanes; without it, one pixel at a time.
#pragma once
#include "platform/win32.h"

namespace grey_rows {

// In place, pixels stored blue, green, red (and a fourth byte, which stays as it is).
void InPlace24(BYTE* row, LONG width);
void InPlace32(BYTE* row, LONG width);
// In place, 16-bit pixels: each channel widened to the top of a byte, turned grey, cut
// back (the top bit of a 5-5-5 pixel comes out 0).
void InPlace555(BYTE* row, LONG width);
void InPlace565(BYTE* row, LONG width);

// The grey value of every pixel of a row, one byte per pixel.
void Plane24(const BYTE* row, BYTE* grey, LONG width);
void Plane32(const BYTE* row, BYTE* grey, LONG width);

// One grey byte per pixel written into blue, green and red of a row; a fourth byte keeps
// the value the row holds.
void Spread24(const BYTE* grey, BYTE* row, LONG width);
void Spread32(const BYTE* grey, BYTE* row, LONG width);

}  // namespace grey_rows

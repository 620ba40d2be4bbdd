// Rotation engine: shows a source picture under an affine transform on a new bitmap
// as large as the transformed picture's bounding box, on a background of one colour.
// All geometry is single precision; the 24-bit fast path samples in 16.16 fixed point.
#pragma once
#include "platform/win32.h"

class KDIB;
class KImage;
class RotationBackground;

// A 2-D affine transform in the row-vector convention of world transforms:
// (x, y) maps to (m11 x + m21 y + dx, m12 x + m22 y + dy), each product and sum
// rounded to single precision in that order.
struct AffineMatrix {
  float m11, m12, m21, m22, dx, dy;

  void SetIdentity();
  // this = this x other (first this transform, then other). False, and nothing
  // changed, when other is singular.
  bool Multiply(const AffineMatrix& other);
  // Turns by degrees (clockwise in a y-down picture) about (cx, cy): the angle times
  // 0.017453292519944444 in double, whatever its size; sine and cosine are correct to
  // double precision and stored in single precision.
  void Rotate(float degrees, float cx, float cy);
  void Map(LONG x, LONG y, float* mappedX, float* mappedY) const;
};

// The mapping from output pixels back to a W x H source, built from the images P0, P1,
// P2 of the source corners (0, 0), (W, 0) and (0, H).
struct ParallelogramMap {
  // False (valid false) when the parallelogram is degenerate or the source empty;
  // the bounding box is set in every case.
  bool Build(const POINT& p0, const POINT& p1, const POINT& p2, LONG width, LONG height);

  AffineMatrix inverse;  // output point -> source point; meaningful when valid
  bool valid;
  POINT p0, p1, p2;
  // Bounding box over P0, P1, P2 and the fourth corner P1 + P2 - P0.
  LONG minX, maxX, minY, maxY;
};

// A bitmap-information header with room for 256 colour-table entries and the three
// bit-field masks. With compression BI_BITFIELDS the masks are the first three
// entries and the colour table follows them, as in a packed DIB.
struct KBitmapInfo {
  BITMAPINFOHEADER header;
  RGBQUAD entries[256 + 3];

  RGBQUAD* ColourTable() { return entries + (header.biCompression == BI_BITFIELDS ? 3 : 0); }
  void* Masks() { return entries; }
};

// Where a W x H source lands under a transform: the output size (bounding box of the
// four corners, each coordinate computed in single precision and truncated toward
// zero) and the images P0, P1, P2 of the corners (0, 0), (W, 0), (0, H) relative to
// the box. False when a corner is not finite or lies outside the LONG range, or the
// box is wider or taller than a LONG.
struct RotationFrame {
  LONG width, height;
  POINT p0, p1, p2;
};
bool FrameOf(const AffineMatrix& transform, LONG width, LONG height, RotationFrame* frame);

// Fills info with a bottom-up 40-byte header of that size and format, and the default
// colour table (4 and 8 bits) or masks (16 and 32 bits with bit fields); all else zero.
void MakeBitmapInfo(KBitmapInfo* info, LONG width, LONG height, WORD bitCount, DWORD compression);

// Renders source under transform onto a new picture of the source's format, filled with
// background as GDI paints it, built in its result block (KDIB::AttachResultBlock), which
// goes with the output or is handed over as its packed DIB. Output stays as it was
// (empty, as callers pass it) when there is no source picture or no output can be made
// (zero or huge size, a format GDI does not draw such as run-length pixels, corners
// outside the integer range, no memory).
void RotateImage(const KImage& source, const AffineMatrix& transform, COLORREF background, KImage& output);

// The sampling paths. Output pixels inside the mapped source get the source pixel under
// them. With a background (of the output's header, functions/rotation_background.h) the
// fast paths also paint every other byte of the output, padding included, from it, each
// row only around its run, so that every byte is written once; without one (null) they
// touch nothing else. The per-pixel path touches nothing else.
// Per-pixel path: single-precision mapping of each output pixel, for pictures with pixel
// access (raw copies when both have the same format, else PixelAt and SetPixelAt).
void SamplePerPixel(const KDIB& source, KDIB& output, const ParallelogramMap& map);
// Single-precision runs for pictures of one format with pixels of 1, 2 or 4 bytes: the
// bytes of the per-pixel path, with each row's pixels inside the source solved as one run
// and copied without tests, quarter turns as transposes. False, nothing written, for other
// pictures or a mapping whose entries are too large to prove that (the caller then takes
// the per-pixel path).
bool SampleMapped(const KDIB& source, KDIB& output, const ParallelogramMap& map,
                  const RotationBackground* background = nullptr);
// 16.16 fixed-point path for 24-bit pictures. False, nothing written, when the fixed-
// point entries would not fit (the caller then takes the per-pixel path).
bool SampleFixed24(const KDIB& source, KDIB& output, const ParallelogramMap& map,
                   const RotationBackground* background = nullptr);

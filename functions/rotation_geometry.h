// Geometry of a rotation: affine transforms in single precision, where a source lands
// under one (its frame) and the mapping from output pixels back into the source.
#pragma once
#include "platform/win32.h"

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

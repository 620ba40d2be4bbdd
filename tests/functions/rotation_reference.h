// The 24-bit fixed-point sampling in its plain form, the reference for the engine's
// optimised runs: entries truncated to 16.16, each row stepped from its left end with one
// range test per pixel. 64-bit, so that wide pictures do not overflow; for pictures within
// 16.16 range it gives what 32-bit arithmetic gives.
#pragma once
#include <string.h>

#include <algorithm>

#include "functions/rotation_geometry.h"
#include "image/dib.h"

inline void SteppedFixed24(const KDIB& source, KDIB& output, const ParallelogramMap& map) {
  if (!map.valid) return;
  const AffineMatrix& m = map.inverse;
  const long long xPerColumn = (long long)(m.m11 * 65536.0f), yPerColumn = (long long)(m.m12 * 65536.0f);
  const long long xPerRow = (long long)(m.m21 * 65536.0f), yPerRow = (long long)(m.m22 * 65536.0f);
  const long long xAtOrigin = (long long)(m.dx * 65536.0f), yAtOrigin = (long long)(m.dy * 65536.0f);
  const LONG minX = std::max<LONG>(map.minX, 0), maxX = std::min<LONG>(map.maxX, output.width);
  const LONG minY = std::max<LONG>(map.minY, 0), maxY = std::min<LONG>(map.maxY, output.height);
  const long long w = (long long)source.width << 16, h = (long long)source.height << 16;
  for (LONG y = minY; y < maxY; ++y) {
    long long sx = xPerColumn * minX + xPerRow * y + xAtOrigin;
    long long sy = yPerColumn * minX + yPerRow * y + yAtOrigin;
    BYTE* to = output.origin + (ptrdiff_t)y * output.rowStep + 3 * (ptrdiff_t)minX;
    for (LONG x = minX; x < maxX; ++x) {
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
        memcpy(to, source.origin + (ptrdiff_t)(sy >> 16) * source.rowStep + 3 * (ptrdiff_t)(sx >> 16), 3);
      }
      to += 3;
      sx += xPerColumn;
      sy += yPerColumn;
    }
  }
}

// The copying kernels of the rotation engine (functions/rotation_engine.cpp), in variants:
// quarter turns of whole-byte pixels, runs of 24-bit pixels in 16.16 and of the other
// whole-byte pixels in single precision. The engine solves which pixels land inside the source; a kernel only
// copies them. Every variant writes exactly the bytes of the plain one, touches no output
// byte outside the pixels it is given, and reads no source byte outside the source rows'
// pixels.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform/win32.h"
#include "support/simd_level.h"

namespace rotation_kernels {

// A block of a quarter turn: output row j of the block (0 <= j < m) reads the source
// column at byte offset columns[j] only, and output column i (0 <= i < n) source row
// rows[i] only. Every such column and row lies inside the source. The engine solves the
// columns and rows in either mapping (16.16 or single precision); a kernel only copies.
struct TurnBlock {
  BYTE* to;                    // output pixel at the block's first column in its first row
  ptrdiff_t toStep;            // output row step
  const BYTE* const* rows;     // first pixel of each source row read
  LONG n;
  const ptrdiff_t* columns;    // byte offset of each output row's source column
  LONG m;
  LONG sourceRowBytes;         // pixel bytes of a source row: pixel bytes x its width
};
typedef void (*TurnFunction)(const TurnBlock& block);

// count pixels along an output row from source position (sx, sy) in 16.16, stepped by
// (stepX, stepY) in 32-bit arithmetic (unsigned, so that stepping past the last pixel
// wraps harmlessly): each position lies inside the source and before its last column,
// so that four bytes may be read at every pixel.
typedef void (*RunFunction)(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy,
                            uint32_t stepX, uint32_t stepY);

// count pixels of a run in single precision, as CopyMappedRun below copies them.
struct MappedRow;
typedef void (*MappedRunFunction)(BYTE* to, LONG x, LONG count, const BYTE* origin, ptrdiff_t rowStep,
                                  const MappedRow& row);

struct RotationKernels {
  const char* name;
  // Quarter turns of pixels of 1, 2, 3 and 4 bytes, at [bytes - 1].
  TurnFunction turnBlock[4];
  // For sources whose pixel offsets from origin, row step times row plus 3 x column,
  // fit in an int32_t.
  RunFunction run;
  // Single-precision runs of pixels of 1 to 4 bytes, at [bytes - 1], for sources whose
  // pixel offsets from origin fit in an int32_t as above.
  MappedRunFunction mappedRun[4];
};

// count pixels of a run copied one at a time, three bytes each; Acc is uint32_t or, for
// sources too large for 16.16 in 32 bits, uint64_t.
template <class Acc>
inline void CopyRun24(BYTE* to, long long count, const BYTE* origin, ptrdiff_t rowStep, Acc sx, Acc sy, Acc stepX,
                      Acc stepY) {
  for (; count > 0; --count, to += 3, sx += stepX, sy += stepY) {
    const BYTE* from = origin + (ptrdiff_t)(sy >> 16) * rowStep + (ptrdiff_t)(sx >> 16) * 3;
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
}

// The single-precision position along an output row as the per-pixel path computes it:
// m fx + r + d, each product and sum rounded on its own (r is the row's term, the product
// of the other factor and y). Callers are compiled with -ffp-contract=off.
inline float MapAlong(float m, float fx, float r, float d) { return m * fx + r + d; }

// The row's terms of the single-precision mapping: position (MapAlong(m11, x, rx, dx),
// MapAlong(m12, x, ry, dy)).
struct MappedRow {
  float m11, m12, rx, ry, dx, dy;
};

// count pixels of Bytes bytes from output column x on, each from the source pixel under
// its single-precision position truncated toward zero; every position lies inside the
// source. For pictures of one format whose pixels are whole bytes other than the 24-bit
// ones, which sample in 16.16.
template <int Bytes>
inline void CopyMappedRun(BYTE* to, LONG x, LONG count, const BYTE* origin, ptrdiff_t rowStep, const MappedRow& row) {
  for (const LONG end = x + count; x < end; ++x, to += Bytes) {
    const float fx = (float)x;
    const LONG sx = (LONG)MapAlong(row.m11, fx, row.rx, row.dx), sy = (LONG)MapAlong(row.m12, fx, row.ry, row.dy);
    memcpy(to, origin + (ptrdiff_t)sy * rowStep + (ptrdiff_t)sx * Bytes, Bytes);
  }
}

// One pixel at a time (rotation_kernels.cpp), for Bytes 1 to 4.
template <int Bytes>
void TurnBlockPlain(const TurnBlock& block);
void RunPlain(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy, uint32_t stepX,
              uint32_t stepY);
extern const RotationKernels kRotationPlain;
// Quarter turns of 8-, 16- and 32-bit pixels in 8 x 8 and 4 x 4 pixel transposes with
// SSE2, all else plain (rotation_sse2.cpp); only where TBX_SSE2 (image/simd.h) is 1.
template <int Bytes>
void TurnBlockSse2(const TurnBlock& block);
extern const RotationKernels kRotationSse2;
// Quarter turns of 24-bit pixels in 4 x 4 pixel transposes with SSSE3 byte shuffles, the
// other depths' as the SSE2 variant turns them, runs plain (rotation_ssse3.cpp); only where
// TBX_SSE2 is 1.
extern const RotationKernels kRotationSsse3;
void TurnBlockSsse3(const TurnBlock& block);
// 24-bit quarter turns, 24-bit runs and 32-bit single-precision runs gathered eight
// pixels a step with AVX2, the other quarter turns as the SSE2 variant turns them
// (rotation_avx2.cpp); only where TBX_SSE2 is 1.
extern const RotationKernels kRotationAvx2;

// Every variant compiled into this build with the level it needs, the plain one first.
extern const SimdVariant<const RotationKernels*> kRotationVariants[];
extern const int kRotationVariantCount;

// The variant the engine uses: the best one the current level runs.
const RotationKernels& Rotation();

}  // namespace rotation_kernels

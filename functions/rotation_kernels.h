// The copying kernels of the 24-bit fixed-point rotation (functions/rotation_engine.cpp),
// in variants. The engine solves which pixels land inside the source; a kernel only
// copies them. Every variant writes exactly the bytes of the plain one, touches no output
// byte outside the pixels it is given, and reads no source byte outside the source rows'
// pixels.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/win32.h"
#include "support/simd_level.h"

namespace rotation_kernels {

// A block of a quarter turn: output row y (ya <= y < yb) reads source column
// (f21 y + fdx) >> 16 only, and output column i of the block (0 <= i < n) source row
// rows[i] only. Every such column and row lies inside the source.
struct TurnBlock {
  BYTE* to;                 // output pixel at the block's first column in row ya
  ptrdiff_t toStep;         // output row step
  const BYTE* const* rows;  // first pixel of each source row read
  LONG n;
  long long f21, fdx;
  LONG ya, yb;
  LONG sourceRowBytes;  // pixel bytes of a source row: 3 x its width
};

// count pixels along an output row from source position (sx, sy) in 16.16, stepped by
// (stepX, stepY) in 32-bit arithmetic (unsigned, so that stepping past the last pixel
// wraps harmlessly): each position lies inside the source and before its last column,
// so that four bytes may be read at every pixel.
typedef void (*RunFunction)(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy,
                            uint32_t stepX, uint32_t stepY);

struct RotationKernels {
  const char* name;
  void (*turnBlock)(const TurnBlock& block);
  // For sources whose pixel offsets from origin, row step times row plus 3 x column,
  // fit in an int32_t.
  RunFunction run;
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

// One pixel at a time (rotation_kernels.cpp).
void TurnBlockPlain(const TurnBlock& block);
void RunPlain(BYTE* to, LONG count, const BYTE* origin, ptrdiff_t rowStep, uint32_t sx, uint32_t sy, uint32_t stepX,
              uint32_t stepY);
extern const RotationKernels kRotationPlain;
// Quarter turns in 4 x 4 pixel transposes with SSSE3 byte shuffles, runs plain
// (rotation_ssse3.cpp); only where TBX_SSE2 (image/simd.h) is 1.
extern const RotationKernels kRotationSsse3;
void TurnBlockSsse3(const TurnBlock& block);
// The SSSE3 quarter turns, runs gathered eight pixels a step with AVX2
// (rotation_avx2.cpp); only where TBX_SSE2 is 1.
extern const RotationKernels kRotationAvx2;

// Every variant compiled into this build with the level it needs, the plain one first.
extern const SimdVariant<const RotationKernels*> kRotationVariants[];
extern const int kRotationVariantCount;

// The variant the engine uses: the best one the current level runs.
const RotationKernels& Rotation();

}  // namespace rotation_kernels

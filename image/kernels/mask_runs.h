// The byte scan of the mask fill: where the bits of a 1-bit mask row stop being all one
// value. A circle's row is a few runs of hundreds of bytes each, scanned a byte, 16 or 32
// bytes a step by the variants; every variant gives the index the plain one gives.
#pragma once
#include <stddef.h>

#include "platform/win32.h"
#include "support/simd_level.h"

namespace kernels {

// The first of bytes[from, end) that is not full, or end; reads nothing outside them.
using SkipBytes = size_t (*)(const BYTE* bytes, size_t from, size_t end, BYTE full);

// Every variant compiled into this build with the level it needs, the plain one first.
extern const SimdVariant<SkipBytes> kMaskSkipVariants[];
extern const int kMaskSkipVariantCount;

// The variant the mask fill uses: the best one the current level runs.
SkipBytes MaskSkip();

}  // namespace kernels

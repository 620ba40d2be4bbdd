// The byte scan of the mask fill (image/kernels/mask_runs.h): a byte at a time, and with
// SSE2 and AVX2 compares 16 or 32 bytes a step, the bytes after the last whole step one
// at a time.
#include "image/kernels/mask_runs.h"

#include "image/simd.h"

#if TBX_SSE2
#include <immintrin.h>
#endif

namespace kernels {

namespace {

size_t SkipPlain(const BYTE* bytes, size_t from, size_t end, BYTE full) {
  while (from < end && bytes[from] == full) ++from;
  return from;
}

#if TBX_SSE2

size_t SkipSse2(const BYTE* bytes, size_t from, size_t end, BYTE full) {
  const __m128i want = _mm_set1_epi8(char(full));
  for (; from < end && end - from >= 16; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) & 0xFFFFu;
    if (differ) return from + size_t(__builtin_ctz(differ));
  }
  return SkipPlain(bytes, from, end, full);
}

TBX_TARGET_AVX2 size_t SkipAvx2(const BYTE* bytes, size_t from, size_t end, BYTE full) {
  const __m256i want = _mm256_set1_epi8(char(full));
  for (; from < end && end - from >= 32; from += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
    const unsigned differ = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want)));
    if (differ) return from + size_t(__builtin_ctz(differ));
  }
  return SkipPlain(bytes, from, end, full);
}

#endif

}  // namespace

const SimdVariant<SkipBytes> kMaskSkipVariants[] = {
    {SIMD_PLAIN, &SkipPlain},
#if TBX_SSE2
    {SIMD_SSE2, &SkipSse2},
    {SIMD_AVX2, &SkipAvx2},
#endif
};
const int kMaskSkipVariantCount = sizeof kMaskSkipVariants / sizeof kMaskSkipVariants[0];

SkipBytes MaskSkip() { return PickSimdVariant(kMaskSkipVariants); }

}  // namespace kernels

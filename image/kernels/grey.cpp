// The grey row variants of this build, and the pick by level.
#include "image/kernels/grey.h"

#include "image/simd.h"

namespace kernels {

const SimdVariant<const GreyRows*> kGreyVariants[] = {
    {SIMD_PLAIN, &kGreyPlain},
#if TBX_SSE2
    {SIMD_SSE2, &kGreySse2},
    {SIMD_SSSE3, &kGreySsse3},
    {SIMD_AVX2, &kGreyAvx2},
#endif
};
const int kGreyVariantCount = sizeof kGreyVariants / sizeof kGreyVariants[0];

const GreyRows& Grey() { return *PickSimdVariant(kGreyVariants); }

}  // namespace kernels

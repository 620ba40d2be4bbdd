// The grey row variants of this build.
#include "image/kernels/grey.h"

#include "image/simd.h"

namespace kernels {

const GreyRows* const kGreyVariants[] = {
    &kGreyPlain,
#if TBX_SSE2
    &kGreySse2,
#endif
};
const int kGreyVariantCount = sizeof kGreyVariants / sizeof kGreyVariants[0];

}  // namespace kernels

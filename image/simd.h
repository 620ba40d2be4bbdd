// Whether the SSE2 kernels are compiled in. Both builds target processors with SSE2; a
// build configured with TBX_SIMD=OFF compiles every SIMD path out, so that the portable
// paths beside them are built and tested as well.
#pragma once

#if defined(__SSE2__) && !defined(TBX_NO_SIMD)
#define TBX_SSE2 1
#include <emmintrin.h>
#else
#define TBX_SSE2 0
#endif

// The processor's features from cpuid, and the register state the operating system saves
// from XCR0 (read with the xgetbv mnemonic, so that no file needs -mxsave).
#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

CpuFeatures ReadCpuFeatures() {
  CpuFeatures f = {};
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.sse2 = (d & bit_SSE2) != 0;
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.sse41 = (c & bit_SSE4_1) != 0;
    f.avx = (c & bit_AVX) != 0;
    f.osxsave = (c & bit_OSXSAVE) != 0;
  }
  // __get_cpuid_count is false where leaf 7 is beyond the processor's highest leaf.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.avx2 = (b & bit_AVX2) != 0;
  if (f.osxsave) {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.xcr0 = low;
  }
#endif
  return f;
}

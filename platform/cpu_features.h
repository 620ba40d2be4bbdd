// What the processor offers the pixel kernels beyond the SSE2 baseline, and whether the
// operating system saves the wider registers: cpuid leaves 1 and 7, and XCR0 through
// xgetbv where the operating system has enabled it. Read the same way on both builds.
#pragma once

struct CpuFeatures {
  bool sse2;
  bool ssse3;
  bool sse41;
  bool avx;
  bool avx2;
  bool osxsave;   // the operating system uses XSAVE, so xgetbv may be executed
  unsigned xcr0;  // low half of XCR0 (0 without osxsave): bit 1 SSE state, bit 2 AVX state
};

// All false and 0 on a processor that is not x86.
CpuFeatures ReadCpuFeatures();

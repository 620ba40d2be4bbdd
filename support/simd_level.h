// The instruction-set level the pixel kernels run at, and how a kernel picks its variant.
//
// Module start reads the processor's features once and takes the best level that they and
// the operating system support. The environment variable TBX_SIMD caps it: "sse2",
// "ssse3", "sse41" (or "sse4.1"), "avx2", letter case ignored; a cap never raises the
// level, and a text that names no level is ignored (the DLL entry routine traces it). A
// build without SIMD kernels (TBX_NO_SIMD) runs at SIMD_PLAIN whatever the processor has.
//
// A kernel lists its variants in a table and picks one per call, before touching a pixel:
//
//   static const SimdVariant<RowFunction> kRows[] = {
//       {SIMD_PLAIN, &RowsPlain},
//   #if TBX_SSE2
//       {SIMD_SSE2, &RowsSse2},
//       {SIMD_AVX2, &RowsAvx2},
//   #endif
//   };
//   const RowFunction rows = PickSimdVariant(kRows);
//
// A variant above SSE2 is compiled for its level with TBX_TARGET_SSSE3, TBX_TARGET_SSE41
// or TBX_TARGET_AVX2 on the function and on each helper of it that uses the level's
// instructions (a helper without them is inlined as it is). The rest of the module stays
// at the SSE2 baseline, so that it loads and gives the same bytes on a processor without
// the wider sets. Attributes per function, not -mavx2 per file: a file compiled with the
// wider set would also compile the inline functions of the headers it includes with it,
// and the linker may keep that copy for the whole module. The AVX2 target does not include
// FMA, so no multiply and add is ever fused.
#pragma once
#include <stddef.h>

struct CpuFeatures;

enum SimdLevel { SIMD_PLAIN, SIMD_SSE2, SIMD_SSSE3, SIMD_SSE41, SIMD_AVX2 };

#define TBX_TARGET_SSSE3 __attribute__((target("ssse3")))
#define TBX_TARGET_SSE41 __attribute__((target("sse4.1")))
#define TBX_TARGET_AVX2 __attribute__((target("avx2")))

template <class Function>
struct SimdVariant {
  SimdLevel level;
  Function function;
};

// The level the kernels run at: the one module start chose (or a white-box test set).
SimdLevel CurrentSimdLevel();

// The variant of the highest level not above level; the first entry where none is.
template <class Function, size_t N>
Function PickSimdVariant(const SimdVariant<Function> (&variants)[N], SimdLevel level = CurrentSimdLevel()) {
  const SimdVariant<Function>* chosen = nullptr;
  for (const SimdVariant<Function>& v : variants) {
    if (v.level <= level && (!chosen || v.level > chosen->level)) chosen = &v;
  }
  return (chosen ? *chosen : variants[0]).function;
}

// "plain", "sse2", "ssse3", "sse41", "avx2".
const char* SimdLevelName(SimdLevel level);

// The best level the features allow: SSE2 with its flag, SSSE3 on top of it, SSE4.1 on
// top of that, AVX2 only where the AVX flags are set and the operating system saves the
// SSE and AVX registers (OSXSAVE, XCR0 bits 1 and 2).
SimdLevel BestSimdLevel(const CpuFeatures& features);

// The level a TBX_SIMD text names; false when it names none.
bool ParseSimdLevel(const char* text, SimdLevel* level);

// Module start: the best level, capped by TBX_SIMD, becomes the current level.
void ChooseSimdLevel();

// The TBX_SIMD text that the last ChooseSimdLevel ignored because it names no level (cut
// to 40 bytes), or null.
const char* IgnoredSimdCap();

// For white-box tests (the module exports neither): the level module start chose, and
// running the kernels at a lower one. The level is never set above the start level;
// returns the level in effect.
SimdLevel StartSimdLevel();
SimdLevel SetSimdLevelForTests(SimdLevel level);

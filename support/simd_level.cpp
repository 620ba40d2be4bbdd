// The kernels' instruction-set level: chosen once at module start from the processor's
// features and the TBX_SIMD cap, read by every kernel call.
#include "support/simd_level.h"

#include <stdio.h>
#include <string.h>

#include "platform/cpu_features.h"
#include "platform/win32.h"

namespace {

SimdLevel startLevel = SIMD_PLAIN;
SimdLevel currentLevel = SIMD_PLAIN;

const unsigned kIgnoredBytes = 41;  // 40 bytes of the text and the terminator
char ignoredCap[kIgnoredBytes];

struct NamedLevel {
  const char* name;
  SimdLevel level;
};
const NamedLevel kNames[] = {
    {"sse2", SIMD_SSE2}, {"ssse3", SIMD_SSSE3}, {"sse41", SIMD_SSE41}, {"sse4.1", SIMD_SSE41}, {"avx2", SIMD_AVX2},
};

// The names are ASCII: A-Z fold to a-z, whatever the code page.
bool SameIgnoringCase(const char* text, const char* name) {
  for (; *text && *name; ++text, ++name) {
    const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
    if (c != *name) return false;
  }
  return *text == *name;
}

}  // namespace

SimdLevel CurrentSimdLevel() { return currentLevel; }

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SIMD_PLAIN: return "plain";
    case SIMD_SSE2: return "sse2";
    case SIMD_SSSE3: return "ssse3";
    case SIMD_SSE41: return "sse41";
    case SIMD_AVX2: return "avx2";
  }
  return "?";
}

SimdLevel BestSimdLevel(const CpuFeatures& f) {
  const unsigned kSseAndAvxState = 0x6;
  if (!f.sse2) return SIMD_PLAIN;
  if (!f.ssse3) return SIMD_SSE2;
  if (!f.sse41) return SIMD_SSSE3;
  if (!f.avx || !f.avx2 || !f.osxsave || (f.xcr0 & kSseAndAvxState) != kSseAndAvxState) return SIMD_SSE41;
  return SIMD_AVX2;
}

bool ParseSimdLevel(const char* text, SimdLevel* level) {
  for (const NamedLevel& n : kNames) {
    if (SameIgnoringCase(text, n.name)) {
      *level = n.level;
      return true;
    }
  }
  return false;
}

void ChooseSimdLevel() {
  SimdLevel level = BestSimdLevel(ReadCpuFeatures());
#ifdef TBX_NO_SIMD
  level = SIMD_PLAIN;
#endif
  ignoredCap[0] = '\0';
  // A set but empty variable reads as 0 characters, like an unset one: no cap.
  char text[64];
  const DWORD length = GetEnvironmentVariableA("TBX_SIMD", text, sizeof text);
  SimdLevel cap = SIMD_AVX2;  // none
  if (length >= sizeof text) {
    snprintf(ignoredCap, kIgnoredBytes, "(%lu characters)", (unsigned long)length - 1);
  } else if (length > 0 && !ParseSimdLevel(text, &cap)) {
    snprintf(ignoredCap, kIgnoredBytes, "%.40s", text);
  }
  startLevel = currentLevel = cap < level ? cap : level;
}

const char* IgnoredSimdCap() { return ignoredCap[0] ? ignoredCap : nullptr; }

SimdLevel StartSimdLevel() { return startLevel; }

SimdLevel SetSimdLevelForTests(SimdLevel level) {
  currentLevel = level < startLevel ? level : startLevel;
  return currentLevel;
}

// Runs a test body at every SIMD level this run offers, so that each kernel variant the
// processor can run is compared with the plain path: from SSE2 (plain in a build without
// SIMD kernels) up to the level module start chose, which TBX_SIMD may have capped. A
// failure names the level.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/simd_level.h"

namespace imagetest {

template <class Body>
void AtEverySimdLevel(Body body) {
  const SimdLevel start = StartSimdLevel();
  for (int level = start == SIMD_PLAIN ? SIMD_PLAIN : SIMD_SSE2; level <= start; ++level) {
    SetSimdLevelForTests(SimdLevel(level));
    SCOPED_TRACE(std::string("SIMD level ") + SimdLevelName(SimdLevel(level)));
    body();
    if (::testing::Test::HasFatalFailure()) break;
  }
  SetSimdLevelForTests(start);
}

}  // namespace imagetest

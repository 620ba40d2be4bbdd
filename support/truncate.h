// Numbers of formula arguments made integers without leaving the LONG range.
#pragma once
#include "platform/win32.h"

// The number truncated toward zero, saturated at the ends of the LONG range (infinities
// included); NaN gives 0.
inline LONG TruncateSaturated(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return 0x7FFFFFFF;
  if (value <= -2147483648.0) return LONG(-0x7FFFFFFF - 1);
  return LONG(value);
}

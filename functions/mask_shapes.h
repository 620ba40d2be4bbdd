// The shapes BMPMask cuts out, in the order of lookup (names compared without regard to
// case, first match wins). Their names form the value list of the shape parameter.
#pragma once

struct MaskShape {
  const char* name;
};

inline constexpr int kShapeCount = 8;
extern const MaskShape ShapeTable[kShapeCount];

// The shapes BMPMask cuts out, in the order of lookup (names compared without regard to
// case, first match wins). Their names form the value list of the shape parameter.
//
// A drawer paints its shape into a device context that holds the monochrome mask (all
// black), the stock white brush and the null pen, so every shape is a white area
// without outline, covered by the platform's rules for filled shapes.
#pragma once
#include "platform/win32.h"

// argumentCount is that of the BMPMask call (2 to 4); argument3 and argument4 are read
// only when the count says they were given.
typedef void (*ShapeDrawer)(HDC dc, const RECT& rect, LONG argumentCount, double argument3, double argument4);

struct MaskShape {
  const char* name;
  ShapeDrawer draw;
};

inline constexpr int kShapeCount = 8;
extern const MaskShape ShapeTable[kShapeCount];

// The table entry that a requested name selects, or null (FindNamed, support/text.h).
const MaskShape* FindMaskShape(const char* name);

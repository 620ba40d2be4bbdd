// The twelve 3x3 filters of the module and the two tables through which the formula
// functions reach them. Module-lifetime objects, shared read-only by every call.
#pragma once
#include "image/filter.h"

// Smooth, Guasian Smooth, Sharpening, Laplasian, in this order.
extern const KNeighbourhoodFilter* const SmoothingFilters[4];
// Emboss directions 0 to 7, indexed by the light angle (0..359 degrees) / 45.
extern const KNeighbourhoodFilter* const EmbossDirections[8];

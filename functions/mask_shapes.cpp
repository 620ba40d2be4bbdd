// The mask shape table.
#include "functions/mask_shapes.h"

const MaskShape ShapeTable[kShapeCount] = {
    {"Circle"}, {"Ellipse"}, {"Oval"}, {"RoundRect"},
    {"Polygon"}, {"PolygonWinding"}, {"PolygonFit"}, {"PolygonWindingFit"},
};

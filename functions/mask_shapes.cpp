// The mask shapes: circle, ellipse, rounded rectangle and the four stars.
#include "functions/mask_shapes.h"

#include <math.h>

#include "support/truncate.h"
#include "support/heap.h"
#include "support/text.h"

namespace {

// The constants the star geometry is defined with; results depend on them to the bit.
const double kPi = 3.1415926535;
const double kPercent = 0.01;
const LONG kFewestPoints = 5;
const LONG kMostPoints = 360;

struct Extent {
  LONG w, h, d, cx, cy;
};

Extent ExtentOf(const RECT& r) {
  Extent e;
  e.w = r.right - r.left;
  e.h = r.bottom - r.top;
  e.d = e.w < e.h ? e.w : e.h;
  e.cx = (r.left + r.right) / 2;
  e.cy = (r.top + r.bottom) / 2;
  return e;
}

void DrawCircle(HDC dc, const RECT& rect, LONG, double, double) {
  const Extent e = ExtentOf(rect);
  const LONG r = e.d / 2;
  Ellipse(dc, e.cx - r, e.cy - r, e.cx + r, e.cy + r);
}

void DrawEllipse(HDC dc, const RECT& rect, LONG, double, double) {
  Ellipse(dc, rect.left, rect.top, rect.right, rect.bottom);
}

// Corner ellipses of the third argument in percent of the smaller side; without it as
// large as that side, so the short sides become half circles.
void DrawRoundRect(HDC dc, const RECT& rect, LONG argumentCount, double argument3, double) {
  const Extent e = ExtentOf(rect);
  LONG corner = e.d;
  if (argumentCount > 2) corner = TruncateSaturated(argument3 * kPercent * e.d);
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
}

// count vertices from angle start onwards, step apart, on the ellipse of the radii
// around the centre; angle 0 points up, angles grow clockwise on the picture. The angle
// is carried as a running sum. Each coordinate is truncated toward zero.
void PlaceVertices(POINT* points, LONG count, double start, double step, const Extent& e, double rx, double ry) {
  double angle = start;
  for (LONG i = 0; i < count; ++i) {
    points[i].x = TruncateSaturated(e.cx + rx * sin(angle));
    points[i].y = TruncateSaturated(e.cy - ry * cos(angle));
    angle += step;
  }
}

// A star of n points (third argument, 5 to 360) turned by the fourth argument in
// degrees. Odd n: one polygon joining every second vertex of a regular n-gon. Even n:
// two regular n/2-gons, the second turned by half a step; with alternate filling the
// second inverts the mask, so only the tips stay white, with winding filling the union
// is white.
void DrawStar(HDC dc, const RECT& rect, LONG argumentCount, double argument3, double argument4, bool winding,
              bool fitted) {
  const Extent e = ExtentOf(rect);
  LONG n = kFewestPoints;
  if (argumentCount > 2) n = TruncateSaturated(argument3);
  if (n < kFewestPoints) n = kFewestPoints;
  if (n > kMostPoints) n = kMostPoints;
  LONG turn = 0;
  if (argumentCount > 3) turn = TruncateSaturated(argument4);
  // 2t in double: a turn near the ends of the range must not overflow.
  const double start = 2.0 * turn * kPi * (1.0 / 360);

  SetPolyFillMode(dc, winding ? WINDING : ALTERNATE);
  double rx, ry;
  if (fitted) {
    rx = 0.5 * e.w;
    ry = 0.5 * e.h;
  } else {
    rx = ry = e.d / 2;
  }

  const LONG vertices = n % 2 ? n : n / 2;
  POINT* points = static_cast<POINT*>(ModuleAlloc(sizeof(POINT) * (size_t)vertices));
  if (!points) return;  // no room: nothing drawn, the mask stays black
  if (n % 2) {
    PlaceVertices(points, n, start, 4 * kPi / n, e, rx, ry);
    Polygon(dc, points, n);
  } else {
    const LONG k = vertices;
    PlaceVertices(points, k, start, 2 * kPi / k, e, rx, ry);
    Polygon(dc, points, k);
    PlaceVertices(points, k, start + kPi / k, 2 * kPi / k, e, rx, ry);
    if (winding) {
      Polygon(dc, points, k);
    } else {
      const int previous = SetROP2(dc, R2_NOT);
      Polygon(dc, points, k);
      SetROP2(dc, previous);
    }
  }
  ModuleFree(points);
}

void DrawPolygon(HDC dc, const RECT& r, LONG count, double a3, double a4) { DrawStar(dc, r, count, a3, a4, false, false); }
void DrawPolygonWinding(HDC dc, const RECT& r, LONG count, double a3, double a4) {
  DrawStar(dc, r, count, a3, a4, true, false);
}
void DrawPolygonFit(HDC dc, const RECT& r, LONG count, double a3, double a4) { DrawStar(dc, r, count, a3, a4, false, true); }
void DrawPolygonWindingFit(HDC dc, const RECT& r, LONG count, double a3, double a4) {
  DrawStar(dc, r, count, a3, a4, true, true);
}

}  // namespace

const MaskShape ShapeTable[kShapeCount] = {
    {"Circle", DrawCircle},
    {"Ellipse", DrawEllipse},
    {"Oval", DrawEllipse},
    {"RoundRect", DrawRoundRect},
    {"Polygon", DrawPolygon},
    {"PolygonWinding", DrawPolygonWinding},
    {"PolygonFit", DrawPolygonFit},
    {"PolygonWindingFit", DrawPolygonWindingFit},
};

const MaskShape* FindMaskShape(const char* name) { return FindNamed(ShapeTable, name); }

// Filled shapes: FillRect, Ellipse, RoundRect and Polygon turn their geometry into spans
// (row, x0, x1) and hand them to the span writer of the bitmap's format.
//
// Coverage, as the real GDI draws with the null pen (measured pixel by pixel under Wine):
//
// - Pixel (x, y) is the unit square whose top-left corner is the point (x, y).
// - FillRect covers left <= x < right, top <= y < bottom. Reversed edges count from the
//   other edge plus one (right + 1 <= x <= left), as GDI passes the rectangle on as an
//   origin and extents; no width or no height covers nothing.
// - Polygon samples the point (x, y) of each pixel: on every row y from the lowest vertex y
//   up to, not including, the highest, each edge with y0 <= y < y1 (horizontal edges are
//   skipped) crosses at x = ceil(x0 + (y - y0) (x1 - x0) / (y1 - y0)), computed exactly.
//   ALTERNATE fills from the first crossing to the second, the third to the fourth, ...;
//   WINDING fills where the sum of the edges' directions left of the pixel is non-zero.
//   Spans are half-open, so right and bottom edges stay outside.
// - Ellipse(l, t, r, b) is RoundRect(l, t, r, b, r - l, b - t). The rectangle is sorted, so
//   reversed edges give the same shape.
// - RoundRect takes corner ellipses of ew = min(|ew|, width), eh = min(|eh|, height). When
//   ew or eh is 2 or less the shape is the rectangle one pixel smaller: l <= x < r - 1,
//   t <= y < b - 1. Otherwise its rows are those of the corner ellipse (below), moved apart
//   to the rectangle's edges, with full rows between the top and bottom halves.
// - The corner ellipse ew x eh is computed in doubled coordinates about its centre: a pixel
//   centre is (X, Y) with X of the parity of ew - 1 and Y of the parity of eh - 1,
//   A = ew - 1, B = eh - 1, F(X, Y) = B^2 X^2 + A^2 Y^2 - A^2 B^2 (negative inside).
//   Each row Y gets a half width X; the row then covers the pixels |X'| <= X, that is,
//   (A - X) / 2 pixels in from each side.
//   The flat part from the top: X starts at (ew - 1) mod 2, Y at B; while
//   B^2 (X + 1) <= A^2 (Y - 1) (the slope is under one there), X grows by 2, and when
//   F(X + 2, Y) + F(X + 2, Y - 2) > 0 the row Y is done with the old X and Y falls by 2.
//   The steep part from the middle row (Y = (eh - 1) mod 2, X = A) up to the row where the
//   flat part stopped: on each further row X falls by 2 when F(X, Y) + F(X - 2, Y) >= 0,
//   at most once per row.
//   A row whose X is -2 or less has no pixels; a row with X = -1 (even widths) has none
//   in an ellipse and covers the straight middle of a rounded rectangle only while
//   F(1, Y) + F(1, Y - 2) <= 0.
//   All of it in exact integers (128 bits, so that any 32-bit rectangle is safe).
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "gdi_internal.h"

namespace shim {
namespace {

typedef __int128 Wide;

// Where a shape is drawn: the bitmap of a memory context, the pixel value and mix mode.
struct Target {
  GdiBitmap* bitmap = nullptr;
  DWORD value = 0;
  int mix = R2_COPYPEN;

  // Clips a span of row y to the bitmap and writes it.
  void Span(long long y, long long x0, long long x1) const {
    if (y < 0 || y >= bitmap->height) return;
    if (x0 < 0) x0 = 0;
    if (x1 > bitmap->width) x1 = bitmap->width;
    if (x0 < x1) WriteSpan(*bitmap, LONG(y), LONG(x0), LONG(x1), value, mix);
  }
};

// The target of a drawing call with the context's brush; false when there is nothing to
// draw (bad handle, null brush) and for the return value then.
bool BrushTarget(HDC dc, Target* t, bool* ok) {
  GdiMemoryDC* context = MemoryDC(dc);
  *ok = context != nullptr;
  if (!context) return false;
  GdiBrush* brush = static_cast<GdiBrush*>(GdiLookup(context->brush, GdiKind::Brush));
  t->bitmap = GdiGet<GdiBitmap>(context->bitmap, GdiKind::Bitmap);
  if (!brush || brush->null || !t->bitmap) return false;
  t->value = BrushPixel(*t->bitmap, brush->colour);
  t->mix = context->mix;
  return true;
}

// Half widths of the rows of a corner ellipse ew x eh (both 3 or more), by doubled row Y,
// kept for lo <= Y <= hi only (the rows that reach the bitmap): half[(Y - lo) / 2] for Y of
// the parity of eh - 1 (see the rule at the top). The walks take time in proportion to the
// ellipse's size; the memory stays in proportion to the rows kept.
std::vector<long long> CornerHalfWidths(long long ew, long long eh, long long lo, long long hi) {
  const Wide A = ew - 1, B = eh - 1;
  const Wide A2 = A * A, B2 = B * B, AB = A2 * B2;
  auto F = [&](Wide X, Wide Y) { return B2 * X * X + A2 * Y * Y - AB; };
  std::vector<long long> half(size_t((hi - lo) / 2 + 1), 0);
  auto keep = [&](Wide Y, Wide X) {
    if (Y >= lo && Y <= hi) half[size_t((Y - lo) / 2)] = (long long)X;
  };
  Wide X = (ew - 1) % 2, Y = B;
  while (Y >= 0 && B2 * (X + 1) <= A2 * (Y - 1)) {
    Wide X2 = X + 2;
    if (F(X2, Y) + F(X2, Y - 2) > 0) {
      keep(Y, X);
      Y -= 2;
    }
    X = X2;
  }
  const Wide last = std::min<Wide>(Y, hi);
  const Wide Y0 = (eh - 1) % 2;
  X = A;
  for (Y = Y0; Y <= last; Y += 2) {
    if (Y > Y0 && F(X, Y) + F(X - 2, Y) >= 0) X -= 2;
    keep(Y, X);
  }
  return half;
}

// Whether the row Y of a corner ellipse with half width -1 still covers the straight
// middle of a rounded rectangle.
bool MiddleOfRowKept(long long ew, long long eh, long long Yrow) {
  const Wide A = ew - 1, B = eh - 1, Y = Yrow;
  auto F = [&](Wide X, Wide Yv) { return B * B * X * X + A * A * Yv * Yv - A * A * B * B; };
  return F(1, Y) + F(1, Y - 2) <= 0;
}

void FillRoundRect(const Target& t, long long l, long long top, long long r, long long b, long long ew,
                   long long eh) {
  if (l > r) std::swap(l, r);
  if (top > b) std::swap(top, b);
  const long long w = r - l, h = b - top;
  ew = std::min(llabs(ew), w);
  eh = std::min(llabs(eh), h);
  // Only rows inside the bitmap are drawn.
  const long long yFirst = std::max(top, 0LL), yEnd = std::min(b, (long long)t.bitmap->height);
  if (ew <= 2 || eh <= 2) {
    for (long long y = yFirst; y < std::min(yEnd, b - 1); ++y) t.Span(y, l, r - 1);
    return;
  }
  if (yFirst >= yEnd) return;
  // The row of the corner ellipse that row y of the shape shows, or -1 for a full row.
  auto cornerRow = [&](long long y) {
    const long long row = y - top;
    if (row < eh / 2) return row;
    if (row >= h - eh / 2) return eh - (h - row);
    return -1LL;
  };
  long long lo = eh, hi = -1;
  for (long long y = yFirst; y < yEnd; ++y) {
    const long long k = cornerRow(y);
    if (k < 0) continue;
    const long long Y = llabs(2 * k + 1 - eh);
    lo = std::min(lo, Y), hi = std::max(hi, Y);
  }
  if (hi < 0) {  // only full rows reach the bitmap
    for (long long y = yFirst; y < yEnd; ++y) t.Span(y, l, r);
    return;
  }
  const std::vector<long long> half = CornerHalfWidths(ew, eh, lo, hi);
  const long long A = ew - 1;
  for (long long y = yFirst; y < yEnd; ++y) {
    const long long k = cornerRow(y);
    if (k < 0) {
      t.Span(y, l, r);
      continue;
    }
    const long long Y = llabs(2 * k + 1 - eh);
    const long long X = half[size_t((Y - lo) / 2)];
    if (X <= -2) continue;
    if (X == -1 && !MiddleOfRowKept(ew, eh, Y)) continue;
    const long long inset = (A - X) / 2;
    t.Span(y, l + inset, r - inset);
  }
}

struct Edge {
  long long x0, y0, x1, y1;  // y0 < y1
  int direction;             // +1 downwards in the point order, -1 upwards
};

// ceil(n / d) for d > 0.
long long CeilDiv(Wide n, Wide d) {
  Wide q = n / d;
  if (n % d != 0 && n > 0) ++q;
  return (long long)q;
}

void FillPolygon(const Target& t, const POINT* points, int count, int mode) {
  std::vector<Edge> edges;
  long long yMin = 0, yMax = 0;
  for (int i = 0; i < count; ++i) {
    const POINT& p = points[i];
    const POINT& q = points[(i + 1) % count];
    if (i == 0 || p.y < yMin) yMin = p.y;
    if (i == 0 || p.y > yMax) yMax = p.y;
    if (p.y == q.y) continue;
    if (p.y < q.y) edges.push_back(Edge{p.x, p.y, q.x, q.y, 1});
    else edges.push_back(Edge{q.x, q.y, p.x, p.y, -1});
  }
  yMin = std::max(yMin, 0LL);
  yMax = std::min(yMax, (long long)t.bitmap->height);
  std::vector<std::pair<long long, int>> crossings;
  for (long long y = yMin; y < yMax; ++y) {
    crossings.clear();
    for (const Edge& e : edges) {
      if (y < e.y0 || y >= e.y1) continue;
      long long x = e.x0 + CeilDiv(Wide(y - e.y0) * Wide(e.x1 - e.x0), Wide(e.y1 - e.y0));
      crossings.push_back({x, e.direction});
    }
    std::sort(crossings.begin(), crossings.end());
    if (mode == WINDING) {
      int winding = 0;
      long long start = 0;
      for (const auto& c : crossings) {
        if (winding == 0) start = c.first;
        winding += c.second;
        if (winding == 0) t.Span(y, start, c.first);
      }
    } else {
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) t.Span(y, crossings[i].first, crossings[i + 1].first);
    }
  }
}

}  // namespace
}  // namespace shim

using shim::GdiMutex;

extern "C" int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  shim::GdiMemoryDC* context = shim::MemoryDC(dc);
  shim::GdiBrush* fill = static_cast<shim::GdiBrush*>(shim::GdiLookup(brush, shim::GdiKind::Brush));
  shim::GdiBitmap* b = context ? shim::GdiGet<shim::GdiBitmap>(context->bitmap, shim::GdiKind::Bitmap) : nullptr;
  if (!rect || !fill || fill->null || !b) return 1;
  long long left = rect->left, right = rect->right, top = rect->top, bottom = rect->bottom;
  if (right < left) {
    const long long l = left;
    left = right + 1;
    right = l + 1;
  }
  if (bottom < top) {
    const long long t = top;
    top = bottom + 1;
    bottom = t + 1;
  }
  shim::Target t;
  t.bitmap = b;
  t.value = shim::BrushPixel(*b, fill->colour);
  for (long long y = std::max(top, 0LL); y < std::min(bottom, (long long)b->height); ++y) t.Span(y, left, right);
  return 1;
}

extern "C" BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  shim::Target t;
  bool ok;
  if (shim::BrushTarget(dc, &t, &ok)) {
    shim::FillRoundRect(t, left, top, right, bottom, (long long)right - left, (long long)bottom - top);
  }
  return ok;
}

extern "C" BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth,
                                 int ellipseHeight) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  shim::Target t;
  bool ok;
  if (shim::BrushTarget(dc, &t, &ok)) shim::FillRoundRect(t, left, top, right, bottom, ellipseWidth, ellipseHeight);
  return ok;
}

// Fewer than two points are refused, as GDI does.
extern "C" BOOL WINAPI Polygon(HDC dc, const POINT* points, int count) {
  std::lock_guard<std::recursive_mutex> lock(GdiMutex());
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  shim::Target t;
  bool ok;
  if (shim::BrushTarget(dc, &t, &ok)) {
    shim::GdiMemoryDC* context = shim::MemoryDC(dc);
    shim::FillPolygon(t, points, count, context->fillMode);
  }
  return ok;
}

// Filled shapes drawn by GDI, compared pixel for pixel with the pictures the real GDI drew under
// Wine: ellipses, rounded rectangles, polygons in both fill modes, FillRect, the mix modes, on
// monochrome bitmaps and on DIB sections of every depth. See README.md for record mode.
#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/gdi/golden.h"
#include "tests/gdi/render.h"

namespace {

using golden::Case;
using golden::Picture;
using golden::Surface;

// Builds a list of drawing cases and hands it to golden::Main together with the name shapes.txt.
// The Add functions called from main append to this shared list without drawing: each case holds a
// render closure that calls golden::Draw when it is run. The closures therefore capture their
// sizes, points and modes by value. Cases made through Add on one-bit surfaces also get a check
// closure that looks at the picture alone; the mix-mode and format cases have none.
std::vector<Case> cases;

// The box is where set pixels are allowed, and symmetric asks for a mirror test within it. Both
// matter only on the two one-bit surfaces; elsewhere the check stays unset and these arguments
// have no effect.
void Add(const std::string& name, Surface s, int w, int h, std::function<void(HDC)> draw, RECT box, bool symmetric,
         bool keep = false) {
  Case c;
  c.name = name;
  c.render = [=] { return golden::Draw(s, w, h, draw); };
  if (s == Surface::Mono || s == Surface::Dib1) {
    c.check = [=](const Picture& p) {
      // An empty string means passed. Symmetry is tested only when no pixel lies outside the box,
      // so the first reason found is the one returned.
      std::string why = golden::SetPixelsOutside(p, box);
      if (why.empty() && symmetric) why = golden::NotSymmetric(p, box);
      return why;
    };
  }
  c.keepPicture = keep;
  cases.push_back(c);
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Ellipses and rounded rectangles of every size from 0 to 40 in both directions, drawn two
// pixels in from the corner of a bitmap four pixels larger than the shape.
void AddSmallCurves() {
  for (int w = 0; w <= 40; ++w) {
    for (int h = 0; h <= 40; ++h) {
      // The bitmap is four pixels larger than the shape, which leaves a two-pixel margin on every
      // side where a stray pixel can still be seen by the check.
      RECT box = {2, 2, 2 + w, 2 + h};
      bool keep = (w == h && w % 10 == 3) || (w == 3 && h == 17) || (w == 26 && h == 7);
      Add("ellipse/" + Size(w, h), Surface::Mono, w + 4, h + 4, [=](HDC dc) { Ellipse(dc, 2, 2, 2 + w, 2 + h); },
          box, true, keep);
      // The first rounded rectangle has corners as wide and high as its shorter side: 20x10 gets a
      // 10x10 corner ellipse.
      int d = w < h ? w : h;
      Add("roundrect/" + Size(w, h) + "/c" + Size(d, d), Surface::Mono, w + 4, h + 4,
          [=](HDC dc) { RoundRect(dc, 2, 2, 2 + w, 2 + h, d, d); }, box, true);
      // Skips the second rectangle when it would repeat the first, name included. At 0x2, d is 0,
      // and both 0 / 2 and 2 / 3 are 0 as well.
      if (w / 2 != d || h / 3 != d) {
        Add("roundrect/" + Size(w, h) + "/c" + Size(w / 2, h / 3), Surface::Mono, w + 4, h + 4,
            [=](HDC dc) { RoundRect(dc, 2, 2, 2 + w, 2 + h, w / 2, h / 3); }, box, true, w == 33 && h == 21);
      }
    }
  }
}

// Corner ellipses much taller than wide, where the arcs meet in the middle of the top rows.
void AddThinCorners() {
  for (int ew = 3; ew <= 8; ++ew) {
    // Heights go one by one up to 40, then in threes to 88. That stays below the shape's 100 rows,
    // so the upper and lower corners never meet.
    for (int eh = 4; eh <= 90; eh += (eh < 40 ? 1 : 3)) {
      RECT box = {2, 2, 32, 102};
      Add("roundrect/30x100/c" + Size(ew, eh), Surface::Mono, 34, 104,
          [=](HDC dc) { RoundRect(dc, 2, 2, 32, 102, ew, eh); }, box, true);
    }
  }
}

// One row of the table in AddLargeCurves; it yields two cases, one for each one-bit surface.
struct BigCase {
  const char* name;
  int w, h;        // bitmap
  RECT r;          // shape rectangle, may reach outside the bitmap
  int ew, eh;      // corner ellipse; 0 for an Ellipse
};

void AddLargeCurves() {
  static const BigCase big[] = {
      {"ellipse/large/400x300", 404, 304, {2, 2, 402, 302}, 0, 0},
      {"ellipse/large/1000x17", 1004, 21, {2, 2, 1002, 19}, 0, 0},
      {"ellipse/large/17x1000", 21, 1004, {2, 2, 19, 1002}, 0, 0},
      {"ellipse/large/4x700", 8, 704, {2, 2, 6, 702}, 0, 0},
      {"ellipse/large/reversed", 64, 48, {60, 44, 3, 5}, 0, 0},
      {"ellipse/large/clipped-left-top", 64, 48, {-40, -30, 40, 30}, 0, 0},
      {"ellipse/large/clipped-right-bottom", 64, 48, {30, 20, 100, 90}, 0, 0},
      {"ellipse/large/outside", 64, 48, {70, 0, 90, 40}, 0, 0},
      {"ellipse/huge/20000-top", 256, 64, {-10000, 0, 10000, 20000}, 0, 0},
      {"ellipse/huge/30000-side", 64, 256, {0, -15000, 30000, 15000}, 0, 0},
      {"roundrect/large/400x300/c120x80", 404, 304, {2, 2, 402, 302}, 120, 80},
      {"roundrect/large/400x300/c1000x1000", 404, 304, {2, 2, 402, 302}, 1000, 1000},
      {"roundrect/large/300x40/c-50x30", 304, 44, {2, 2, 302, 42}, -50, 30},
      {"roundrect/large/300x40/c50x-30", 304, 44, {2, 2, 302, 42}, 50, -30},
      {"roundrect/large/300x40/c2x30", 304, 44, {2, 2, 302, 42}, 2, 30},
      {"roundrect/large/300x40/c30x2", 304, 44, {2, 2, 302, 42}, 30, 2},
      {"roundrect/large/reversed/c20x10", 64, 48, {60, 44, 3, 5}, 20, 10},
      {"roundrect/huge/20000/c6000x4000", 256, 64, {-10000, 0, 10000, 20000}, 6000, 4000},
  };
  for (const BigCase& b : big) {
    RECT r = b.r;
    // Puts the edges in ascending order for the check, while the shape is drawn with the rectangle
    // as given: {60, 44, 3, 5} is drawn reversed but checked against {3, 5, 60, 44}.
    RECT box = {r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
                r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
    int ew = b.ew, eh = b.eh;
    // Two zeros select Ellipse, so this table cannot express a RoundRect with a 0x0 corner.
    bool isEllipse = ew == 0 && eh == 0;
    for (Surface s : {Surface::Mono, Surface::Dib1}) {
      // Symmetry is asked for only when the whole box fits the bitmap, because a clipped shape has
      // lost the mirror partners of some pixels.
      Add(b.name + std::string(s == Surface::Mono ? "" : "/dib1"), s, b.w, b.h,
          [=](HDC dc) {
            if (isEllipse) Ellipse(dc, r.left, r.top, r.right, r.bottom);
            else RoundRect(dc, r.left, r.top, r.right, r.bottom, ew, eh);
          },
          box, box.left >= 0 && box.top >= 0 && box.right <= b.w && box.bottom <= b.h, true);
    }
  }
  // BMPMask's circle on a 4000 x 3000 picture, on both surfaces.
  for (Surface s : {Surface::Mono, Surface::Dib1}) {
    // The circle is 3000 pixels across and centred, leaving 500 columns on each side for the
    // outside check.
    Add(std::string("ellipse/mask/circle-4000x3000/") + golden::SurfaceName(s), s, 4000, 3000,
        [](HDC dc) { Ellipse(dc, 500, 0, 3500, 3000); }, RECT{500, 0, 3500, 3000}, true);
  }
}

// Small deterministic generator, the same on every platform.
struct Lcg {
  uint32_t state;
  // Gives a value from 0 to range - 1; range must not be 0. The state wraps at 32 bits, and its
  // lowest eight bits are dropped because they repeat with short periods in this kind of
  // generator.
  uint32_t Next(uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  }
};

void AddPolygon(const std::string& name, int w, int h, std::vector<POINT> pts, int mode, bool keep = false) {
  // The box is the whole bitmap, so the outside check has nothing to find, and symmetry is not
  // asked for.
  RECT box = {0, 0, w, h};
  Add(name + (mode == ALTERNATE ? "/alternate" : "/winding"), Surface::Mono, w, h,
      [=](HDC dc) {
        SetPolyFillMode(dc, mode);
        Polygon(dc, pts.data(), int(pts.size()));
      },
      box, false, keep);
}

void AddPolygons() {
  for (int mode : {ALTERNATE, WINDING}) {
    AddPolygon("polygon/triangle", 40, 30, {{3, 2}, {37, 9}, {11, 27}}, mode, true);
    AddPolygon("polygon/square", 20, 20, {{4, 4}, {14, 4}, {14, 14}, {4, 14}}, mode);
    AddPolygon("polygon/bowtie", 40, 30, {{2, 2}, {38, 27}, {38, 2}, {2, 27}}, mode, true);
    // The five edges wind twice around the centre, so ALTERNATE leaves it open and WINDING fills
    // it.
    AddPolygon("polygon/pentagram", 64, 64, {{32, 2}, {50, 60}, {3, 24}, {61, 24}, {14, 60}}, mode, true);
    // Both squares run clockwise, so the inner one has winding number 2. The joining edge between
    // (5,5) and (30,10) is walked in both directions and cancels out.
    AddPolygon("polygon/double-square", 40, 40,
               {{5, 5}, {35, 5}, {35, 35}, {5, 35}, {5, 5}, {30, 10}, {30, 30}, {10, 30}, {10, 10}, {30, 10}}, mode);
    AddPolygon("polygon/empty", 8, 8, {}, mode);
    AddPolygon("polygon/one-point", 8, 8, {{3, 3}}, mode);
    AddPolygon("polygon/two-points", 16, 16, {{1, 1}, {14, 12}}, mode);
    AddPolygon("polygon/collinear", 16, 16, {{1, 1}, {7, 7}, {14, 14}}, mode);
    AddPolygon("polygon/duplicates", 16, 16, {{2, 2}, {2, 2}, {13, 3}, {13, 3}, {8, 13}, {2, 2}}, mode);
    AddPolygon("polygon/wide", 1004, 8, {{1, 1}, {1003, 3}, {2, 7}}, mode);
    AddPolygon("polygon/tall", 8, 1004, {{1, 1}, {3, 1003}, {7, 2}}, mode);
    AddPolygon("polygon/flat", 64, 8, {{1, 3}, {60, 3}, {30, 3}}, mode);
    AddPolygon("polygon/clipped", 32, 32, {{-20, -10}, {50, 5}, {20, 60}}, mode);
    // These coordinates exceed 16 bits, and the first edge alone spans 200000 by 50020, a product
    // that no longer fits 32 bits.
    AddPolygon("polygon/huge", 64, 64, {{-100000, -50000}, {100000, 20}, {30, 100000}}, mode);
    AddPolygon("polygon/spiral", 48, 48,
               {{24, 2}, {46, 24}, {24, 46}, {2, 24}, {24, 8}, {40, 24}, {24, 40}, {8, 24}, {24, 14}}, mode);
    for (int i = 0; i < 40; ++i) {
      // Every polygon has its own seed, so both fill modes get the same points and a change to one
      // polygon leaves the others alone.
      Lcg g{uint32_t(1234 + i)};
      int n = 3 + int(g.Next(12));
      int size = i < 20 ? 24 : 90;
      std::vector<POINT> pts;
      // Points range from -4 to size + 3, so some fall outside the bitmap. The braces guarantee
      // that x is drawn before y; a function call would leave that order open.
      for (int k = 0; k < n; ++k) pts.push_back(POINT{LONG(g.Next(size + 8)) - 4, LONG(g.Next(size + 8)) - 4});
      AddPolygon("polygon/random" + std::to_string(i), size, size, pts, mode);
    }
  }
}

// Stars as the mask shapes draw them: n points on a circle of radius d / 2 (or stretched to
// the rectangle), every second point joined for odd n; for even n two n/2-gons, the second
// turned by half a step and, in ALTERNATE mode, drawn with R2_NOT. Angles in double
// precision from the top, clockwise, carried by a running sum; coordinates truncated.
void AddStar(int w, int h, int n, int turn, bool winding, bool fit, Surface surface = Surface::Mono) {
  const double pi = 3.1415926535;
  const int cx = w / 2, cy = h / 2, d = w < h ? w : h;
  // Without fit the radius is a whole number, with fit it keeps the half: 61x47 gives 23 in both
  // directions, or 30.5 and 23.5.
  const double rx = fit ? 0.5 * w : double(d / 2), ry = fit ? 0.5 * h : double(d / 2);
  const double a0 = 2.0 * turn * pi * (1.0 / 360);
  auto ring = [=](int count, double start, double step) {
    std::vector<POINT> pts;
    double a = start;
    for (int i = 0; i < count; ++i, a += step) {
      // Angle 0 points up because y is subtracted, and LONG drops the fraction. Vertices can
      // therefore depend on the last bits of the angle, so keep the running sum and the order of
      // the operations.
      pts.push_back(POINT{LONG(cx + rx * sin(a)), LONG(cy - ry * cos(a))});
    }
    return pts;
  };
  std::vector<POINT> first, second;
  if (n % 2) {
    // Two n-ths of a turn per step, 144 degrees for n = 5. With odd n this reaches every point
    // before closing.
    first = ring(n, a0, 4 * pi / n);
  } else {
    // With even n such a step would close after half the points. For n = 6 this makes two
    // triangles, the second turned by 60 degrees.
    first = ring(n / 2, a0, 2 * pi / (n / 2));
    second = ring(n / 2, a0 + pi / (n / 2), 2 * pi / (n / 2));
  }
  std::string name = "star/" + Size(w, h) + "/n" + std::to_string(n) + "/t" + std::to_string(turn) +
                     (winding ? "/winding" : "/alternate") + (fit ? "/fit" : "") +
                     (surface == Surface::Mono ? "" : "/dib1");
  Add(name, surface, w, h,
      [=](HDC dc) {
        SetPolyFillMode(dc, winding ? WINDING : ALTERNATE);
        Polygon(dc, first.data(), int(first.size()));
        if (!second.empty()) {
          // R2_NOT inverts where the second polygon falls, so the overlap with the first is
          // inverted back. A valid previous mode is never 0, so 0 can mark that nothing needs
          // restoring.
          int previous = winding ? 0 : SetROP2(dc, R2_NOT);
          Polygon(dc, second.data(), int(second.size()));
          if (previous) SetROP2(dc, previous);
        }
      },
      RECT{0, 0, w, h}, false, w * h <= 4096);
}

void AddStars() {
  for (int n : {5, 6, 7, 8, 9, 12, 360}) {
    for (bool winding : {false, true}) {
      for (bool fit : {false, true}) {
        AddStar(200, 100, n, 0, winding, fit);
        AddStar(200, 100, n, 0, winding, fit, Surface::Dib1);
        AddStar(61, 47, n, 36, winding, fit);
      }
      // No fit variant here: with an even square, d / 2 and 0.5 * w are both 32.
      AddStar(64, 64, n, 10, winding, false);
    }
  }
  AddStar(1000, 900, 360, 13, false, false);
  AddStar(1000, 900, 360, 13, true, true);
  AddStar(1000, 900, 360, 13, false, false, Surface::Dib1);
  AddStar(1000, 900, 360, 13, true, true, Surface::Dib1);
  AddStar(97, 200, 8, -45, false, true);
  // 733 degrees is two full turns plus 13, which sends large angles through sin and cos.
  AddStar(97, 200, 6, 733, false, false);
  AddStar(33, 33, 5, 180, true, false);
  AddStar(7, 5, 5, 0, false, false);
}

void AddFillRects() {
  struct R {
    const char* name;
    RECT r;
  };
  static const R rects[] = {
      {"inside", {3, 2, 12, 9}},      {"one-pixel", {5, 5, 6, 6}},    {"empty", {5, 5, 5, 9}},
      {"reversed-x", {12, 2, 3, 9}},  {"reversed-y", {3, 9, 12, 2}},  {"wide", {0, 3, 16, 4}},
      {"tall", {7, 0, 8, 12}},        {"clipped", {-5, -5, 40, 40}},  {"outside", {20, 20, 30, 30}},
      {"bitmap", {0, 0, 16, 12}},     {"past-right", {10, 0, 17, 12}}, {"huge", {-100000, 4, 100000, 6}},
  };
  for (const R& r : rects) {
    RECT rc = r.r;
    // Right and bottom edges are exclusive, so {5, 5, 6, 6} covers the single pixel (5,5).
    Add(std::string("fillrect/") + r.name, Surface::Mono, 16, 12,
        [=](HDC dc) { FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))); }, RECT{0, 0, 16, 12},
        false);
  }
}

// The sixteen mix modes with a white and with a black brush, over a striped background; FillRect
// does not use the mix mode.
void AddMixModes() {
  for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
    // On one-bit surfaces, two brushes over set and clear background pixels give all four
    // combinations a mix mode can tell apart.
    for (int brush : {WHITE_BRUSH, BLACK_BRUSH}) {
      std::string name = "rop2/" + std::to_string(rop) + (brush == WHITE_BRUSH ? "/white" : "/black");
      for (Surface s : {Surface::Mono, Surface::Dib1, Surface::Dib8, Surface::Dib24}) {
        std::string n = name + "/" + golden::SurfaceName(s);
        // Built by hand because Add has no parameter for the last argument of golden::Draw.
        Case c;
        c.name = n;
        c.render = [=] {
          return golden::Draw(
              s, 24, 12,
              [=](HDC dc) {
                SetROP2(dc, rop);
                SelectObject(dc, GetStockObject(brush));
                POINT pts[] = {{2, 1}, {22, 3}, {12, 11}};
                Polygon(dc, pts, 3);
                // The ellipse overlaps the polygon, so the mode is applied twice there. The
                // rectangle below lies clear of both: in row 8 the polygon starts at x = 9, the
                // rectangle ends at 6.
                Ellipse(dc, 14, 0, 24, 7);
                RECT r = {0, 8, 6, 12};
                FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(brush)));
              },
              0x0F);
        };
        cases.push_back(c);
      }
    }
  }
}

// Each depth of DIB section: stock and solid brushes, nearest palette entries, R2_NOT.
void AddFormats() {
  static const COLORREF colours[] = {RGB(255, 255, 255), RGB(0, 0, 0),       RGB(128, 128, 128), RGB(250, 250, 250),
                                     RGB(200, 30, 60),   RGB(18, 52, 86),    RGB(0, 0, 255),     RGB(129, 127, 1)};
  for (Surface s : {Surface::Dib1, Surface::Dib4, Surface::Dib8, Surface::Dib16, Surface::Dib24, Surface::Dib32}) {
    std::string base = std::string("format/") + golden::SurfaceName(s);
    for (size_t i = 0; i < sizeof colours / sizeof colours[0]; ++i) {
      COLORREF colour = colours[i];
      Case c;
      // The index into colours becomes part of the name, so inserting a colour renames every case
      // after it; append instead.
      c.name = base + "/brush" + std::to_string(i);
      c.render = [=] {
        return golden::Draw(s, 13, 9, [=](HDC dc) {
          HBRUSH b = CreateSolidBrush(colour);
          HGDIOBJ old = SelectObject(dc, b);
          Ellipse(dc, 1, 1, 12, 8);
          RECT r = {0, 0, 4, 2};
          FillRect(dc, &r, b);
          // The brush must be deselected before it is deleted, and each run creates its own, so no
          // handle outlives the drawing.
          SelectObject(dc, old);
          DeleteObject(b);
        });
      };
      cases.push_back(c);
    }
    // R2_NOT ignores the brush colour, so one case per depth is enough.
    Case n;
    n.name = base + "/not";
    n.render = [=] {
      return golden::Draw(
          s, 13, 9,
          [](HDC dc) {
            SetROP2(dc, R2_NOT);
            POINT pts[] = {{1, 1}, {12, 4}, {3, 8}};
            Polygon(dc, pts, 3);
          },
          0x5A);
    };
    cases.push_back(n);
    Case x;
    x.name = base + "/xorpen";
    x.render = [=] {
      return golden::Draw(
          s, 13, 9,
          [](HDC dc) {
            SetROP2(dc, R2_XORPEN);
            HBRUSH b = CreateSolidBrush(RGB(200, 30, 60));
            HGDIOBJ old = SelectObject(dc, b);
            RoundRect(dc, 0, 0, 13, 9, 6, 6);
            SelectObject(dc, old);
            DeleteObject(b);
          },
          0x33);
    };
    cases.push_back(x);
  }
}

}  // namespace

int main(int argc, char** argv) {
  AddSmallCurves();
  AddThinCorners();
  AddLargeCurves();
  AddPolygons();
  AddStars();
  AddFillRects();
  AddMixModes();
  AddFormats();
  return golden::Main(argc, argv, cases, "shapes.txt");
}

// Affine transforms, frames and parallelogram mappings in single precision.
//
// Built with -ffp-contract=off: every float product and sum is rounded on its own, so
// that both builds compute the same corners, mappings and pixels.
#include "functions/rotation_geometry.h"

#include <math.h>
#include <stdint.h>

namespace {

// Truncates toward zero; false when the value is not finite or its integer part does
// not fit in a LONG.
bool TruncateToLong(float v, LONG* out) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return false;
  *out = (LONG)v;
  return true;
}

// Cosine and sine of an angle in radians, each correct to double precision for every
// finite angle below 2^123 in magnitude (a float number of degrees in radians). For large
// angles the C libraries differ (the x87 reduction of the Windows build uses a 66-bit pi;
// at 5e7 degrees its results are already some ulps off), so from 8 radians on both builds
// reduce here by quarter turns: angle * 2/pi with 192 bits of 2/pi gives the quarter and
// a fraction of 128 bits, and only the remainder, within an eighth of a turn, goes to the
// library. Below 8 radians the library is used as it is.
const uint32_t kTwoOverPi[9] = {0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
                                0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A};  // 2/pi, 288 bits after the point

// 32 bits of 2/pi from bit `first` after the binary point (0 is the first bit).
uint32_t TwoOverPiBits(int first) {
  const int word = first >> 5, shift = first & 31;
  const uint64_t pair = (uint64_t)kTwoOverPi[word] << 32 | kTwoOverPi[word + 1];
  return (uint32_t)(pair << shift >> 32);
}

// 32 bits from bit `low` of a little-endian number of `count` words.
uint32_t BitsAt(const uint32_t* words, int count, int low) {
  const int word = low >> 5, shift = low & 31;
  const uint64_t pair = (uint64_t)(word + 1 < count ? words[word + 1] : 0) << 32 | words[word];
  return (uint32_t)(pair >> shift);
}

// The fraction hi:lo / 2^128, its leading 53 bits (truncated).
double FractionOf(uint64_t hi, uint64_t lo) {
  int scale = -64;
  if (hi == 0) {
    hi = lo;
    lo = 0;
    scale -= 64;
  }
  if (hi == 0) return 0.0;
  while (!(hi >> 63)) {
    hi = hi << 1 | lo >> 63;
    lo <<= 1;
    --scale;
  }
  return ldexp((double)(hi >> 11), scale + 11);
}

void CosSin(double theta, double* c, double* s) {
  const double magnitude = fabs(theta);
  // Small, beyond the window of 2/pi below, not a number or infinite: the library as it is.
  if (!(magnitude >= 8.0 && magnitude < 0x1p123)) {
    *c = cos(theta);
    *s = sin(theta);
    return;
  }
  // magnitude = m * 2^e with m an integer of 53 bits, -49 <= e <= 70. A window of 192
  // bits of 2/pi: the bits before it only add whole turns, those after it less than
  // 2^-137 of a quarter.
  int exponent;
  const uint64_t m = (uint64_t)ldexp(frexp(magnitude, &exponent), 53);
  const int e = exponent - 53;
  const int first = e > 2 ? e - 2 : 0;
  const int point = e >= 2 ? 190 : 192 - e;  // bits of the product below the binary point
  uint32_t window[6];
  for (int i = 0; i < 6; ++i) window[5 - i] = TwoOverPiBits(first + 32 * i);
  const uint32_t mWords[2] = {(uint32_t)m, (uint32_t)(m >> 32)};
  uint32_t product[8] = {0};
  for (int i = 0; i < 6; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      const uint64_t t = (uint64_t)window[i] * mWords[j] + product[i + j] + carry;
      product[i + j] = (uint32_t)t;
      carry = t >> 32;
    }
    product[i + 2] = (uint32_t)carry;
  }
  unsigned quarter = BitsAt(product, 8, point) & 3;
  uint64_t hi = (uint64_t)BitsAt(product, 8, point - 32) << 32 | BitsAt(product, 8, point - 64);
  uint64_t lo = (uint64_t)BitsAt(product, 8, point - 96) << 32 | BitsAt(product, 8, point - 128);
  const bool back = hi >> 63;  // half a quarter or more: measure back from the next quarter
  if (back) {
    hi = ~hi;
    lo = ~lo;
    if (++lo == 0) ++hi;
    quarter = (quarter + 1) & 3;
  }
  double r = FractionOf(hi, lo) * 1.5707963267948966;
  if (back) r = -r;
  const double cr = cos(r), sr = sin(r);
  switch (quarter) {
    case 0: *c = cr; *s = sr; break;
    case 1: *c = -sr; *s = cr; break;
    case 2: *c = -cr; *s = -sr; break;
    default: *c = sr; *s = -cr; break;
  }
  if (theta < 0) *s = -*s;
}

LONG ClampToLong(long long v) {
  return v < -0x7FFFFFFFll - 1 ? -0x7FFFFFFF - 1 : v > 0x7FFFFFFFll ? 0x7FFFFFFF : (LONG)v;
}

}  // namespace

void AffineMatrix::SetIdentity() {
  m11 = m22 = 1.0f;
  m12 = m21 = dx = dy = 0.0f;
}

bool AffineMatrix::Multiply(const AffineMatrix& o) {
  if (o.m12 * o.m21 == o.m11 * o.m22) return false;
  AffineMatrix r;
  r.m11 = m11 * o.m11 + m12 * o.m21;
  r.m12 = m11 * o.m12 + m12 * o.m22;
  r.m21 = m21 * o.m11 + m22 * o.m21;
  r.m22 = m21 * o.m12 + m22 * o.m22;
  r.dx = dx * o.m11 + dy * o.m21 + o.dx;
  r.dy = dx * o.m12 + dy * o.m22 + o.dy;
  *this = r;
  return true;
}

void AffineMatrix::Rotate(float degrees, float cx, float cy) {
  dx -= cx;
  dy -= cy;
  // Radians from the angle as it is, whatever its size.
  const double theta = (double)degrees * 0.017453292519944444;
  double c, s;
  CosSin(theta, &c, &s);
  AffineMatrix turn;
  turn.m11 = (float)c;
  turn.m12 = (float)s;
  turn.m21 = -turn.m12;
  turn.m22 = turn.m11;
  turn.dx = turn.dy = 0.0f;
  Multiply(turn);
  dx += cx;
  dy += cy;
}

void AffineMatrix::Map(LONG x, LONG y, float* mappedX, float* mappedY) const {
  const float fx = (float)x, fy = (float)y;
  *mappedX = m11 * fx + m21 * fy + dx;
  *mappedY = m12 * fx + m22 * fy + dy;
}

bool ParallelogramMap::Build(const POINT& q0, const POINT& q1, const POINT& q2, LONG width, LONG height) {
  p0 = q0;
  p1 = q1;
  p2 = q2;
  const long long fourthX = (long long)q1.x + q2.x - q0.x, fourthY = (long long)q1.y + q2.y - q0.y;
  minX = ClampToLong(fourthX);
  maxX = minX;
  minY = ClampToLong(fourthY);
  maxY = minY;
  const POINT* corners[3] = {&q0, &q1, &q2};
  for (const POINT* p : corners) {
    if (p->x < minX) minX = p->x;
    if (p->x > maxX) maxX = p->x;
    if (p->y < minY) minY = p->y;
    if (p->y > maxY) maxY = p->y;
  }

  valid = false;
  inverse.SetIdentity();
  // M takes the unit square onto the parallelogram.
  const float a11 = (float)((long long)q1.x - q0.x), a12 = (float)((long long)q1.y - q0.y);
  const float a21 = (float)((long long)q2.x - q0.x), a22 = (float)((long long)q2.y - q0.y);
  const float ax = (float)q0.x, ay = (float)q0.y;
  if (a11 * a22 == a12 * a21) return false;
  const float q = 1.0f / (a11 * a22 - a21 * a12);
  AffineMatrix m;
  m.m11 = a22 * q;
  m.m12 = -a12 * q;
  m.m21 = -a21 * q;
  m.m22 = a11 * q;
  m.dx = -(ax * m.m11 + ay * m.m21);
  m.dy = -(ax * m.m12 + ay * m.m22);
  // N takes the unit square onto the source rectangle.
  AffineMatrix n;
  n.m11 = (float)width;
  n.m12 = 0.0f;
  n.m21 = 0.0f;
  n.m22 = (float)height;
  n.dx = n.dy = 0.0f;
  if (!m.Multiply(n)) return false;
  inverse = m;
  valid = true;
  return true;
}

bool FrameOf(const AffineMatrix& transform, LONG width, LONG height, RotationFrame* frame) {
  POINT corner[4];
  const LONG cornerX[4] = {0, width, 0, width}, cornerY[4] = {0, 0, height, height};
  for (int i = 0; i < 4; ++i) {
    float x, y;
    transform.Map(cornerX[i], cornerY[i], &x, &y);
    if (!TruncateToLong(x, &corner[i].x) || !TruncateToLong(y, &corner[i].y)) return false;
  }
  LONG minX = corner[0].x, maxX = minX, minY = corner[0].y, maxY = minY;
  for (const POINT& c : corner) {
    if (c.x < minX) minX = c.x;
    if (c.x > maxX) maxX = c.x;
    if (c.y < minY) minY = c.y;
    if (c.y > maxY) maxY = c.y;
  }
  const long long w = (long long)maxX - minX, h = (long long)maxY - minY;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  frame->width = (LONG)w;
  frame->height = (LONG)h;
  POINT* p[3] = {&frame->p0, &frame->p1, &frame->p2};
  for (int i = 0; i < 3; ++i) {
    p[i]->x = corner[i].x - minX;
    p[i]->y = corner[i].y - minY;
  }
  return true;
}

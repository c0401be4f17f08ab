// Exact signs of the orientation and in-circle determinants of points with
// double coordinates: a floating-point evaluation with an error bound, and
// exact expansion arithmetic when the bound cannot tell the sign.
#pragma once

namespace tin_detail {

// Sign of (B-A)x(C-A): 1 counter-clockwise, -1 clockwise, 0 collinear.
int OrientSign(double ax, double ay, double bx, double by, double cx, double cy);

// Exact sign of the in-circle determinant slow path (see InCircleSign).
int InCircleSignExact(double ax, double ay, double bx, double by, double cx, double cy, double px, double py);

// Sign of the in-circle determinant of the counter-clockwise triangle A, B,
// C and P: 1 when P lies inside the circumcircle, 0 on it, -1 outside.
inline int InCircleSign(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
  const double adx = ax - px, ady = ay - py;
  const double bdx = bx - px, bdy = by - py;
  const double cdx = cx - px, cdy = cy - py;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const double permanent = (__builtin_fabs(bdxcdy) + __builtin_fabs(cdxbdy)) * alift +
                           (__builtin_fabs(cdxady) + __builtin_fabs(adxcdy)) * blift +
                           (__builtin_fabs(adxbdy) + __builtin_fabs(bdxady)) * clift;
  // Bound of the rounding error of the evaluation above (a relative 10 ulp
  // of the permanent, with margin).
  constexpr double kEpsilon = 1.1102230246251565e-16;  // 2^-53
  const double bound = (10.0 + 96.0 * kEpsilon) * kEpsilon * permanent;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return InCircleSignExact(ax, ay, bx, by, cx, cy, px, py);
}

}  // namespace tin_detail

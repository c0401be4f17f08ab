#include "converter/triangulation/tin_predicates.h"

#include <cmath>

namespace tin_detail {
namespace {

// A sum of doubles that do not overlap, in increasing magnitude, zero parts
// left out; the sign of the sum is the sign of the last part.
// N bounds the number of parts: one more at most per Grow.
template <int N>
struct Expansion {
  int n = 0;
  double c[N];
  int Sign() const { return n == 0 ? 0 : (c[n - 1] > 0 ? 1 : (c[n - 1] < 0 ? -1 : 0)); }
};

inline void TwoSum(double a, double b, double& sum, double& err) {
  sum = a + b;
  const double bv = sum - a;
  const double av = sum - bv;
  err = (a - av) + (b - bv);
}

// e += b, exactly.
template <int N>
void Grow(Expansion<N>& e, double b) {
  double q = b;
  int k = 0;
  for (int i = 0; i < e.n; ++i) {
    double sum, err;
    TwoSum(q, e.c[i], sum, err);
    if (err != 0) e.c[k++] = err;
    q = sum;
  }
  if (q != 0 || k == 0) e.c[k++] = q;
  e.n = k;
  if (e.n == 1 && e.c[0] == 0) e.n = 0;
}

Expansion<2> Difference(double a, double b) {
  Expansion<2> e;
  Grow(e, a);
  Grow(e, -b);
  return e;
}

// acc += sign * a * b, exactly.
template <int N, int A, int B>
void AddProduct(Expansion<N>& acc, const Expansion<A>& a, const Expansion<B>& b, double sign) {
  for (int i = 0; i < a.n; ++i)
    for (int j = 0; j < b.n; ++j) {
      const double x = a.c[i] * b.c[j];
      const double y = std::fma(a.c[i], b.c[j], -x);
      if (y != 0) Grow(acc, sign * y);
      Grow(acc, sign * x);
    }
}

}  // namespace

int OrientSign(double ax, double ay, double bx, double by, double cx, double cy) {
  const double l = (bx - ax) * (cy - ay), r = (by - ay) * (cx - ax);
  const double det = l - r;
  constexpr double kEpsilon = 1.1102230246251565e-16;
  const double bound = (3.0 + 16.0 * kEpsilon) * kEpsilon * (std::fabs(l) + std::fabs(r));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  const Expansion<2> abx = Difference(bx, ax), aby = Difference(by, ay);
  const Expansion<2> acx = Difference(cx, ax), acy = Difference(cy, ay);
  Expansion<16> sum;
  AddProduct(sum, abx, acy, 1);
  AddProduct(sum, aby, acx, -1);
  return sum.Sign();
}

int InCircleSignExact(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
  const Expansion<2> adx = Difference(ax, px), ady = Difference(ay, py);
  const Expansion<2> bdx = Difference(bx, px), bdy = Difference(by, py);
  const Expansion<2> cdx = Difference(cx, px), cdy = Difference(cy, py);
  auto lift = [](const Expansion<2>& x, const Expansion<2>& y) {
    Expansion<16> l;
    AddProduct(l, x, x, 1);
    AddProduct(l, y, y, 1);
    return l;
  };
  auto cross = [](const Expansion<2>& x1, const Expansion<2>& y2, const Expansion<2>& x2, const Expansion<2>& y1) {
    Expansion<16> c;
    AddProduct(c, x1, y2, 1);
    AddProduct(c, x2, y1, -1);
    return c;
  };
  Expansion<1600> det;  // 3 x 16 x 16 products of two parts
  AddProduct(det, lift(adx, ady), cross(bdx, cdy, cdx, bdy), 1);
  AddProduct(det, lift(bdx, bdy), cross(cdx, ady, adx, cdy), 1);
  AddProduct(det, lift(cdx, cdy), cross(adx, bdy, bdx, ady), 1);
  return det.Sign();
}

}  // namespace tin_detail

/*
 * Builds and applies 4x4 transforms for row vectors, and measures headings that agree with them:
 * turning +z by RotateYMatrix(VectorToAngleY(v)) gives the horizontal direction of v. The matrix
 * builders start from an identity or empty matrix and fill in the cells that differ, MatrixMult
 * chains the results, and TransformVector applies them to a point. Nothing is kept between calls.
 */
#include "outside/utils/utils_math.h"

#include <cmath>
#include <numbers>

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
}

float Angle180(float x, float z) {
  // atan2 tells signed zeros apart, and atan2(0, -0) is pi, so the origin is answered here as 0
  // whatever the signs.
  if (x == 0.0f && z == 0.0f) return 0.0f;
  float a = std::atan2(x, z);
  // atan2 gives -pi for a negative-zero (or tiny negative) x behind the
  // origin; the range is (-pi, pi].
  return a <= -std::numbers::pi_v<float> ? std::numbers::pi_v<float> : a;
}

float Angle360(float x, float z) {
  float a = Angle180(x, z);
  // For example (-1, 0) gives -pi/2, which becomes 3pi/2.
  if (a < 0.0f) a += kTwoPi;
  // A tiny negative angle plus 2pi can round up to 2pi itself.
  if (a >= kTwoPi) a = 0.0f;
  return a;
}

float VectorToAngleY(const UtilsVector& v) { return Angle360(v.x, v.z); }

UtilsMatrix IdentityMatrix() {
  UtilsMatrix m;
  // Only the diagonal is written, so this relies on a default-constructed UtilsMatrix being zero
  // elsewhere, as does ScaleMatrix.
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

void MatrixMult(const UtilsMatrix& a, const UtilsMatrix& b, UtilsMatrix& out) {
  // Collected in a local because out may be a or b, whose cells are still read by later rows.
  UtilsMatrix p;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += b.m[i][k] * a.m[k][j];
      p.m[i][j] = s;
    }
  out = p;
}

UtilsMatrix MatrixMult(const UtilsMatrix& a, const UtilsMatrix& b) {
  UtilsMatrix p;
  MatrixMult(a, b, p);
  return p;
}

UtilsMatrix RotateXMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  UtilsMatrix m = IdentityMatrix();
  m.m[1][1] = c;
  m.m[1][2] = s;
  m.m[2][1] = -s;
  m.m[2][2] = c;
  return m;
}

UtilsMatrix RotateYMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  UtilsMatrix m = IdentityMatrix();
  m.m[0][0] = c;
  // Row 2 is the image of +z, (s, 0, c): at pi/2 it is (1, 0, 0), which is +x.
  m.m[0][2] = -s;
  m.m[2][0] = s;
  m.m[2][2] = c;
  return m;
}

UtilsMatrix RotateZMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  UtilsMatrix m = IdentityMatrix();
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  return m;
}

UtilsMatrix RotateMatrix(const UtilsVector& axis, float angle) {
  UtilsVector n = SafeNormalize(axis);
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return IdentityMatrix();
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  float x = n.x, y = n.y, z = n.z;
  UtilsMatrix m = IdentityMatrix();
  // The general axis-angle form. With axis (0, 1, 0) the t terms vanish off the diagonal and it
  // reduces to RotateYMatrix.
  m.m[0][0] = t * x * x + c;
  m.m[0][1] = t * x * y + s * z;
  m.m[0][2] = t * x * z - s * y;
  m.m[1][0] = t * x * y - s * z;
  m.m[1][1] = t * y * y + c;
  m.m[1][2] = t * y * z + s * x;
  m.m[2][0] = t * x * z + s * y;
  m.m[2][1] = t * y * z - s * x;
  m.m[2][2] = t * z * z + c;
  return m;
}

UtilsMatrix ScaleMatrix(float x, float y, float z) {
  UtilsMatrix m;
  m.m[0][0] = x;
  m.m[1][1] = y;
  m.m[2][2] = z;
  m.m[3][3] = 1.0f;
  return m;
}

UtilsMatrix ScaleMatrix(const UtilsVector& s) { return ScaleMatrix(s.x, s.y, s.z); }

UtilsMatrix TranslateMatrix(float x, float y, float z) {
  UtilsMatrix m = IdentityMatrix();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

UtilsMatrix TranslateMatrix(const UtilsVector& t) { return TranslateMatrix(t.x, t.y, t.z); }

void TransformVector(const UtilsVector& v, const UtilsMatrix& m, UtilsVector& out) {
  // The results are gathered first, so out may be the same object as v.
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + m.m[3][j];
  if (r[3] != 0.0f) {
    out = UtilsVector(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
  } else {
    out = UtilsVector(r[0], r[1], r[2]);
  }
}

UtilsVector TransformVector(const UtilsVector& v, const UtilsMatrix& m) {
  UtilsVector out;
  TransformVector(v, m, out);
  return out;
}

UtilsVector SafeNormalize(const UtilsVector& v) {
  // Squares are summed in double: 1e-30 squared underflows to 0 in float but survives here.
  double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  // Written as !(len > 0.0) so that a NaN length is caught as well as zero.
  if (!(len > 0.0) || !std::isfinite(len)) return UtilsVector(0, 0, 0);
  return UtilsVector(float(v.x / len), float(v.y / len), float(v.z / len));
}

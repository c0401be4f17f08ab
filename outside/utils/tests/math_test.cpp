#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "outside/utils/utils_math.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectMatrixNear(const UtilsMatrix& a, const float (&b)[4][4], const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b[i][j], 1e-5f) << what << " [" << i << "][" << j << "]";
}

void ExpectVectorNear(const UtilsVector& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

TEST(Math, ProductAppliesTheSecondArgumentFirst) {
  // Hand-computed: scale by 2 then translate by (1, 2, 3).
  UtilsMatrix t = TranslateMatrix(1, 2, 3), s = ScaleMatrix(2, 2, 2);
  const float scaleThenTranslate[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
  const float translateThenScale[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 4, 6, 1}};
  ExpectMatrixNear(MatrixMult(t, s), scaleThenTranslate, "MatrixMult(T, S)");
  ExpectMatrixNear(MatrixMult(s, t), translateThenScale, "MatrixMult(S, T)");
  ExpectVectorNear(TransformVector(UtilsVector(1, 1, 1), MatrixMult(t, s)), 3, 4, 5, "point");

  // A general pair: P = B x A in row-vector notation.
  UtilsMatrix a, b;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a.m[i][j] = float(i * 4 + j + 1);
      b.m[i][j] = float((i + 2) * (j + 1) % 7) - 3.0f;
    }
  const float ba[4][4] = {{5, 6, 7, 8}, {32, 36, 40, 44}, {-4, -4, -4, -4}, {23, 26, 29, 32}};
  ExpectMatrixNear(MatrixMult(a, b), ba, "general");

  // The three-argument form stores the same product, also into an argument.
  UtilsMatrix out;
  MatrixMult(a, b, out);
  ExpectMatrixNear(out, ba, "three-argument");
  MatrixMult(a, b, a);
  ExpectMatrixNear(a, ba, "aliased");
}

TEST(Math, RotationsFollowTheRowVectorConvention) {
  // +90 degrees about Y turns +Z to +X; about X turns +Y to +Z; about Z turns +X to +Y.
  ExpectVectorNear(TransformVector(UtilsVector(0, 0, 1), RotateYMatrix(kPi / 2)), 1, 0, 0, "Y");
  ExpectVectorNear(TransformVector(UtilsVector(0, 1, 0), RotateXMatrix(kPi / 2)), 0, 0, 1, "X");
  ExpectVectorNear(TransformVector(UtilsVector(1, 0, 0), RotateZMatrix(kPi / 2)), 0, 1, 0, "Z");
  // RotateMatrix normalises its axis and agrees with the axis rotations.
  struct {
    UtilsVector axis;
    UtilsMatrix expect;
  } cases[] = {{UtilsVector(0, 5, 0), RotateYMatrix(0.7f)},
               {UtilsVector(-3, 0, 0), RotateXMatrix(-0.7f)},
               {UtilsVector(0, 0, 0.25f), RotateZMatrix(0.7f)}};
  for (auto& c : cases) {
    UtilsMatrix r = RotateMatrix(c.axis, 0.7f);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(r.m[i][j], c.expect.m[i][j], 1e-5f);
  }
  // About the diagonal by 120 degrees the axes cycle x -> y -> z.
  UtilsMatrix d = RotateMatrix(UtilsVector(1, 1, 1), 2 * kPi / 3);
  ExpectVectorNear(TransformVector(UtilsVector(1, 0, 0), d), 0, 1, 0, "diagonal");
  const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  ExpectMatrixNear(RotateMatrix(UtilsVector(0, 0, 0), 1.0f), identity, "zero axis");
  ExpectMatrixNear(IdentityMatrix(), identity, "identity");
}

TEST(Math, TransformDividesByW) {
  UtilsMatrix m = IdentityMatrix();
  m.m[2][3] = 1.0f;  // w = z + 1
  m.m[3][3] = 1.0f;
  ExpectVectorNear(TransformVector(UtilsVector(2, 4, 1), m), 1, 2, 0.5f, "w = 2");
  m.m[3][3] = -1.0f;  // w = z - 1 = 0: left undivided
  ExpectVectorNear(TransformVector(UtilsVector(2, 4, 1), m), 2, 4, 1, "w = 0");
  UtilsVector out;
  TransformVector(UtilsVector(1, 2, 3), TranslateMatrix(UtilsVector(1, 1, 1)), out);
  ExpectVectorNear(out, 2, 3, 4, "out form");
}

TEST(Math, NormaliseAndAngles) {
  ExpectVectorNear(SafeNormalize(UtilsVector(3, 0, 4)), 0.6f, 0, 0.8f, "3-4-5");
  ExpectVectorNear(SafeNormalize(UtilsVector(0, 0, 0)), 0, 0, 0, "zero stays zero");
  ExpectVectorNear(SafeNormalize(UtilsVector(1e-30f, 0, 0)), 1, 0, 0, "tiny");
  ExpectVectorNear(SafeNormalize(UtilsVector(INFINITY, 0, 0)), 0, 0, 0, "infinite");

  struct {
    float x, z, a180, a360;
  } angles[] = {{0, 1, 0, 0},
                {1, 0, kPi / 2, kPi / 2},
                {0, -1, kPi, kPi},
                {-1, 0, -kPi / 2, 3 * kPi / 2},
                {-1, 1, -kPi / 4, 7 * kPi / 4},
                {0, 0, 0, 0},
                {-0.0f, -1, kPi, kPi},      // straight back from the negative side
                {-1e-30f, -1, kPi, kPi}};
  for (auto& a : angles) {
    EXPECT_NEAR(Angle180(a.x, a.z), a.a180, 1e-6f) << a.x << "," << a.z;
    EXPECT_GT(Angle180(a.x, a.z), -kPi) << a.x << "," << a.z;
    EXPECT_NEAR(Angle360(a.x, a.z), a.a360, 1e-6f) << a.x << "," << a.z;
  }
  float tiny = Angle360(-1e-30f, 1.0f);
  EXPECT_GE(tiny, 0.0f);
  EXPECT_LT(tiny, 2 * kPi);
  // The heading of a direction is the angle whose Y rotation turns +Z onto it.
  UtilsVector dir(0.3f, 0.5f, -0.8f);
  float heading = VectorToAngleY(dir);
  UtilsVector turned = TransformVector(UtilsVector(0, 0, 1), RotateYMatrix(heading));
  float flat = std::hypot(dir.x, dir.z);
  ExpectVectorNear(turned, dir.x / flat, 0, dir.z / flat, "heading");
}

}  // namespace

#include "gfx/d3dx/d3dx_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gfx {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kEps = 1e-5f;

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected(r, c), actual(r, c), kEps) << r << "," << c;
}

D3DXMATRIX Rows(std::initializer_list<float> v) {
  D3DXMATRIX m;
  int i = 0;
  for (float f : v) m.m[i / 4][i % 4] = f, ++i;
  return m;
}

void ExpectVecNear(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, kEps);
  EXPECT_NEAR(v.y, y, kEps);
  EXPECT_NEAR(v.z, z, kEps);
}

TEST(D3dxMath, VectorBasics) {
  D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6), r;
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
  ExpectVecNear(*D3DXVec3Cross(&r, &a, &b), -3, 6, -3);
  D3DXVECTOR3 c(3, 0, 4);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&c), 5.0f);
  ExpectVecNear(*D3DXVec3Normalize(&r, &c), 0.6f, 0, 0.8f);
  D3DXVECTOR3 zero;
  ExpectVecNear(*D3DXVec3Normalize(&r, &zero), 0, 0, 0);
  ExpectVecNear(*D3DXVec3Lerp(&r, &a, &b, 0.5f), 2.5f, 3.5f, 4.5f);
  // Outputs may alias inputs.
  D3DXVec3Cross(&a, &a, &b);
  ExpectVecNear(a, -3, 6, -3);
}

TEST(D3dxMath, MultiplyAppliesFirstArgumentFirst) {
  // Translate then rotate 90 degrees about z: (1,0,0) -> (2,0,0) -> (0,2,0).
  D3DXMATRIX t, rz, m;
  D3DXMatrixTranslation(&t, 1, 0, 0);
  D3DXMatrixRotationZ(&rz, kPi / 2);
  D3DXMatrixMultiply(&m, &t, &rz);
  D3DXVECTOR3 p(1, 0, 0), r;
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &p, &m), 0, 2, 0);
  D3DXMatrixMultiply(&m, &rz, &t);
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &p, &m), 1, 1, 0);
  // Normals ignore the translation row.
  ExpectVecNear(*D3DXVec3TransformNormal(&r, &p, &t), 1, 0, 0);
}

TEST(D3dxMath, RotationsAboutEachAxis) {
  D3DXMATRIX m;
  D3DXVECTOR3 r;
  D3DXVECTOR3 y(0, 1, 0), z(0, 0, 1), x(1, 0, 0);
  // Left-handed: +90 about x takes y to z, about y takes z to x, about z takes x to y.
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &y, D3DXMatrixRotationX(&m, kPi / 2)), 0, 0, 1);
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &z, D3DXMatrixRotationY(&m, kPi / 2)), 1, 0, 0);
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &x, D3DXMatrixRotationZ(&m, kPi / 2)), 0, 1, 0);

  D3DXMATRIX axis, ry;
  D3DXVECTOR3 up(0, 2, 0);
  ExpectMatrixNear(*D3DXMatrixRotationY(&ry, 0.7f), *D3DXMatrixRotationAxis(&axis, &up, 0.7f));

  // Yaw-pitch-roll applies roll, then pitch, then yaw.
  D3DXMATRIX ypr, rz, rx, expected;
  D3DXMatrixRotationZ(&rz, 0.3f);
  D3DXMatrixRotationX(&rx, 0.2f);
  D3DXMatrixRotationY(&ry, 0.1f);
  D3DXMatrixMultiply(&expected, &rz, &rx);
  D3DXMatrixMultiply(&expected, &expected, &ry);
  ExpectMatrixNear(expected, *D3DXMatrixRotationYawPitchRoll(&ypr, 0.1f, 0.2f, 0.3f));
}

TEST(D3dxMath, InverseAndDeterminant) {
  D3DXMATRIX m = Rows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1});
  D3DXMATRIX inv, product, identity;
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  EXPECT_FLOAT_EQ(det, 64.0f);
  ExpectMatrixNear(Rows({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1}),
                   inv);
  ExpectMatrixNear(*D3DXMatrixIdentity(&identity), *D3DXMatrixMultiply(&product, &m, &inv));

  // A full matrix, so that every cofactor term counts (inverse x 22 by hand).
  D3DXMATRIX full = Rows({2, 1, 0, 3, 0, 1, 4, 1, 1, 0, 1, 2, 3, 2, 1, 1});
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &full), nullptr);
  EXPECT_FLOAT_EQ(det, -22.0f);
  D3DXMATRIX byHand = Rows({-13, -7, 18, 10, 18, 8, -30, -2, -7, 3, 8, 2, 10, 2, -2, -6});
  for (auto& row : byHand.m)
    for (float& v : row) v /= 22.0f;
  ExpectMatrixNear(byHand, inv);

  D3DXMATRIX singular = Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
  D3DXMATRIX untouched = Rows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &singular), nullptr);
  EXPECT_FLOAT_EQ(det, 0.0f);
  EXPECT_FLOAT_EQ(untouched(0, 0), 9.0f);
}

TEST(D3dxMath, LookAtAndPerspective) {
  // Eye at (0,0,-10) looking at the origin: view is a pure translation by +10 in z.
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ExpectMatrixNear(Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}), view);

  // Looking along +x from the origin: world +x is view +z, world +z is view -x.
  D3DXVECTOR3 origin, alongX(5, 0, 0), r;
  D3DXMatrixLookAtLH(&view, &origin, &alongX, &up);
  D3DXVECTOR3 px(1, 0, 0), pz(0, 0, 1);
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &px, &view), 0, 0, 1);
  ExpectVecNear(*D3DXVec3TransformCoord(&r, &pz, &view), -1, 0, 0);

  // Eye (1,2,3) looking at (4,6,3): forward (0.6,0.8,0), right (0,0,-1),
  // up (-0.8,0.6,0); the fourth row is minus each axis dotted with the eye.
  D3DXVECTOR3 eye2(1, 2, 3), at2(4, 6, 3);
  D3DXMatrixLookAtLH(&view, &eye2, &at2, &up);
  ExpectMatrixNear(Rows({0, -0.8f, 0.6f, 0, 0, 0.6f, 0.8f, 0, -1, 0, 0, 0, 3, -0.4f, -2.2f, 1}), view);

  // fov 90 degrees, aspect 2, near 1, far 101.
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 2.0f, 1.0f, 101.0f);
  ExpectMatrixNear(Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}), proj);
  D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 101);
  EXPECT_NEAR(D3DXVec3TransformCoord(&r, &nearPoint, &proj)->z, 0.0f, kEps);
  EXPECT_NEAR(D3DXVec3TransformCoord(&r, &farPoint, &proj)->z, 1.0f, kEps);
}

TEST(D3dxMath, QuaternionsAgreeWithMatrices) {
  D3DXVECTOR3 axisY(0, 1, 0), axisX(1, 0, 0);
  D3DXQUATERNION qy, qx, q;
  D3DXQuaternionRotationAxis(&qy, &axisY, 0.8f);
  D3DXQuaternionRotationAxis(&qx, &axisX, 0.4f);
  D3DXMATRIX my, mx, m, expected;
  ExpectMatrixNear(*D3DXMatrixRotationY(&my, 0.8f), *D3DXMatrixRotationQuaternion(&m, &qy));

  // Multiply(a, b) rotates by a first, like the matrix product a x b.
  D3DXMatrixRotationX(&mx, 0.4f);
  D3DXMatrixMultiply(&expected, &my, &mx);
  D3DXQuaternionMultiply(&q, &qy, &qx);
  ExpectMatrixNear(expected, *D3DXMatrixRotationQuaternion(&m, &q));

  // Matrix back to quaternion (the sign may flip; compare by rotation).
  D3DXQUATERNION back;
  D3DXQuaternionRotationMatrix(&back, &expected);
  EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&back, &q)), 1.0f, kEps);
  D3DXMATRIX rz;
  D3DXMatrixRotationZ(&rz, 3.0f);  // trace below zero
  D3DXQuaternionRotationMatrix(&back, &rz);
  ExpectMatrixNear(rz, *D3DXMatrixRotationQuaternion(&m, &back));
}

TEST(D3dxMath, SlerpTakesTheShortArc) {
  D3DXVECTOR3 axis(0, 0, 1);
  D3DXQUATERNION a, b, r, expected;
  D3DXQuaternionIdentity(&a);
  D3DXQuaternionRotationAxis(&b, &axis, kPi / 2);
  D3DXQuaternionSlerp(&r, &a, &b, 0.5f);
  D3DXQuaternionRotationAxis(&expected, &axis, kPi / 4);
  EXPECT_NEAR(D3DXQuaternionDot(&r, &expected), 1.0f, kEps);
  // The negated end quaternion is the same rotation: the result is too.
  D3DXQUATERNION negB{-b.x, -b.y, -b.z, -b.w};
  D3DXQuaternionSlerp(&r, &a, &negB, 0.5f);
  EXPECT_NEAR(D3DXQuaternionDot(&r, &expected), 1.0f, kEps);
  // Ends are reproduced; identical inputs do not divide by zero.
  D3DXQuaternionSlerp(&r, &a, &b, 1.0f);
  EXPECT_NEAR(D3DXQuaternionDot(&r, &b), 1.0f, kEps);
  D3DXQuaternionSlerp(&r, &a, &a, 0.3f);
  EXPECT_NEAR(r.w, 1.0f, kEps);
}

}  // namespace
}  // namespace gfx

/*
 * Vector, matrix and quaternion arithmetic in the row-vector convention: a vector stands to the
 * left of the matrix, translation sits in row 3, and in a product the left matrix acts first.
 * Functions that take and return the same type build the result before storing it, so out may be
 * one of the inputs. Most return out, which lets calls be nested. Angles are in radians, and the
 * view and projection matrices are left-handed with depth from 0 to 1.
 */
#include "gfx/d3dx/d3dx_math.h"

#include <cmath>

namespace gfx {

float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }

float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }

// (3, 4) has length 5 and becomes (0.6, 0.8). A zero vector stays zero instead of turning into NaN
// from 0 / 0.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  float len = D3DXVec2Length(v);
  if (len == 0.0f) {
    *out = {0, 0};
  } else {
    *out = {v->x / len, v->y / len};
  }
  return out;
}

// Leaves out the square root, which is enough for comparing lengths.
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

// The order of the operands sets the sign: x cross y is +z, y cross x is -z. The result is
// collected in r because each component needs the inputs unchanged.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
  return out;
}

// t is not clamped: 0 gives a, 1 gives b (up to rounding), and 1.5 goes half the distance beyond
// b.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
  *out = D3DXVECTOR3(a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z));
  return out;
}

// As for two components, a zero vector gives zero; callers that need a unit vector must rule that
// case out themselves.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  float len = D3DXVec3Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR3(0, 0, 0);
  } else {
    *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
  }
  return out;
}

// Component j of the result is v multiplied with column j of the matrix. Row 3 is weighted by w,
// so w decides how much of the translation is applied.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  const float(&a)[4][4] = m->m;
  D3DXVECTOR4 r{v->x * a[0][0] + v->y * a[1][0] + v->z * a[2][0] + v->w * a[3][0],
                v->x * a[0][1] + v->y * a[1][1] + v->z * a[2][1] + v->w * a[3][1],
                v->x * a[0][2] + v->y * a[1][2] + v->z * a[2][2] + v->w * a[3][2],
                v->x * a[0][3] + v->y * a[1][3] + v->z * a[2][3] + v->w * a[3][3]};
  *out = r;
  return out;
}

// Treats v as a point: w = 1 takes in the translation row in full.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 in{v->x, v->y, v->z, 1.0f};
  return D3DXVec4Transform(out, &in, m);
}

// For points that may go through a projection: (2, 4, 6) with w = 2 comes out as (1, 2, 3). For an
// affine matrix w stays 1 and the division changes nothing.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  // A point with w = 0 has no finite position; it is returned undivided.
  float w = r.w == 0.0f ? 1.0f : r.w;
  *out = D3DXVECTOR3(r.x / w, r.y / w, r.z / w);
  return out;
}

// Treats v as a direction: w = 0 cancels the translation row. The length is not restored, and
// under uneven scaling a surface normal stays perpendicular only if m is the inverse transpose of
// the point matrix.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 in{v->x, v->y, v->z, 0.0f};
  D3DXVECTOR4 r;
  D3DXVec4Transform(&r, &in, m);
  *out = D3DXVECTOR3(r.x, r.y, r.z);
  return out;
}

// Relies on D3DXMATRIX() being all zeros, so that only the diagonal has to be set.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX();
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
  return out;
}

// Compares exactly, so a product that should be the identity but carries rounding errors gives
// false, as does any NaN.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

// Transforming by the result equals transforming by a and then by b, so a world matrix goes left
// of a view matrix. Collecting in r allows out to be a or b, which D3DXMatrixRotationYawPitchRoll
// uses.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a->m[i][k] * b->m[k][j];
      r.m[i][j] = s;
    }
  *out = r;
  return out;
}

// Needs the copy in r: writing in place would overwrite elements before their mirror positions are
// read.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

namespace {

// Cofactor expansion: inv receives the adjugate, the result is the determinant.
float Adjugate(const float (&a)[4][4], float (&inv)[4][4]) {
  // Views the matrix as 16 floats in row order, so m[5] is row 1, column 1 and m[12] starts row 3.
  const float* m = &a[0][0];
  float r[16];
  // The cofactors are stored transposed, as the adjugate requires: the cofactor of m[1] goes to
  // r[4], that of m[4] to r[1]. The signs alternate like a chessboard.
  r[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
         m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  r[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
         m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  r[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
         m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  r[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
          m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  r[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
         m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  r[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
         m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  r[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
         m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  r[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
          m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  r[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
         m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  r[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
         m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  r[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
          m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  r[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
          m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  r[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
         m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  r[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
         m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  r[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
          m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  r[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
          m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  for (int i = 0; i < 16; ++i) inv[i / 4][i % 4] = r[i];
  // Expands along row 0: the cofactors of m[0] to m[3] lie in r[0], r[4], r[8] and r[12] because
  // of the transposed storage.
  return m[0] * r[0] + m[1] * r[4] + m[2] * r[8] + m[3] * r[12];
}

}  // namespace

// Does the whole cofactor work and drops the adjugate; when the inverse is needed too, take the
// determinant from D3DXMatrixInverse.
float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  float adj[4][4];
  return Adjugate(m->m, adj);
}

// Divides the adjugate by the determinant. A scaling by 2 has determinant 8 and adjugate diagonal
// 4, 4, 4, 8, which gives 0.5, 0.5, 0.5, 1. The adjugate is complete before out is written, so out
// may be m.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  float adj[4][4];
  float det = Adjugate(m->m, adj);
  // Stored before the singular test, so the caller gets the value even when no inverse is
  // returned.
  if (determinant) *determinant = det;
  // A null return is the sign of failure, and out is then untouched. Only an exact 0 counts as
  // singular; a tiny determinant still goes through the division.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = adj[i][j] / det;
  return out;
}

// The offsets go in row 3, which w = 1 adds to a point: the origin moves to (x, y, z).
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->m[0][0] = x;
  out->m[1][1] = y;
  out->m[2][2] = z;
  return out;
}

// A positive angle turns +y towards +z: at 90 degrees row 1, the image of the y axis, is (0, 0, 1)
// up to rounding.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->m[1][1] = c;
  out->m[1][2] = s;
  out->m[2][1] = -s;
  out->m[2][2] = c;
  return out;
}

// The minus sign sits in row 0 here, unlike in the X and Z rotations, so that a positive angle
// turns +z towards +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->m[0][0] = c;
  out->m[0][2] = -s;
  out->m[2][0] = s;
  out->m[2][2] = c;
  return out;
}

// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->m[0][0] = c;
  out->m[0][1] = s;
  out->m[1][0] = -s;
  out->m[1][1] = c;
  return out;
}

// The axis may have any length other than 0, since it is normalized first. With axis (0, 0, 1) the
// terms reduce to those of D3DXMatrixRotationZ. A zero axis leaves only the cosine on the
// diagonal, which is not a rotation.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  D3DXMatrixIdentity(out);
  out->m[0][0] = t * v.x * v.x + c;
  out->m[0][1] = t * v.x * v.y + s * v.z;
  out->m[0][2] = t * v.x * v.z - s * v.y;
  out->m[1][0] = t * v.x * v.y - s * v.z;
  out->m[1][1] = t * v.y * v.y + c;
  out->m[1][2] = t * v.y * v.z + s * v.x;
  out->m[2][0] = t * v.x * v.z + s * v.y;
  out->m[2][1] = t * v.y * v.z - s * v.x;
  out->m[2][2] = t * v.z * v.z + c;
  return out;
}

// Applies roll about z first, then pitch about x, then yaw about y. Rotations do not commute, so
// changing the order of the two products changes the result.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  D3DXMatrixMultiply(out, &z, &x);
  return D3DXMatrixMultiply(out, out, &y);
}

// Expects a unit quaternion; another length gives a matrix that also distorts. For (0, 0,
// sin(a/2), cos(a/2)) the first row becomes (cos a, sin a, 0), the same as D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  D3DXMatrixIdentity(out);
  out->m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  out->m[0][1] = 2.0f * (x * y + z * w);
  out->m[0][2] = 2.0f * (x * z - y * w);
  out->m[1][0] = 2.0f * (x * y - z * w);
  out->m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  out->m[1][2] = 2.0f * (y * z + x * w);
  out->m[2][0] = 2.0f * (x * z + y * w);
  out->m[2][1] = 2.0f * (y * z - x * w);
  out->m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

// Builds the camera's own axes and then the inverse of its placement, so that eye lands on the
// origin and the viewing direction on +z.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 zaxis, xaxis, yaxis;
  D3DXVec3Subtract(&zaxis, at, eye);
  D3DXVec3Normalize(&zaxis, &zaxis);
  // up only has to lean to the right side; it need not be perpendicular or of unit length. With up
  // +y and a view along +z this gives +x. If up is parallel to the view, or eye equals at, the
  // cross product is zero and the matrix is singular.
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // Needs no normalizing, as zaxis and xaxis are already perpendicular unit vectors.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  D3DXMatrixIdentity(out);
  // The axes fill columns, not rows: the transpose of a rotation is its inverse, so each output
  // coordinate is a projection onto one camera axis.
  out->m[0][0] = xaxis.x;
  out->m[1][0] = xaxis.y;
  out->m[2][0] = xaxis.z;
  out->m[0][1] = yaxis.x;
  out->m[1][1] = yaxis.y;
  out->m[2][1] = yaxis.z;
  out->m[0][2] = zaxis.x;
  out->m[1][2] = zaxis.y;
  out->m[2][2] = zaxis.z;
  // Cancels the eye's position as measured along the camera axes, which is why it is a dot product
  // and not simply -eye.x.
  out->m[3][0] = -D3DXVec3Dot(&xaxis, eye);
  out->m[3][1] = -D3DXVec3Dot(&yaxis, eye);
  out->m[3][2] = -D3DXVec3Dot(&zaxis, eye);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                       float zFar) {
  // fovY is the full vertical angle, hence the half: 90 degrees gives a scale of 1. aspect is
  // width over height and narrows x only.
  float yScale = 1.0f / std::tan(fovY / 2.0f);
  float xScale = yScale / aspect;
  *out = D3DXMATRIX();
  out->m[0][0] = xScale;
  out->m[1][1] = yScale;
  // Together with m[3][2] this maps zNear to 0 and zFar to 1 after the division by w. For planes 1
  // and 101 the values are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1. The
  // planes must differ.
  out->m[2][2] = zFar / (zFar - zNear);
  // Copies the view depth into w, which makes the later division shrink distant things. m[3][3]
  // must therefore stay 0, so this starts from a zero matrix and not from the identity.
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zNear * zFar / (zFar - zNear);
  return out;
}

// Keeps w at 1, so size does not depend on distance. Depth is linear: for planes 1 and 101, z = 51
// gives 0.51 - 0.01 = 0.5. Width, height and the distance between the planes must not be 0.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar) {
  D3DXMatrixIdentity(out);
  out->m[0][0] = 2.0f / width;
  out->m[1][1] = 2.0f / height;
  out->m[2][2] = 1.0f / (zFar - zNear);
  out->m[3][2] = zNear / (zNear - zFar);
  return out;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = {0, 0, 0, 1};
  return out;
}

float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionDot(q, q)); }

// A zero quaternion stays all zero and does not become the identity, so it still describes no
// rotation.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float len = D3DXQuaternionLength(q);
  if (len == 0.0f) {
    *out = {0, 0, 0, 0};
  } else {
    *out = {q->x / len, q->y / len, q->z / len, q->w / len};
  }
  return out;
}

// The inverse rotation, provided that q has unit length; otherwise the result would also need
// dividing by the squared length.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = {-q->x, -q->y, -q->z, q->w};
  return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b) {
  // Hamilton product b * a: rotating by the result applies a first.
  D3DXQUATERNION r{b->w * a->x + b->x * a->w + b->y * a->z - b->z * a->y,
                   b->w * a->y - b->x * a->z + b->y * a->w + b->z * a->x,
                   b->w * a->z + b->x * a->y - b->y * a->x + b->z * a->w,
                   b->w * a->w - b->x * a->x - b->y * a->y - b->z * a->z};
  *out = r;
  return out;
}

// Uses half the angle: 90 degrees about z gives about (0, 0, 0.707, 0.707). The axis is normalized
// first, so its length does not matter unless it is 0.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  float s = std::sin(angle / 2.0f);
  *out = {v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f)};
  return out;
}

// Expects a pure rotation, without scaling. Each branch finds one component from the diagonal and
// divides by it, so the branches choose a component that is not near 0.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  const float(&a)[4][4] = m->m;
  float trace = a[0][0] + a[1][1] + a[2][2];
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    // For a rotation the trace is 4w^2 - 1, so s equals 4w. The identity has trace 3, which gives
    // s = 4 and w = 1.
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(a[1][2] - a[2][1]) / s, (a[2][0] - a[0][2]) / s, (a[0][1] - a[1][0]) / s, 0.25f * s};
  } else if (a[0][0] > a[1][1] && a[0][0] > a[2][2]) {
    // Here x is the largest of x, y and z, and s is 4 times it. A half turn about x has the
    // diagonal 1, -1, -1: s = 4 and x = 1, where the first branch would have divided by 0.
    float s = std::sqrt(1.0f + a[0][0] - a[1][1] - a[2][2]) * 2.0f;
    q = {0.25f * s, (a[0][1] + a[1][0]) / s, (a[2][0] + a[0][2]) / s, (a[1][2] - a[2][1]) / s};
  } else if (a[1][1] > a[2][2]) {
    // The same with y as the divisor: s is 4 times y.
    float s = std::sqrt(1.0f + a[1][1] - a[0][0] - a[2][2]) * 2.0f;
    q = {(a[0][1] + a[1][0]) / s, 0.25f * s, (a[1][2] + a[2][1]) / s, (a[2][0] - a[0][2]) / s};
  } else {
    // The remaining case, with z as the divisor. It also takes ties, which the strict comparisons
    // above let through.
    float s = std::sqrt(1.0f + a[2][2] - a[0][0] - a[1][1]) * 2.0f;
    q = {(a[2][0] + a[0][2]) / s, (a[1][2] + a[2][1]) / s, 0.25f * s, (a[0][1] - a[1][0]) / s};
  }
  *out = q;
  return out;
}

// Both inputs should be unit quaternions; the result is not normalized again, and t is not
// clamped.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
  float cosom = D3DXQuaternionDot(a, b);
  float sign = 1.0f;
  // q and -q are the same rotation, so a negative dot product means that the path to b is the long
  // way round. Turning b's sign takes the shorter arc; at t = 1 the result is then -b, which is
  // still the same orientation.
  if (cosom < 0.0f) {
    cosom = -cosom;
    sign = -1.0f;
  }
  float wa, wb;
  // Keeps the division by the sine away from 0. Rounding can also lift cosom slightly above 1,
  // where acos has no value; that case falls to the linear branch too.
  if (1.0f - cosom > 1e-6f) {
    float omega = std::acos(cosom);
    float sinom = std::sin(omega);
    // At t = 0.5 and omega = 60 degrees both weights are 0.5 / 0.866 = 0.577; they sum to more
    // than 1 because they follow the arc and not the chord.
    wa = std::sin((1.0f - t) * omega) / sinom;
    wb = std::sin(t * omega) / sinom;
  } else {
    // Nearly the same orientation: linear interpolation is exact enough.
    wa = 1.0f - t;
    wb = t;
  }
  // Applied to b's weight after both branches, so the linear case takes the shorter way too.
  wb *= sign;
  *out = {wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
          wa * a->w + wb * b->w};
  return out;
}

}  // namespace gfx

// Vector, matrix and quaternion records in the layout of the D3DX utility
// library: plain floats, row vectors, matrices row-major with the translation
// in the fourth row. The operations on them live in d3dx_math.h.
#pragma once

namespace gfx {

struct D3DVECTOR {
  float x, y, z;
};

struct D3DXVECTOR2 {
  float x, y;
};

struct D3DXVECTOR3 : D3DVECTOR {
  D3DXVECTOR3() : D3DVECTOR{0, 0, 0} {}
  D3DXVECTOR3(float x_, float y_, float z_) : D3DVECTOR{x_, y_, z_} {}
  explicit D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
};

struct D3DXVECTOR4 {
  float x, y, z, w;
};

struct D3DMATRIX {
  float m[4][4];
};

struct D3DXMATRIX : D3DMATRIX {
  D3DXMATRIX() : D3DMATRIX{} {}
  explicit D3DXMATRIX(const D3DMATRIX& m_) : D3DMATRIX(m_) {}
  float& operator()(int row, int col) { return m[row][col]; }
  float operator()(int row, int col) const { return m[row][col]; }
};

struct D3DXQUATERNION {
  float x, y, z, w;
};

static_assert(sizeof(D3DVECTOR) == 12);
static_assert(sizeof(D3DXVECTOR3) == 12);
static_assert(sizeof(D3DXVECTOR4) == 16);
static_assert(sizeof(D3DMATRIX) == 64);
static_assert(sizeof(D3DXMATRIX) == 64);
static_assert(sizeof(D3DXQUATERNION) == 16);

}  // namespace gfx

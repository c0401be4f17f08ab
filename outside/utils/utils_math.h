// Matrix, vector and angle helpers on the D3DX-shaped records.
// Row vectors, matrices row-major with the translation in the fourth row;
// angles in radians. Rotation matrices are those of the D3DX functions:
// a positive angle about Y turns +Z towards +X.
#pragma once

#include "outside/utils/utils_api.h"
#include "gfx/types/d3dx_types.h"

using UtilsMatrix = gfx::D3DXMATRIX;
using UtilsVector = gfx::D3DXVECTOR3;

// atan2(x, z) in (-pi, pi]: the bearing of the direction (x, z), 0 along +z.
UTILS_API float Angle180(float x, float z);
// The same angle brought into [0, 2pi).
UTILS_API float Angle360(float x, float z);
// The heading of v about the Y axis: Angle360(v.x, v.z).
UTILS_API float VectorToAngleY(const UtilsVector& v);

UTILS_API UtilsMatrix IdentityMatrix();

// The product that applies b first, then a (in row-vector notation b x a).
UTILS_API UtilsMatrix MatrixMult(const UtilsMatrix& a, const UtilsMatrix& b);
// The same product stored into out; out may be a or b.
UTILS_API void MatrixMult(const UtilsMatrix& a, const UtilsMatrix& b, UtilsMatrix& out);

UTILS_API UtilsMatrix RotateXMatrix(float angle);
UTILS_API UtilsMatrix RotateYMatrix(float angle);
UTILS_API UtilsMatrix RotateZMatrix(float angle);
// Rotation by angle about axis (normalised first; a zero axis gives identity).
UTILS_API UtilsMatrix RotateMatrix(const UtilsVector& axis, float angle);
UTILS_API UtilsMatrix ScaleMatrix(float x, float y, float z);
UTILS_API UtilsMatrix ScaleMatrix(const UtilsVector& s);
UTILS_API UtilsMatrix TranslateMatrix(float x, float y, float z);
UTILS_API UtilsMatrix TranslateMatrix(const UtilsVector& t);

// (v.x, v.y, v.z, 1) x m, divided by the resulting w (no divide when w is 0).
UTILS_API UtilsVector TransformVector(const UtilsVector& v, const UtilsMatrix& m);
UTILS_API void TransformVector(const UtilsVector& v, const UtilsMatrix& m, UtilsVector& out);

// v made unit length; a zero (or non-finite) vector comes back as (0, 0, 0).
UTILS_API UtilsVector SafeNormalize(const UtilsVector& v);

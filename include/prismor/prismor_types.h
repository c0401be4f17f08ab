// The platform names that the 3D library's interfaces use, brought into the
// global namespace where the library's own classes live, and the library's
// records over the Direct3D 8 layouts.
#pragma once
#include <cstddef>
#include <string>

#include "platform/afx_types.h"
#include "gfx/d3d8/d3d7_fwd.h"
#include "gfx/d3d8/d3d8.h"
#include "gfx/d3dx/d3dx_rts.h"
#include "gfx/types/d3dx_types.h"
#include "platform/win_types.h"

using platform::BOOL;
using platform::CRect;
using platform::CSize;
using platform::DWORD;
using platform::HRESULT;
using platform::HWND;
using platform::POINT;
using platform::RECT;
using platform::RGNDATA;
using platform::UINT;

using gfx::D3DCAPS8;
using gfx::D3DFORMAT;
using gfx::D3DINDEXBUFFER_DESC;
using gfx::D3DLOCKED_RECT;
using gfx::D3DMULTISAMPLE_TYPE;
using gfx::D3DPOOL;
using gfx::D3DPRIMITIVETYPE;
using gfx::D3DRECT;
using gfx::D3DRENDERSTATETYPE;
using gfx::D3DSTATEBLOCKTYPE;
using gfx::D3DSURFACE_DESC;
using gfx::D3DTEXTURESTAGESTATETYPE;
using gfx::D3DTRANSFORMSTATETYPE;
using gfx::D3DVECTOR;
using gfx::D3DVERTEXBUFFER_DESC;
using gfx::D3DVIEWPORT8;
using gfx::D3DXMATRIX;
using gfx::D3DXRTS_DESC;
using gfx::D3DXVECTOR2;
using gfx::D3DXVECTOR3;
using gfx::IDirect3DDevice8;
using gfx::IDirect3DIndexBuffer8;
using gfx::IDirect3DSurface8;
using gfx::IDirect3DTexture8;
using gfx::IDirect3DVertexBuffer8;
using gfx::IDirect3DVertexBuffer7;
using gfx::IDirectDrawSurface7;

// The path-name type of the library's interfaces.
using CString = std::string;

// An untransformed lit-by-the-device vertex: position, normal, texture
// coordinates (32 bytes).
struct D3DVERTEX {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};

// A transformed and lit vertex: screen position, reciprocal w, diffuse and
// specular colours, texture coordinates (32 bytes).
struct D3DTLVERTEX {
  float sx, sy, sz;
  float rhw;
  DWORD color;
  DWORD specular;
  float tu, tv;
};

// Device capabilities.
struct CD3DDeviceDesc : gfx::D3DCAPS8 {
  CD3DDeviceDesc() : D3DCAPS8{} {}
};

// Material: diffuse, ambient, specular and emissive colours, then the power.
struct CD3DMaterial : gfx::D3DMATERIAL8 {
  CD3DMaterial() : D3DMATERIAL8{} {}
};

struct CD3DLight : gfx::D3DLIGHT8 {
  CD3DLight() : D3DLIGHT8{} {}
};

struct CD3DViewport2 : gfx::D3DVIEWPORT8 {
  CD3DViewport2() : D3DVIEWPORT8{} {}
};

struct CD3DClipStatus : gfx::D3DCLIPSTATUS8 {
  CD3DClipStatus() : D3DCLIPSTATUS8{} {}
};

struct CDDSurfaceDesc : gfx::D3DSURFACE_DESC {
  CDDSurfaceDesc() : D3DSURFACE_DESC{} {}
};

// A transform request: the input vertices (lpIn) and the output vertices
// (lpOut), each an array with a stride of 32 bytes.
struct CD3DTransformData {
  DWORD dwSize = sizeof(CD3DTransformData);
  void* lpIn = nullptr;
  DWORD dwInSize = 32;
  void* lpOut = nullptr;
  DWORD dwOutSize = 32;
  void* lpHOut = nullptr;
  DWORD dwClip = 0;
  DWORD dwClipIntersection = 0;
  DWORD dwClipUnion = 0;
  D3DRECT drExtent{};
};

static_assert(sizeof(D3DVERTEX) == 32);
static_assert(sizeof(D3DTLVERTEX) == 32);
static_assert(sizeof(CD3DDeviceDesc) == 212);
static_assert(sizeof(CD3DMaterial) == 68);
static_assert(sizeof(CD3DLight) == 104);
static_assert(sizeof(CD3DViewport2) == 24);
static_assert(sizeof(CD3DClipStatus) == 8);
static_assert(sizeof(CDDSurfaceDesc) == 32);

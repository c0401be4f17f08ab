// Records passed through the Direct3D 8 shaped interfaces, in the original
// layouts (32-bit fields; the two records with pointers are in-memory only).
#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/types/d3d8_types.h"
#include "gfx/types/d3dx_types.h"
#include "platform/guid.h"

namespace gfx {

using platform::GUID;

// Four floats, 16 bytes, in the order r, g, b, a; not interchangeable with a packed 32-bit colour,
// whose bytes run differently.
struct D3DCOLORVALUE {
  float r, g, b, a;
};

// Two corners, not a corner and a size: the width is x2 - x1.
struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

// Four colours of 16 bytes and one float give the 68 bytes asserted below.
struct D3DMATERIAL8 {
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Ambient;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Emissive;
  float Power;
};

// 4 bytes of type, 48 of colours, 24 of vectors and 28 of floats make 104. Specular stands before
// Ambient here, the other way round from D3DMATERIAL8, so the colours cannot be copied as one
// block.
struct D3DLIGHT8 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Ambient;
  D3DVECTOR Position;
  D3DVECTOR Direction;
  float Range;
  float Falloff;
  float Attenuation0;
  float Attenuation1;
  float Attenuation2;
  float Theta;
  float Phi;
};

struct D3DVIEWPORT8 {
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
};

struct D3DCLIPSTATUS8 {
  DWORD ClipUnion;
  DWORD ClipIntersection;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  UINT Width;
  UINT Height;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

// Row y starts at pBits + y * Pitch bytes. Step by Pitch and not by the width in bytes, since rows
// may be padded. The pointer makes the record's size depend on the platform, so no size is
// asserted.
struct D3DLOCKED_RECT {
  int32_t Pitch;
  void* pBits;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT FullScreen_PresentationInterval;
};

// The two strings fill 1024 bytes, a multiple of 8, so the 64-bit version follows without padding
// and VendorId lands at 1032.
struct D3DADAPTER_IDENTIFIER8 {
  char Driver[512];
  char Description[512];
  int64_t DriverVersion;
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

static_assert(sizeof(D3DMATERIAL8) == 68);
static_assert(sizeof(D3DLIGHT8) == 104);
static_assert(sizeof(D3DVIEWPORT8) == 24);
static_assert(sizeof(D3DSURFACE_DESC) == 32);
static_assert(sizeof(D3DVERTEXBUFFER_DESC) == 24);
static_assert(sizeof(D3DINDEXBUFFER_DESC) == 20);
static_assert(offsetof(D3DADAPTER_IDENTIFIER8, VendorId) == 1032);

}  // namespace gfx

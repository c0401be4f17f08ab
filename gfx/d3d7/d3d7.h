// The Direct3D 7 shaped interfaces: the Direct3D object of a DirectDraw
// driver, its devices and vertex buffers, with the records the software path
// uses. The render and texture-stage states, transform types, primitive
// types and FVF codes share the Direct3D 8 values, except the world matrix,
// which is transform type 1 here. Only what the library calls is declared.
#pragma once
#include "gfx/d3d7/ddraw7.h"
#include "gfx/d3d8/d3d8_caps.h"

namespace gfx {

// Direct3D 8 numbers its world matrices from 256, so this value has to be translated before it
// reaches code that takes Direct3D 8 transform types.
inline constexpr D3DTRANSFORMSTATETYPE D3DTRANSFORMSTATE_WORLD = static_cast<D3DTRANSFORMSTATETYPE>(1);

// These flags belong to different fields and mean something only there: 0x800 is both DDBD_8 and
// D3DVBCAPS_SYSTEMMEMORY. The DDBD bits run downwards as depth grows, so comparing them as numbers
// orders the depths backwards.
enum : DWORD {
  D3DDEVCAPS_HWRASTERIZATION = 0x80000,
  D3DPRASTERCAPS_ZBUFFERLESSHSR = 0x8000,
  DDBD_8 = 0x800,
  DDBD_16 = 0x400,
  DDBD_24 = 0x200,
  DDBD_32 = 0x100,
  D3DVBCAPS_DONOTCLIP = 0x1,
  D3DVBCAPS_SYSTEMMEMORY = 0x800,
  D3DVBCAPS_WRITEONLY = 0x10000,
  D3DCLIPSTATUS_STATUS = 0x1,
  // Zero ends an enumeration, so a callback that returns DD_OK by habit stops after the first
  // entry.
  D3DENUMRET_CANCEL = 0,
  D3DENUMRET_OK = 1,
};

struct D3DPRIMCAPS {
  DWORD dwSize;
  DWORD dwMiscCaps;
  DWORD dwRasterCaps;
  DWORD dwZCmpCaps;
  DWORD dwSrcBlendCaps;
  DWORD dwDestBlendCaps;
  DWORD dwAlphaCmpCaps;
  DWORD dwShadeCaps;
  DWORD dwTextureCaps;
  DWORD dwTextureFilterCaps;
  DWORD dwTextureBlendCaps;
  DWORD dwTextureAddressCaps;
  DWORD dwStippleWidth;
  DWORD dwStippleHeight;
};

// Unlike the vertex buffer description, this record has no size field, so a caller cannot announce
// a different layout.
struct D3DDEVICEDESC7 {
  DWORD dwDevCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  // Both depth fields hold DDBD masks, not bit counts: support for 16 and 32 bits reads 0x400 |
  // 0x100 = 0x500.
  DWORD dwDeviceRenderBitDepth;
  DWORD dwDeviceZBufferBitDepth;
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
  DWORD dwMaxTextureRepeat;
  DWORD dwMaxTextureAspectRatio;
  DWORD dwMaxAnisotropy;
  float dvGuardBandLeft, dvGuardBandTop, dvGuardBandRight, dvGuardBandBottom;
  float dvExtentsAdjust;
  DWORD dwStencilCaps;
  DWORD dwFVFCaps;
  DWORD dwTextureOpCaps;
  uint16_t wMaxTextureBlendStages;
  uint16_t wMaxSimultaneousTextures;
  DWORD dwMaxActiveLights;
  float dvMaxVertexW;
  GUID deviceGUID;
  uint16_t wMaxUserClipPlanes;
  uint16_t wMaxVertexBlendMatrices;
  DWORD dwVertexProcessingCaps;
  DWORD dwReserved1, dwReserved2, dwReserved3, dwReserved4;
};

// The light record: the Direct3D 8 light's fields in the same order.
struct D3DLIGHT7 {
  D3DLIGHTTYPE dltType;
  D3DCOLORVALUE dcvDiffuse;
  D3DCOLORVALUE dcvSpecular;
  D3DCOLORVALUE dcvAmbient;
  D3DVECTOR dvPosition;
  D3DVECTOR dvDirection;
  float dvRange;
  float dvFalloff;
  float dvAttenuation0;
  float dvAttenuation1;
  float dvAttenuation2;
  float dvTheta;
  float dvPhi;
};
// Compares the sizes only. Two swapped fields of equal size would still pass, so the field order
// must be kept by hand if one record is copied over the other.
static_assert(sizeof(D3DLIGHT7) == sizeof(D3DLIGHT8));

// Materials and viewports have the Direct3D 8 layouts.
using D3DMATERIAL7 = D3DMATERIAL8;
using D3DVIEWPORT7 = D3DVIEWPORT8;

struct D3DCLIPSTATUS7 {
  // Says which of the other fields count; D3DCLIPSTATUS_STATUS marks dwStatus as valid.
  DWORD dwFlags;
  DWORD dwStatus;
  float minx, maxx;
  float miny, maxy;
  float minz, maxz;
};

// The length is given in vertices, and the bytes follow from the FVF: a transformed position, a
// diffuse colour and one 2D texture coordinate take 16 + 4 + 8 = 28 bytes, so 100 vertices need
// 2800.
struct D3DVERTEXBUFFERDESC {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwFVF;
  DWORD dwNumVertices;
};

class IDirect3DVertexBuffer7 : public IRefCounted {
 public:
  // Takes no offset or range, so a caller finds its first vertex by multiplying its index by the
  // vertex size. The size comes back in bytes.
  virtual HRESULT Lock(DWORD flags, void** data, DWORD* size) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) = 0;
};

// Declared ahead because the device hands out its Direct3D object, whose own interface in turn
// creates devices.
class IDirect3D7;

// Drawing belongs between BeginScene and EndScene, and uses the transforms, states and textures
// set before the call. There is no bound vertex format: each draw names its FVF or takes it from
// the vertex buffer.
class IDirect3DDevice7 : public IRefCounted {
 public:
  virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
  virtual HRESULT EnumTextureFormats(HRESULT (*callback)(DDPIXELFORMAT* format, void* context), void* context) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D7** out) = 0;
  virtual HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD flags) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface7** out) = 0;
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT SetMaterial(D3DMATERIAL7* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL7* material) = 0;
  virtual HRESULT SetLight(DWORD index, D3DLIGHT7* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT7* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  // Setters called between Begin and End are recorded into the block instead of changing the
  // device. The handle is a plain number without a reference count, so the block lives until
  // DeleteStateBlock.
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock(DWORD* handle) = 0;
  virtual HRESULT ApplyStateBlock(DWORD handle) = 0;
  virtual HRESULT CaptureStateBlock(DWORD handle) = 0;
  virtual HRESULT DeleteStateBlock(DWORD handle) = 0;
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) = 0;
  // Vertex counts, not primitive counts.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                DWORD flags) = 0;
  // A list of two triangles passes an indexCount of 6, where Direct3D 8 would take a primitive
  // count of 2; for a strip, 6 indices make 4 triangles. With 16-bit indices a call reaches at
  // most 65536 vertices.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                                       uint16_t* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT SetClipStatus(D3DCLIPSTATUS7* status) = 0;
  virtual HRESULT GetClipStatus(D3DCLIPSTATUS7* status) = 0;
  virtual HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                  DWORD vertexCount, DWORD flags) = 0;
  // Indices count from startVertex, not from the start of the buffer: with startVertex 100, index
  // 3 means vertex 103.
  virtual HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer, DWORD startVertex,
                                         DWORD vertexCount, uint16_t* indices, DWORD indexCount, DWORD flags) = 0;
  // Textures are DirectDraw surfaces here, not a type of their own; null unbinds the stage.
  virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** out) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
};

using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(char* description, char* name, D3DDEVICEDESC7* desc, void* context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);

class IDirect3D7 : public IRefCounted {
 public:
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) = 0;
  // The device GUID is normally the deviceGUID of a description that EnumDevices reported. A depth
  // buffer should be attached to target before this call, since the device picks it up from the
  // target.
  virtual HRESULT CreateDevice(const GUID& device, IDirectDrawSurface7* target, IDirect3DDevice7** out) = 0;
  virtual HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out, DWORD flags) = 0;
  virtual HRESULT EnumZBufferFormats(const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
};

extern const IID IID_IDirect3D7;
// Despite the IID prefix, these four name kinds of device for CreateDevice and EnumZBufferFormats;
// they are not interfaces to query for.
extern const GUID IID_IDirect3DRGBDevice;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;
extern const GUID IID_IDirect3DRefDevice;


}  // namespace gfx

// The renderer of the hardware path: a Render3D over one Direct3D 8 device.
// Most slots pass their arguments to the device method of the same meaning;
// the ones that decide something are told at their definitions.
#pragma once
#include "prismor/d3d8_resources.h"
#include "prismor/render3d.h"

// Turns the virtual calls of Render3D into work on the device pointer it holds, so that drawing
// code can stay on the base interface. The pointer and the back-buffer object are its shared
// state, and Set(IDirect3DDevice8*) replaces them together. A frame runs from BeginSceneBase
// through state, stream and draw calls to EndSceneBase and then Present. Shader and state-block
// handles are plain DWORDs that mean something only to the device that made them, so they have to
// be made again after a change of device.
class PRISMOR_API CDirect3DDevice8 : public Render3D {
 public:
  CDirect3DDevice8();
  // Takes a reference on the device and fills the back-buffer object.
  explicit CDirect3DDevice8(IDirect3DDevice8* device);
  ~CDirect3DDevice8() override;

  // Takes a reference on the device and refills the back-buffer object; 0.
  // The device held before is released.
  HRESULT Set(IDirect3DDevice8* device);
  // Lends the pointer without adding a reference: it is null while no device is held, and a caller
  // that keeps it past the next Set needs a reference of its own.
  operator IDirect3DDevice8*() const { return m_device; }
  bool IsUsingFrontBuffer() const { return m_usingFrontBuffer; }
  // No class-library main window exists here: GetDC gives null and
  // ReleaseDC returns 0.
  platform::HDC GetDC();
  HRESULT ReleaseDC(platform::HDC dc);

  // Overload choice depends on the pointer type: a CDirect3DDevice8* argument lands here as a
  // Render3D*, while a dereferenced one converts to its device pointer and reaches the other Set.
  // A bare nullptr is ambiguous.
  HRESULT Set(Render3D* other) override;
  UINT GetAvailableTextureMem() override;
  HRESULT BeginSceneBase() override;
  HRESULT EndSceneBase() override;
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty) override;
  // The destination comes first, whereas the device's own CopyRects takes the source first.
  HRESULT CopyRects(CDirectDrawSurface& destination, CDirectDrawSurface& source, const RECT* rects, UINT count,
                    const POINT* points) override;
  HRESULT GetDepthStencilSurface(CDirectDrawSurface& out) override;
  HRESULT GetBackBuffer(CDirectDrawSurface& out) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD primitiveCount,
                        DWORD stride) override;
  // Counts primitives, unlike the overload below, which takes a count of indices: a list of 12
  // triangles is 12 here and 36 there.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                               UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                               unsigned short* indices, DWORD indexCount, DWORD reserved) override;
  HRESULT SetRenderStateBase(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTextureStageStateBase(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTexture(CachableTextureC* texture, DWORD stage) override;
  HRESULT SetMaterial(const CD3DMaterial* material) override;
  // Declaring Clear here hides the base's overloads of that name; the using line after it makes
  // them callable through this class again.
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;
  using Render3D::Clear;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(CD3DViewport2* viewport) override;
  HRESULT SetLight(DWORD index, const CD3DLight* light) override;
  HRESULT GetLight(DWORD index, CD3DLight* light) override;
  HRESULT LightEnable(DWORD index, int enable) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) override;
  HRESULT SetTransformBase(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) override;
  HRESULT FillSurface(DWORD value) override;
  HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, CDirectDrawSurface& out) override;
  HRESULT CopySurface(CDirectDrawSurface& source, const RECT* rect) override;
  HRESULT CopyZSurface(CDirectDrawSurface& destination, const RECT* rect) override;
  HRESULT CopyRect(const CRect& destination, Render3D* source, const CRect& sourceRect) override;
  HRESULT GetDeviceCaps(CD3DDeviceDesc& caps) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    CDirectDrawSurface& out) override;
  HRESULT CreateVertexBuffer(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out, DWORD usage,
                             D3DPOOL pool) override;
  HRESULT CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format,
                            D3DPOOL pool) override;
  // Inside this class the unqualified name means this member, so a call to the D3DX function of
  // the same name has to be qualified.
  HRESULT D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) override;
  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
  HRESULT CreateRenderToSurface(UINT width, UINT height, D3DFORMAT format, int depthStencil, D3DFORMAT depthFormat,
                                CRenderToTexture*& out) override;
  HRESULT CreateIndexBufferManaged(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format) override;
  // Direct3D 8 accepts either a handle from CreateVertexShader or a vertex format code here, for
  // example 0x042 for position (0x002) with diffuse colour (0x040).
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT GetVertexShader(DWORD* handle) override;
  HRESULT DeleteVertexShader(DWORD handle) override;
  // count is in registers of four floats: a 4x4 matrix takes 4 registers, 64 bytes of data.
  HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) override;
  HRESULT GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT SetPixelShader(DWORD handle) override;
  HRESULT GetPixelShader(DWORD* handle) override;
  HRESULT DeletePixelShader(DWORD handle) override;
  HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT CreateSprite(CSprite*& out) override;
  // stride precedes stream, while the device takes the stream number first; both are UINT, so
  // swapped arguments still compile.
  HRESULT SetStreamSource(CVertexBuffer& buffer, UINT stride, UINT stream) override;
  // Direct3D 8 adds baseVertexIndex to each index it reads: with a base of 100, index 5 fetches
  // vertex 105.
  HRESULT SetIndices(CIndexBuffer& buffer, UINT baseVertexIndex) override;
  HRESULT SetRenderTarget(CDirectDrawSurface* target, CDirectDrawSurface* depthStencil) override;
  HRESULT GetRenderTarget(CDirectDrawSurface& out) override;
  HRESULT ApplyStateBlock(DWORD handle) override;
  // In Direct3D 8, state set from here to EndStateBlock is recorded instead of applied.
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* handle) override;
  HRESULT DeleteStateBlock(DWORD handle) override;
  HRESULT CaptureStateBlock(DWORD handle) override;
  HRESULT GetClipStatus(CD3DClipStatus& status) override;
  HRESULT SetClipStatus(CD3DClipStatus& status) override;
  // Tests the pointer only, so a lost device still gives 1.
  operator int() override { return m_device ? 1 : 0; }
  // Never null, even without a device; the object belongs to this renderer and must not be
  // deleted.
  CDirectDrawSurface* GetSurface() override { return &m_backBuffer; }

 private:
  // Takes a reference on device in place of the one held.
  void Hold(IDirect3DDevice8* device);

  // A counted reference. A replacement has to be referenced before this one is released: given the
  // same device at a count of 1, that order goes 1, 2, 1, while the reverse reaches 0 and destroys
  // it.
  IDirect3DDevice8* m_device = nullptr;
  CDirectDrawSurface8 m_backBuffer;
};

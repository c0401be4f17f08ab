// The renderer of the software path: a Render3D over one Direct3D 7 device
// that the DirectDraw framework made. Most slots pass their call on; the
// primitive counts become vertex counts, the Direct3D 8 world matrices the
// one world matrix, index data stays in plain memory, and what Direct3D 7
// cannot do answers E_FAIL.
#pragma once
#include "prismor/d3d7_resources.h"
#include "prismor/software_path_slots.h"

class PRISMOR_API CDirect3DDevice7 : public SoftwarePathUnsupported<Render3D> {
 public:
  // Streams 0 to 254; only stream 0 is drawn from.
  static constexpr UINT kStreams = 255;

  CDirect3DDevice7() = default;
  // Takes a reference on the device and fills the back buffer and z surface.
  explicit CDirect3DDevice7(gfx::IDirect3DDevice7* device);
  ~CDirect3DDevice7() override;

  HRESULT Set(gfx::IDirect3DDevice7* device);
  HRESULT Release();
  operator gfx::IDirect3DDevice7*() const { return m_device; }
  CDirectDrawSurface* GetZSurface() { return &m_zSurface; }
  platform::HDC GetDC();
  HRESULT ReleaseDC(platform::HDC dc);
  HRESULT GetRenderTarget(CDirect3DTexture7& texture);
  HRESULT SetRenderTarget(CDirect3DTexture7& texture, unsigned long flags);
  using SoftwarePathUnsupported<Render3D>::GetRenderTarget;
  using SoftwarePathUnsupported<Render3D>::SetRenderTarget;

  HRESULT Set(Render3D* other) override;
  UINT GetAvailableTextureMem() override { return 0; }
  HRESULT BeginSceneBase() override;
  HRESULT EndSceneBase() override;
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const RGNDATA* dirty) override;
  // Reports the first blit that fails.
  HRESULT CopyRects(CDirectDrawSurface& destination, CDirectDrawSurface& source, const RECT* rects, UINT count,
                    const POINT* points) override;
  HRESULT GetDepthStencilSurface(CDirectDrawSurface& out) override;
  HRESULT GetBackBuffer(CDirectDrawSurface& out) override;
  // E_INVALIDARG without a stream 0 buffer, or for vertices beyond it.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD primitiveCount,
                        DWORD stride) override;
  // E_INVALIDARG without a stream 0 buffer or index data, or for indices
  // beyond the index buffer.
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
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;
  using Render3D::Clear;
  HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
  HRESULT GetViewport(CD3DViewport2* viewport) override;
  HRESULT SetLight(DWORD index, const CD3DLight* light) override;
  HRESULT GetLight(DWORD index, CD3DLight* light) override;
  HRESULT LightEnable(DWORD index, int enable) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) override;
  HRESULT SetTransformBase(D3DTRANSFORMSTATETYPE type, D3DXMATRIX* matrix) override;
  HRESULT FillSurface(DWORD) override { return 0; }
  HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, CDirectDrawSurface& out) override;
  HRESULT CopySurface(CDirectDrawSurface& source, const RECT* rect) override;
  HRESULT CopyZSurface(CDirectDrawSurface& source, const RECT* rect) override;
  HRESULT CopyRect(const CRect& destination, Render3D* source, const CRect& sourceRect) override;
  HRESULT GetDeviceCaps(CD3DDeviceDesc& caps) override;
  HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, CDirectDrawSurface&) override {
    return 0;
  }
  HRESULT CreateVertexBuffer(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out, DWORD usage,
                             D3DPOOL pool) override;
  HRESULT CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format, D3DPOOL pool) override;
  HRESULT D3DXCreateTexture(UINT width, UINT height, CachableTextureC*& out, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) override;
  HRESULT CreateRenderToSurface(UINT width, UINT height, D3DFORMAT format, int depthStencil, D3DFORMAT depthFormat,
                                CRenderToTexture*& out) override;
  HRESULT SetVertexShader(DWORD fvf) override;
  HRESULT CreateSprite(CSprite*& out) override;
  // E_INVALIDARG for a stream beyond the table.
  HRESULT SetStreamSource(CVertexBuffer& buffer, UINT stride, UINT stream) override;
  HRESULT SetIndices(CIndexBuffer& buffer, UINT baseVertexIndex) override;
  HRESULT ApplyStateBlock(DWORD handle) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* handle) override;
  HRESULT DeleteStateBlock(DWORD handle) override;
  HRESULT GetClipStatus(CD3DClipStatus& status) override;
  HRESULT SetClipStatus(CD3DClipStatus& status) override;
  operator int() override { return m_device ? 1 : 0; }
  CDirectDrawSurface* GetSurface() override { return &m_backBuffer; }

 private:
  void Hold(gfx::IDirect3DDevice7* device);

  gfx::IDirect3DDevice7* m_device = nullptr;
  CDirectDrawSurface7 m_backBuffer;
  CDirectDrawSurface7 m_zSurface;
  gfx::IDirect3DVertexBuffer7* m_streams[kStreams] = {};
  unsigned char* m_indexData = nullptr;
  UINT m_indexBytes = 0;
  UINT m_baseVertexIndex = 0;
  DWORD m_vertexFormat = 0;
};

// The hardware-path resource wrappers: a surface, a vertex buffer and an
// index buffer over the Direct3D 8 interfaces, a sprite drawer and a
// render-to-texture object over the D3DX ones. Each owns one reference on
// what it holds; Release gives it up and leaves the wrapper reusable.
#pragma once
#include "prismor/resource_handles.h"

namespace gfx {
class ID3DXSprite;
class ID3DXRenderToSurface;
}  // namespace gfx

class PRISMOR_API CDirectDrawSurface8 : public CDirectDrawSurface {
 public:
  CDirectDrawSurface8() = default;
  CDirectDrawSurface8(const CDirectDrawSurface8&) = delete;
  CDirectDrawSurface8& operator=(const CDirectDrawSurface8&) = delete;
  ~CDirectDrawSurface8() override;

  // The count the surface's own Release returned, 0 when none was held.
  HRESULT Release() override;
  HRESULT CopySurface(Render3D* renderer, const RECT* rect) override;
  HRESULT CopyZSurface(Render3D* renderer, const RECT* rect) override;
  // Both forms do nothing on this path.
  HRESULT Blt(const RECT* destination, CachableTextureC* texture, const RECT* source, DWORD flags) override;
  HRESULT Blt(const RECT* destination, const CDib* image, const RECT* source, DWORD flags) override;
  // D3DERR_INVALIDCALL on an empty wrapper.
  HRESULT GetDesc(CDDSurfaceDesc& desc) override;
  operator IDirect3DSurface8*() override { return m_surface; }
  operator IDirect3DSurface8**() override { return &m_surface; }
  operator IDirectDrawSurface7*() override { return nullptr; }
  operator IDirectDrawSurface7**() override { return nullptr; }
  operator int() override { return m_surface ? 1 : 0; }

  // D3DERR_INVALIDCALL on an empty wrapper.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, unsigned long flags);
  HRESULT UnlockRect();

 private:
  IDirect3DSurface8* m_surface = nullptr;
};

class PRISMOR_API CVertexBuffer8 : public CVertexBufferBase {
 public:
  CVertexBuffer8() = default;
  CVertexBuffer8(const CVertexBuffer8&) = delete;
  CVertexBuffer8& operator=(const CVertexBuffer8&) = delete;
  ~CVertexBuffer8() override;

  HRESULT Release() override;
  // Lock, Unlock and GetDesc answer D3DERR_INVALIDCALL on an empty wrapper.
  HRESULT Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  operator IDirect3DVertexBuffer8*() override { return m_buffer; }
  operator IDirect3DVertexBuffer8**() override { return &m_buffer; }
  operator IDirect3DVertexBuffer7*() override { return nullptr; }
  operator IDirect3DVertexBuffer7**() override { return nullptr; }
  operator int() override { return m_buffer ? 1 : 0; }

 private:
  IDirect3DVertexBuffer8* m_buffer = nullptr;
};

class PRISMOR_API CIndexBuffer8 : public CIndexBufferBase {
 public:
  CIndexBuffer8() = default;
  CIndexBuffer8(const CIndexBuffer8&) = delete;
  CIndexBuffer8& operator=(const CIndexBuffer8&) = delete;
  ~CIndexBuffer8() override;

  HRESULT Release() override;
  // Lock, Unlock and GetDesc answer D3DERR_INVALIDCALL on an empty wrapper.
  HRESULT Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  operator IDirect3DIndexBuffer8*() override { return m_buffer; }
  operator IDirect3DIndexBuffer8**() override { return &m_buffer; }
  operator unsigned char*() override { return nullptr; }
  operator unsigned char**() override { return nullptr; }
  operator int() override { return m_buffer ? 1 : 0; }

 private:
  IDirect3DIndexBuffer8* m_buffer = nullptr;
};

class PRISMOR_API CSprite8 : public CSprite {
 public:
  CSprite8() = default;
  CSprite8(const CSprite8&) = delete;
  CSprite8& operator=(const CSprite8&) = delete;
  ~CSprite8() override;

  // Always 0.
  HRESULT Release() override;
  // The sprite's own calls with the texture's current tile; no begin or end
  // is made around them. D3DERR_INVALIDCALL on an empty wrapper.
  HRESULT Draw(CachableTextureC* texture, const RECT* source, const D3DXVECTOR2* scale,
               const D3DXVECTOR2* rotationCentre, float rotation, const D3DXVECTOR2* translation,
               DWORD colour) override;
  HRESULT DrawTransform(CachableTextureC* texture, const RECT* source, const D3DXMATRIX* transform,
                        DWORD colour) override;
  operator gfx::ID3DXSprite**() { return &m_sprite; }
  operator gfx::ID3DXSprite*() { return m_sprite; }

 private:
  gfx::ID3DXSprite* m_sprite = nullptr;
};

class PRISMOR_API CRenderToTexture8 : public CRenderToTexture {
 public:
  CRenderToTexture8() = default;
  CRenderToTexture8(const CRenderToTexture8&) = delete;
  CRenderToTexture8& operator=(const CRenderToTexture8&) = delete;
  ~CRenderToTexture8() override;

  // Always 0.
  HRESULT Release() override;
  HRESULT GetDesc(D3DXRTS_DESC* desc) override;
  // E_FAIL while a scene is open; otherwise begins one on level 0 of the
  // target's current texture.
  HRESULT BeginScene(CachableTextureC* target, const D3DVIEWPORT8* viewport) override;
  // Gives up the target level, then ends the scene.
  HRESULT EndScene() override;
  operator gfx::ID3DXRenderToSurface**() { return &m_object; }
  operator gfx::ID3DXRenderToSurface*() { return m_object; }

 private:
  gfx::ID3DXRenderToSurface* m_object = nullptr;
  CDirectDrawSurface8 m_target;
};

// Kept for the host; the flag it sets is read by nothing.
PRISMOR_API void EnableNullDriver(bool enable);

// The 3D library's abstract resources, one implementation per path (the
// Direct3D 8 classes and the Direct3D 7 classes). Each implementation holds
// one reference on the interface of its path and converts to it; the
// conversions to the other path's interfaces give null. Virtual operations
// are declared in slot order; slot 0 is the destructor.
#pragma once
#include "prismor/dx_object.h"

class CachableTextureC;
class CDib;
class Render3D;

// How a texture load treats large or software-path images.
enum TextureLoadStyle : int {
  TextureLoadWhole = 0,    // one texture (any value but 1 and 2 acts so)
  TextureLoadTiled = 1,    // a DDS beyond the device limits is split into tiles
  TextureLoadLimited = 2,  // the software path keeps to the renderer's size limits
};

// A surface (12 slots).
class PRISMOR_API CDirectDrawSurface : public CDXObject {
 public:
  CDirectDrawSurface();
  ~CDirectDrawSurface() override;

  virtual HRESULT Release() = 0;
  // Copies the rectangle of the renderer's back buffer into this surface.
  virtual HRESULT CopySurface(Render3D* renderer, const RECT* rect) = 0;
  // The same from the renderer's depth-stencil surface.
  virtual HRESULT CopyZSurface(Render3D* renderer, const RECT* rect) = 0;
  virtual HRESULT Blt(const RECT* destination, CachableTextureC* texture, const RECT* source, DWORD flags) = 0;
  virtual HRESULT Blt(const RECT* destination, const CDib* image, const RECT* source, DWORD flags) = 0;
  virtual HRESULT GetDesc(CDDSurfaceDesc& desc) = 0;
  virtual operator IDirect3DSurface8*() = 0;
  virtual operator IDirect3DSurface8**() = 0;
  virtual operator IDirectDrawSurface7*() = 0;
  virtual operator IDirectDrawSurface7**() = 0;
  // Non-zero while an interface is held.
  virtual operator int() = 0;

 protected:
  CDDSurfaceDesc m_desc;  // zeroed by the constructor
};

// A texture, possibly split into tiles (26 slots).
class PRISMOR_API CDirect3DTexture : public CDXObject {
 public:
  CDirect3DTexture() = default;
  ~CDirect3DTexture() override;

  virtual HRESULT Release() = 0;
  virtual HRESULT Load(unsigned short hint, const CString& path, TextureLoadStyle style) = 0;
  virtual HRESULT Load(unsigned short hint, int imageId, TextureLoadStyle style) = 0;
  virtual HRESULT Load(unsigned short hint, unsigned char* data, int size, bool reduced) = 0;
  virtual HRESULT LoadEx(unsigned short hint, const CString& path, bool half) = 0;
  virtual HRESULT LoadBump(unsigned short hint, unsigned char* data) = 0;
  virtual HRESULT GetSize(CSize& size, UINT level) = 0;
  virtual HRESULT GetTrueSize(CSize& size) = 0;
  virtual HRESULT GetOriginalSize(CSize& size) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, CDirectDrawSurface& out) = 0;
  virtual HRESULT Clamp(DWORD colour) = 0;
  virtual HRESULT Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT level) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT ChangeFormat(D3DFORMAT format, DWORD* clampColour) = 0;
  virtual HRESULT CopyFromTexture(CDirect3DTexture* source, DWORD* clampColour) = 0;
  virtual HRESULT GetPixelAt(D3DFORMAT format, void* out, int x, int y) = 0;
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) = 0;
  virtual DWORD GetLevelCount() = 0;
  virtual void SetTileIndex(unsigned char index) = 0;
  virtual unsigned char GetTileCount() = 0;
  virtual HRESULT LoadDDS(unsigned short hint, unsigned char* data, int size, bool reduced) = 0;
  virtual operator IDirect3DTexture8*() = 0;
  virtual operator IDirect3DTexture8**() = 0;
  virtual operator IDirectDrawSurface7*() = 0;
  virtual operator IDirectDrawSurface7**() = 0;
};

// A vertex buffer (10 slots).
class PRISMOR_API CVertexBufferBase : public CDXObject {
 public:
  CVertexBufferBase() = default;
  ~CVertexBufferBase() override;

  virtual HRESULT Release() = 0;
  virtual HRESULT Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
  virtual operator IDirect3DVertexBuffer8*() = 0;
  virtual operator IDirect3DVertexBuffer8**() = 0;
  virtual operator IDirect3DVertexBuffer7*() = 0;
  virtual operator IDirect3DVertexBuffer7**() = 0;
  virtual operator int() = 0;
};

// An index buffer (10 slots); the software path keeps indices in plain memory.
class PRISMOR_API CIndexBufferBase : public CDXObject {
 public:
  CIndexBufferBase() = default;
  ~CIndexBufferBase() override;

  virtual HRESULT Release() = 0;
  virtual HRESULT Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
  virtual operator IDirect3DIndexBuffer8*() = 0;
  virtual operator IDirect3DIndexBuffer8**() = 0;
  virtual operator unsigned char*() = 0;
  virtual operator unsigned char**() = 0;
  virtual operator int() = 0;
};

// Rendering into a texture (5 slots).
class PRISMOR_API CRenderToTexture : public CDXObject {
 public:
  CRenderToTexture() = default;
  ~CRenderToTexture() override;

  virtual HRESULT Release() = 0;
  virtual HRESULT GetDesc(D3DXRTS_DESC* desc) = 0;
  virtual HRESULT BeginScene(CachableTextureC* target, const D3DVIEWPORT8* viewport) = 0;
  virtual HRESULT EndScene() = 0;
};

// A textured screen-space sprite drawer (4 slots).
class PRISMOR_API CSprite : public CDXObject {
 public:
  CSprite() = default;
  ~CSprite() override;

  virtual HRESULT Release() = 0;
  virtual HRESULT Draw(CachableTextureC* texture, const RECT* source, const D3DXVECTOR2* scale,
                       const D3DXVECTOR2* rotationCentre, float rotation, const D3DXVECTOR2* translation,
                       DWORD colour) = 0;
  virtual HRESULT DrawTransform(CachableTextureC* texture, const RECT* source, const D3DXMATRIX* transform,
                                DWORD colour) = 0;
};

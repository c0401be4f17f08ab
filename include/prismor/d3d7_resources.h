// The software path's resources: textures, surfaces, vertex and index
// buffers, render-to-texture targets and sprites over DirectDraw 7 surfaces
// and Direct3D 7 vertex buffers. Textures are loaded through D3DX7. Each
// holds one reference on what it wraps.
#pragma once
#include "gfx/d3d7/d3d7.h"
#include "gfx/d3dx7/d3dx7.h"
#include "prismor/resource_handles.h"

// A forward declaration is enough because the sprite only stores and receives a pointer to the
// device.
class CDirect3DDevice7;

// Wraps one DirectDraw surface and keeps two extents beside it: the full size and the part that
// counts as visible. Copying is deleted because two wrappers would otherwise give up the same
// single reference.
class PRISMOR_API CDirect3DTexture7 : public CDirect3DTexture {
 public:
  CDirect3DTexture7() = default;
  CDirect3DTexture7(const CDirect3DTexture7&) = delete;
  CDirect3DTexture7& operator=(const CDirect3DTexture7&) = delete;
  ~CDirect3DTexture7() override;

  HRESULT Release() override;
  HRESULT Load(unsigned short hint, const CString& path, TextureLoadStyle style) override;
  HRESULT Load(unsigned short hint, int imageId, TextureLoadStyle style) override;
  HRESULT Load(unsigned short hint, unsigned char* data, int size, bool reduced) override;
  HRESULT LoadEx(unsigned short hint, const CString& path, bool half) override;
  // Bump maps are refused on this path, so a caller has to handle the failure.
  HRESULT LoadBump(unsigned short, unsigned char*) override { return platform::E_FAIL; }
  HRESULT GetSize(CSize& size, UINT level) override;
  HRESULT GetTrueSize(CSize& size) override;
  // The original size is simply that of level 0; no separate source extent is kept.
  HRESULT GetOriginalSize(CSize& size) override { return GetSize(size, 0); }
  HRESULT GetSurfaceLevel(UINT, CDirectDrawSurface&) override { return platform::E_FAIL; }
  HRESULT Clamp(DWORD colour) override;
  HRESULT Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT level) override;
  HRESULT Unlock() override;
  HRESULT ChangeFormat(D3DFORMAT format, DWORD* clampColour) override;
  HRESULT CopyFromTexture(CDirect3DTexture* source, DWORD* clampColour) override;
  HRESULT GetPixelAt(D3DFORMAT, void*, int, int) override { return platform::E_FAIL; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) override;
  // The answer is 0 even when a surface is held, so it cannot serve as a loop bound or as a test
  // for an empty texture.
  DWORD GetLevelCount() override { return 0; }
  void SetTileIndex(unsigned char) override {}
  unsigned char GetTileCount() override { return 1; }
  // The last argument is dropped and the load runs with reduced set to false, whatever the caller
  // passed.
  HRESULT LoadDDS(unsigned short hint, unsigned char* data, int size, bool) override { return Load(hint, data, size, false); }
  operator IDirect3DTexture8*() override { return nullptr; }
  // Null here means there is no slot to write to, so a creation call for the other path must not
  // be given this result.
  operator IDirect3DTexture8**() override { return nullptr; }
  operator IDirectDrawSurface7*() override { return m_surface; }
  // Exposes the member itself so that a creation call can fill it. Nothing is released first, so a
  // surface already held would lose its reference, and the size fields stay as they were until
  // they are set separately.
  operator IDirectDrawSurface7**() override { return &m_surface; }

  // Sets both the size and the true size; 0.
  HRESULT SetSize(UINT width, UINT height);

 protected:
  // The extent of the pixels whose alpha exceeds 8, for the D3DX surface
  // formats 2, 4, 8 and 10; E_FAIL (true size = size) for any other.
  HRESULT CalculateTextureTrueSize(gfx::D3DX_SURFACEFORMAT format);

 private:
  IDirectDrawSurface7* m_surface = nullptr;
  UINT m_width = 0, m_height = 0;
  UINT m_trueWidth = 0, m_trueHeight = 0;
};

// Holds a single surface, which arrives through Set or through the address conversion. Only Set
// releases the previous one and takes a reference of its own.
class PRISMOR_API CDirectDrawSurface7 : public CDirectDrawSurface {
 public:
  CDirectDrawSurface7() = default;
  CDirectDrawSurface7(const CDirectDrawSurface7&) = delete;
  CDirectDrawSurface7& operator=(const CDirectDrawSurface7&) = delete;
  ~CDirectDrawSurface7() override;

  HRESULT Release() override;
  HRESULT CopySurface(Render3D* renderer, const RECT* rect) override;
  HRESULT CopyZSurface(Render3D* renderer, const RECT* rect) override;
  HRESULT Blt(const RECT*, CachableTextureC*, const RECT*, DWORD) override { return 0; }
  HRESULT Blt(const RECT*, const CDib*, const RECT*, DWORD) override { return 0; }
  // Reports success without touching the descriptor, so the caller's fields keep their earlier
  // values.
  HRESULT GetDesc(CDDSurfaceDesc&) override { return 0; }
  operator IDirect3DSurface8*() override { return nullptr; }
  operator IDirect3DSurface8**() override { return nullptr; }
  operator IDirectDrawSurface7*() override { return m_surface; }
  operator IDirectDrawSurface7**() override { return &m_surface; }
  // Tells an empty wrapper (0) from one that holds a surface (1); it is not a handle or a count.
  operator int() override { return m_surface ? 1 : 0; }

  // Releases what is held and takes surface with one reference; 0.
  HRESULT Set(IDirectDrawSurface7* surface);

 private:
  IDirectDrawSurface7* m_surface = nullptr;
};

class PRISMOR_API CVertexBuffer7 : public CVertexBufferBase {
 public:
  CVertexBuffer7() = default;
  CVertexBuffer7(const CVertexBuffer7&) = delete;
  CVertexBuffer7& operator=(const CVertexBuffer7&) = delete;
  ~CVertexBuffer7() override;

  HRESULT Release() override;
  // Locks the whole buffer; data is its address advanced by offset bytes.
  HRESULT Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  operator IDirect3DVertexBuffer8*() override { return nullptr; }
  operator IDirect3DVertexBuffer8**() override { return nullptr; }
  operator IDirect3DVertexBuffer7*() override { return m_buffer; }
  // As with the surfaces, this address lets a creation call store its buffer directly and bypasses
  // any release of the one held.
  operator IDirect3DVertexBuffer7**() override { return &m_buffer; }
  operator int() override { return m_buffer ? 1 : 0; }

 private:
  IDirect3DVertexBuffer7* m_buffer = nullptr;
};

// Direct3D 7 has no index buffer object and draws from an index array in memory, so this class
// keeps plain memory and a Direct3D 8 style descriptor. A lock is therefore only address
// arithmetic: offset 12 yields the memory address plus 12.
class PRISMOR_API CIndexBuffer7 : public CIndexBufferBase {
 public:
  CIndexBuffer7(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  CIndexBuffer7(const CIndexBuffer7&) = delete;
  CIndexBuffer7& operator=(const CIndexBuffer7&) = delete;
  ~CIndexBuffer7() override;

  HRESULT Release() override;
  // The memory address plus offset; E_INVALIDARG for an offset beyond the buffer.
  HRESULT Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) override;
  // Locking leaves no state behind, so there is nothing to undo.
  HRESULT Unlock() override { return 0; }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  operator IDirect3DIndexBuffer8*() override { return nullptr; }
  operator IDirect3DIndexBuffer8**() override { return nullptr; }
  operator unsigned char*() override { return m_memory; }
  operator unsigned char**() override { return &m_memory; }
  operator int() override { return m_memory ? 1 : 0; }
  // Comes from the descriptor, not from the memory, and so does not tell whether memory is held.
  UINT Size() const { return m_desc.Size; }

 private:
  unsigned char* m_memory = nullptr;
  D3DINDEXBUFFER_DESC m_desc{};
};

// Begin and end form a pair around drawing into a texture, and the members carry state from one to
// the other, so one object serves one open scene at a time.
class PRISMOR_API CRenderToTexture7 : public CRenderToTexture {
 public:
  CRenderToTexture7(UINT width, UINT height, Render3D* device);
  ~CRenderToTexture7() override;

  // Gives up nothing; the texture member lets go of its surface when this object is destroyed.
  HRESULT Release() override { return 0; }
  HRESULT GetDesc(D3DXRTS_DESC*) override { return platform::E_FAIL; }
  HRESULT BeginScene(CachableTextureC* target, const D3DVIEWPORT8* viewport) override;
  HRESULT EndScene() override;

 private:
  UINT m_width, m_height;
  Render3D* m_device;
  // Starts as an empty rectangle with the full depth range, 0 to 1.
  D3DVIEWPORT8 m_savedViewport{0, 0, 0, 0, 0.0f, 1.0f};
  // Held by value, and since its copying is deleted, this class cannot be copied either.
  CDirect3DTexture7 m_savedTarget;
};

// Owns no sprite object, only a pointer to the device, which must outlive it. Drawing by matrix is
// refused, so callers on this path have to use the form with separate scale, rotation and
// translation.
class PRISMOR_API CSprite7 : public CSprite {
 public:
  // Prepares the device for sprites.
  explicit CSprite7(CDirect3DDevice7* device);

  // The failure code means there is nothing to release, not that a release went wrong.
  HRESULT Release() override { return platform::E_FAIL; }
  HRESULT Draw(CachableTextureC* texture, const RECT* source, const D3DXVECTOR2* scale,
               const D3DXVECTOR2* rotationCentre, float rotation, const D3DXVECTOR2* translation,
               DWORD colour) override;
  HRESULT DrawTransform(CachableTextureC*, const RECT*, const D3DXMATRIX*, DWORD) override { return platform::E_FAIL; }

 private:
  CDirect3DDevice7* m_device;
};

// Hands the texture back through the base-class pointer, so the caller can stay independent of the
// path in use; the surface factory below returns its pointer directly instead.
PRISMOR_API long CreateTexture7(CDirect3DTexture*& out);
PRISMOR_API CDirectDrawSurface* CreateDDSurface7();

// Resource interfaces of the Direct3D 8 shaped layer: surfaces, textures
// with their levels, vertex and index buffers.
#pragma once
#include "gfx/d3d8/d3d8_records.h"
#include "gfx/core/ref_counted.h"

namespace gfx {

using platform::RECT;

class IDirect3DResource8 : public IRefCounted {
 public:
  virtual D3DRESOURCETYPE GetType() = 0;
};

// A two-dimensional pixel array: a texture level, a back buffer, a
// depth-stencil buffer or a free-standing image surface.
class IDirect3DSurface8 : public IRefCounted {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // rect null locks the whole surface; a surface can be locked once at a time.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture8 : public IDirect3DResource8 {
 public:
  virtual DWORD GetLevelCount() = 0;
};

// A texture: level 0 is the full size, each further level half of the one before.
class IDirect3DTexture8 : public IDirect3DBaseTexture8 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DVertexBuffer8 : public IDirect3DResource8 {
 public:
  // offset and size in bytes; size 0 locks from offset to the end.
  virtual HRESULT Lock(UINT offset, UINT size, uint8_t** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer8 : public IDirect3DResource8 {
 public:
  virtual HRESULT Lock(UINT offset, UINT size, uint8_t** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

}  // namespace gfx

// Handles that own a resource implementation: the vertex and index buffer
// handles that the renderer's create operations fill, and the texture handle
// with its slot in the texture cache. Handles are not copied: each owns
// what it holds.
#pragma once
#include "prismor/resource_interfaces.h"

class PRISMOR_API CVertexBuffer : public CDXObject {
 public:
  CVertexBuffer() = default;
  CVertexBuffer(const CVertexBuffer&) = delete;
  CVertexBuffer& operator=(const CVertexBuffer&) = delete;
  ~CVertexBuffer() override;

  // 0 without an implementation, else the implementation's answer.
  operator int() const;
  operator CVertexBufferBase*() const { return m_impl; }
  CVertexBufferBase* Get() const { return m_impl; }
  // Deletes the implementation held (releasing its buffer) and takes impl.
  void Reset(CVertexBufferBase* impl = nullptr);

 private:
  CVertexBufferBase* m_impl = nullptr;
};

class PRISMOR_API CIndexBuffer : public CDXObject {
 public:
  CIndexBuffer() = default;
  CIndexBuffer(const CIndexBuffer&) = delete;
  CIndexBuffer& operator=(const CIndexBuffer&) = delete;
  ~CIndexBuffer() override;

  operator int() const;
  operator CIndexBufferBase*() const { return m_impl; }
  CIndexBufferBase* Get() const { return m_impl; }
  void Reset(CIndexBufferBase* impl = nullptr);

 private:
  CIndexBufferBase* m_impl = nullptr;
};

// A texture of the current path and the id of its slot in the texture
// cache, -1 when it is not in the cache.
class PRISMOR_API CachableTextureC {
 public:
  // A new, empty texture from the display.
  CachableTextureC();
  explicit CachableTextureC(int slot);
  CachableTextureC(const CachableTextureC&) = delete;
  CachableTextureC& operator=(const CachableTextureC&) = delete;
  // Tells the texture cache that the slot is gone (-1 too), then deletes the texture.
  ~CachableTextureC();

  void SetCacheSlot(int slot) { m_cacheSlot = slot; }
  int GetCacheSlot() const { return m_cacheSlot; }
  CDirect3DTexture* GetTexture() const { return m_texture; }
  CDirect3DTexture* operator->() const { return m_texture; }

 private:
  CDirect3DTexture* m_texture;
  int m_cacheSlot;
};

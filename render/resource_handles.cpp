/*
 * Gives the vertex buffer, index buffer and texture handles ownership of the object behind them,
 * which they delete on destruction.
 */
#include "prismor/resource_handles.h"

#include "prismor/display_link.h"
#include "prismor/texture_cache.h"

CVertexBuffer::~CVertexBuffer() { delete m_impl; }

CVertexBuffer::operator int() const { return m_impl ? static_cast<int>(*m_impl) : 0; }

void CVertexBuffer::Reset(CVertexBufferBase* impl) {
  // Resetting to the object already held must do nothing, or it would be deleted and then kept.
  if (impl == m_impl) return;
  delete m_impl;
  m_impl = impl;
}

CIndexBuffer::~CIndexBuffer() { delete m_impl; }

CIndexBuffer::operator int() const { return m_impl ? static_cast<int>(*m_impl) : 0; }

void CIndexBuffer::Reset(CIndexBufferBase* impl) {
  if (impl == m_impl) return;
  delete m_impl;
  m_impl = impl;
}

CachableTextureC::CachableTextureC() : CachableTextureC(-1) {}

CachableTextureC::CachableTextureC(int slot) : m_texture(nullptr), m_cacheSlot(slot) {
  if (auto create = GetDisplayLink().createTexture) m_texture = create();
}

CachableTextureC::~CachableTextureC() {
  // The slot is given up while the texture still exists, through the display link when it offers
  // the call.
  if (auto remove = GetDisplayLink().removeCacheSlot)
    remove(m_cacheSlot);
  else
    RemoveFromTextureCache(m_cacheSlot);
  delete m_texture;
}

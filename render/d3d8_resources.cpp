// The hardware-path surface and buffer wrappers.
#include "prismor/d3d8_resources.h"

#include <utility>

#include "prismor/render3d.h"

using namespace gfx;

namespace {

// Releases what the slot holds and empties it; the count the interface's
// Release returned, 0 when it held nothing.
template <class Interface>
HRESULT ReleaseHeld(Interface*& held) {
  // The slot is emptied before Release runs, so an explicit Release followed by the destructor
  // finds null the second time and gives the reference back only once.
  Interface* p = std::exchange(held, nullptr);
  // The result is a reference count in an HRESULT's clothing: 2 means that two other references
  // remain, not that something failed, and it passes SUCCEEDED.
  return p ? static_cast<HRESULT>(p->Release()) : 0;
}

// Copies a rectangle of one of the renderer's own surfaces into this one.
template <class Fetch>
HRESULT CopyFromRenderer(CDirectDrawSurface& into, Render3D* renderer, const RECT* rect, Fetch fetch) {
  // Being a local wrapper, this gives back the surface that fetch stored in it on both the success
  // and the failure path.
  CDirectDrawSurface8 temporary;
  HRESULT hr = fetch(*renderer, temporary);
  // A failed fetch skips the copy and its code goes back to the caller unchanged. The 1 is the
  // number of rectangles behind rect.
  if (SUCCEEDED(hr)) hr = renderer->CopyRects(into, temporary, rect, 1, nullptr);
  return hr;
}

}  // namespace

CDirectDrawSurface8::~CDirectDrawSurface8() { ReleaseHeld(m_surface); }

HRESULT CDirectDrawSurface8::Release() { return ReleaseHeld(m_surface); }

HRESULT CDirectDrawSurface8::CopySurface(Render3D* renderer, const RECT* rect) {
  return CopyFromRenderer(*this, renderer, rect,
                          [](Render3D& r, CDirectDrawSurface& out) { return r.GetBackBuffer(out); });
}

HRESULT CDirectDrawSurface8::CopyZSurface(Render3D* renderer, const RECT* rect) {
  return CopyFromRenderer(*this, renderer, rect,
                          [](Render3D& r, CDirectDrawSurface& out) { return r.GetDepthStencilSurface(out); });
}

HRESULT CDirectDrawSurface8::Blt(const RECT*, CachableTextureC*, const RECT*, DWORD) { return 0; }

HRESULT CDirectDrawSurface8::Blt(const RECT*, const CDib*, const RECT*, DWORD) { return 0; }

// With no surface held, the caller gets D3DERR_INVALIDCALL and desc stays unwritten; LockRect and
// UnlockRect keep the same rule.
HRESULT CDirectDrawSurface8::GetDesc(CDDSurfaceDesc& desc) {
  return m_surface ? m_surface->GetDesc(&desc) : D3DERR_INVALIDCALL;
}

HRESULT CDirectDrawSurface8::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, unsigned long flags) {
  return m_surface ? m_surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CDirectDrawSurface8::UnlockRect() { return m_surface ? m_surface->UnlockRect() : D3DERR_INVALIDCALL; }

CVertexBuffer8::~CVertexBuffer8() { ReleaseHeld(m_buffer); }

HRESULT CVertexBuffer8::Release() { return ReleaseHeld(m_buffer); }

// Offset and size are in bytes and go straight to Direct3D, where 0 for both locks the whole
// buffer. The returned pointer is good only until Unlock.
HRESULT CVertexBuffer8::Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) {
  return m_buffer ? m_buffer->Lock(offset, size, data, flags) : D3DERR_INVALIDCALL;
}

HRESULT CVertexBuffer8::Unlock() { return m_buffer ? m_buffer->Unlock() : D3DERR_INVALIDCALL; }

HRESULT CVertexBuffer8::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  return m_buffer ? m_buffer->GetDesc(desc) : D3DERR_INVALIDCALL;
}

CIndexBuffer8::~CIndexBuffer8() { ReleaseHeld(m_buffer); }

HRESULT CIndexBuffer8::Release() { return ReleaseHeld(m_buffer); }

// Sizes are bytes here too, not indices: with 16-bit indices, starting at index 100 means an
// offset of 200.
HRESULT CIndexBuffer8::Lock(UINT offset, UINT size, unsigned char** data, DWORD flags) {
  return m_buffer ? m_buffer->Lock(offset, size, data, flags) : D3DERR_INVALIDCALL;
}

HRESULT CIndexBuffer8::Unlock() { return m_buffer ? m_buffer->Unlock() : D3DERR_INVALIDCALL; }

HRESULT CIndexBuffer8::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  return m_buffer ? m_buffer->GetDesc(desc) : D3DERR_INVALIDCALL;
}

namespace {
// Set to the inverse of EnableNullDriver's argument; nothing reads it.
bool gNullDriverDisabled = true;
}  // namespace

void EnableNullDriver(bool enable) { gNullDriverDisabled = !enable; }

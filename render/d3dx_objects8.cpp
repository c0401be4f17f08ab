// The sprite and render-to-texture wrappers over the D3DX objects, and the
// renderer slots that make them.
#include <utility>

#include "gfx/d3dx/d3dx_rts.h"
#include "gfx/d3dx/d3dx_sprite.h"
#include "prismor/direct3d_device8.h"

using namespace gfx;

namespace {

// The current tile of the handle's texture, or null.
IDirect3DTexture8* CurrentTile(CachableTextureC* texture) {
  // Two steps can end in null: no handle, or a handle whose GetTexture() gives nothing. Both draw
  // methods pass the result straight on to D3DX.
  CDirect3DTexture* held = texture ? texture->GetTexture() : nullptr;
  return held ? static_cast<IDirect3DTexture8*>(*held) : nullptr;
}

// Empties the member before calling Release(), so a second call finds null and does nothing. That
// is what lets an explicit Release() be followed by the destructor.
template <class Interface>
void ReleaseHeld(Interface*& held) {
  if (Interface* p = std::exchange(held, nullptr)) p->Release();
}

}  // namespace

CSprite8::~CSprite8() { ReleaseHeld(m_sprite); }

// Gives up the D3DX sprite but keeps the wrapper; both draw methods then return
// D3DERR_INVALIDCALL.
HRESULT CSprite8::Release() {
  ReleaseHeld(m_sprite);
  return 0;
}

HRESULT CSprite8::Draw(CachableTextureC* texture, const RECT* source, const D3DXVECTOR2* scale,
                       const D3DXVECTOR2* rotationCentre, float rotation, const D3DXVECTOR2* translation,
                       DWORD colour) {
  if (!m_sprite) return D3DERR_INVALIDCALL;
  return m_sprite->Draw(CurrentTile(texture), source, scale, rotationCentre, rotation, translation, colour);
}

HRESULT CSprite8::DrawTransform(CachableTextureC* texture, const RECT* source, const D3DXMATRIX* transform,
                                DWORD colour) {
  if (!m_sprite) return D3DERR_INVALIDCALL;
  return m_sprite->DrawTransform(CurrentTile(texture), source, transform, colour);
}

CRenderToTexture8::~CRenderToTexture8() { Release(); }

HRESULT CRenderToTexture8::Release() {
  ReleaseHeld(m_object);
  m_target.Release();
  return 0;
}

HRESULT CRenderToTexture8::GetDesc(D3DXRTS_DESC* desc) {
  return m_object ? m_object->GetDesc(desc) : D3DERR_INVALIDCALL;
}

// The target surface is held exactly while a scene is open.
HRESULT CRenderToTexture8::BeginScene(CachableTextureC* target, const D3DVIEWPORT8* viewport) {
  // A second BeginScene without an EndScene between them is refused here, before any argument is
  // looked at.
  if (m_target) return platform::E_FAIL;
  if (!m_object || !target || !target->GetTexture()) return D3DERR_INVALIDCALL;
  target->GetTexture()->GetSurfaceLevel(0, m_target);
  HRESULT hr = m_object->BeginScene(m_target, viewport);
  // A scene that failed to open must not leave the surface held, or the check at the top would
  // refuse every later attempt.
  if (FAILED(hr)) m_target.Release();
  return hr;
}

HRESULT CRenderToTexture8::EndScene() {
  // The surface is dropped before the object is tested, so the wrapper can begin again whatever
  // EndScene returns.
  m_target.Release();
  return m_object ? m_object->EndScene() : D3DERR_INVALIDCALL;
}

HRESULT CDirect3DDevice8::CreateSprite(CSprite*& out) {
  auto* sprite = new CSprite8;
  // The caller gets the wrapper before D3DX is asked to fill it, so it owns an object even when
  // the returned code is a failure.
  out = sprite;
  return D3DXCreateSprite(m_device, *sprite);
}

HRESULT CDirect3DDevice8::CreateRenderToSurface(UINT width, UINT height, D3DFORMAT format, int depthStencil,
                                                D3DFORMAT depthFormat, CRenderToTexture*& out) {
  // As in CreateSprite, out is set first and holds the new wrapper whatever the result.
  auto* target = new CRenderToTexture8;
  out = target;
  return D3DXCreateRenderToSurface(m_device, width, height, format, depthStencil, depthFormat, *target);
}

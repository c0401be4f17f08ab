/*
 * Builds a texture as a vector of separate surfaces, each level half the size of the one before,
 * and forwards locks to the level asked for. The levels share the texture's device slot through a
 * shared_ptr, so a level that outlives its texture still has a valid slot.
 */
#include "gfx/core/ref_texture.h"

#include <algorithm>

namespace gfx {

UINT RefTexture::FullChainLength(UINT width, UINT height) {
  UINT n = 1;
  // Halves the larger side, rounding down: 256 x 64 gives 9 levels, 5 x 3 gives 3 (5, 2, 1).
  for (UINT size = std::max(width, height); size > 1; size >>= 1) ++n;
  return n;
}

ComPtr<RefTexture> RefTexture::Create(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, std::shared_ptr<ResourceTracker> tracker,
                                      UINT pitchAlignment) {
  if (width == 0 || height == 0 || !IsKnownFormat(format) || IsDepthFormat(format)) return nullptr;
  UINT full = FullChainLength(width, height);
  if (levels == 0) levels = full;
  if (levels > full) return nullptr;
  auto texture = ComPtr<RefTexture>::Adopt(new RefTexture());
  RefSurface::Params p;
  p.format = format;
  p.usage = usage;
  p.pool = pool;
  p.pitchAlignment = pitchAlignment;
  for (UINT i = 0; i < levels; ++i) {
    // The shorter side stays at 1 once it runs out: 8 x 2 goes 4 x 1, 2 x 1, 1 x 1.
    p.width = std::max(1u, width >> i);
    p.height = std::max(1u, height >> i);
    auto level = RefSurface::Create(p, tracker);
    // One failed level drops the texture and the levels made so far.
    if (!level) return nullptr;
    level->SetContainer(texture->slot_, i);
    texture->levels_.push_back(std::move(level));
  }
  return texture;
}

HRESULT RefTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels_.size() || !desc) return D3DERR_INVALIDCALL;
  levels_[level]->GetDesc(desc);
  // The level describes itself as a plain surface, so the type is replaced here.
  desc->Type = D3DRTYPE_TEXTURE;
  return D3D_OK;
}

HRESULT RefTexture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  *surface = ComPtr<RefSurface>(levels_[level]).Detach();
  return D3D_OK;
}

HRESULT RefTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT RefTexture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

}  // namespace gfx

#include "testsupport/render/tiled_texture.h"

#include <cstring>
#include <utility>

using namespace gfx;

namespace testsupport {

TiledTexture::~TiledTexture() { Release(); }

HRESULT TiledTexture::Release() {
  for (IDirect3DTexture8*& tile : m_tiles)
    if (IDirect3DTexture8* t = std::exchange(tile, nullptr)) t->Release();
  m_tiles.assign(1, nullptr);
  m_current = 0;
  m_imageSize = CSize();
  return 0;
}

bool TiledTexture::Create(IDirect3DDevice8* device, int tileWidth, int tileHeight, int columns, int rows,
                          const std::function<uint32_t(int x, int y)>& pixel) {
  Release();
  m_tiles.assign(static_cast<size_t>(columns) * rows, nullptr);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      IDirect3DTexture8*& tile = m_tiles[static_cast<size_t>(r) * columns + c];
      if (FAILED(device->CreateTexture(tileWidth, tileHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tile)))
        return false;
      D3DLOCKED_RECT locked;
      if (FAILED(tile->LockRect(0, &locked, nullptr, 0))) return false;
      for (int y = 0; y < tileHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < tileWidth; ++x) row[x] = pixel(c * tileWidth + x, r * tileHeight + y);
      }
      tile->UnlockRect(0);
    }
  }
  m_imageSize = CSize(tileWidth * columns, tileHeight * rows);
  return true;
}

HRESULT TiledTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) {
  IDirect3DTexture8* tile = m_tiles[m_current];
  return tile ? tile->GetLevelDesc(level, &desc) : D3DERR_INVALIDCALL;
}

HRESULT TiledTexture::GetSize(CSize& size, UINT level) {
  D3DSURFACE_DESC desc;
  HRESULT hr = GetLevelDesc(level, desc);
  if (SUCCEEDED(hr)) size = CSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  return hr;
}

HRESULT TiledTexture::GetOriginalSize(CSize& size) {
  if (m_imageSize.cx > 0) {
    size = m_imageSize;
    return 0;
  }
  return GetSize(size, 0);
}

HRESULT TiledTexture::GetSurfaceLevel(UINT level, CDirectDrawSurface& out) {
  IDirect3DTexture8* tile = m_tiles[m_current];
  if (!tile) return D3DERR_INVALIDCALL;
  out.Release();
  return tile->GetSurfaceLevel(level, static_cast<IDirect3DSurface8**>(out));
}

HRESULT TiledTexture::Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT level) {
  HRESULT hr = GetLevelDesc(level, desc);
  if (FAILED(hr)) return hr;
  m_lockedLevel = level;
  return m_tiles[m_current]->LockRect(level, &locked, nullptr, 0);
}

HRESULT TiledTexture::Unlock() {
  IDirect3DTexture8* tile = m_tiles[m_current];
  return tile ? tile->UnlockRect(m_lockedLevel) : D3DERR_INVALIDCALL;
}

DWORD TiledTexture::GetLevelCount() {
  IDirect3DTexture8* tile = m_tiles[m_current];
  return tile ? tile->GetLevelCount() : 0;
}

void TiledTexture::SetTileIndex(unsigned char index) {
  if (index < m_tiles.size()) m_current = index;
}

}  // namespace testsupport

// A texture of the hardware path for tests and tools, until the library's
// own texture loader is there: an image held as a grid of device textures
// (tiles) of one size, row by row, with a current tile that binding uses.
// It does only what drawing needs: sizes, tiles, levels and locks; the
// loads answer E_FAIL.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "prismor/render3d.h"

namespace testsupport {

class TiledTexture : public CDirect3DTexture {
 public:
  TiledTexture() : m_tiles(1, nullptr) {}
  ~TiledTexture() override;

  // Makes columns x rows tiles of tileWidth x tileHeight in A8R8G8B8 (one
  // level, managed pool) and fills them with pixel(x, y) -> 0xAARRGGBB in
  // whole-image coordinates. False when the device refuses a tile.
  bool Create(IDirect3DDevice8* device, int tileWidth, int tileHeight, int columns, int rows,
              const std::function<uint32_t(int x, int y)>& pixel);

  HRESULT Release() override;
  HRESULT Load(unsigned short, const CString&, TextureLoadStyle) override { return platform::E_FAIL; }
  HRESULT Load(unsigned short, int, TextureLoadStyle) override { return platform::E_FAIL; }
  HRESULT Load(unsigned short, unsigned char*, int, bool) override { return platform::E_FAIL; }
  HRESULT LoadEx(unsigned short, const CString&, bool) override { return platform::E_FAIL; }
  HRESULT LoadBump(unsigned short, unsigned char*) override { return platform::E_FAIL; }
  // Level `level` of the current tile.
  HRESULT GetSize(CSize& size, UINT level) override;
  HRESULT GetTrueSize(CSize& size) override { return GetSize(size, 0); }
  // The whole image: the grid of tiles; the current tile's size without one.
  HRESULT GetOriginalSize(CSize& size) override;
  HRESULT GetSurfaceLevel(UINT level, CDirectDrawSurface& out) override;
  HRESULT Clamp(DWORD) override { return platform::E_FAIL; }
  HRESULT Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT level) override;
  HRESULT Unlock() override;
  HRESULT ChangeFormat(D3DFORMAT, DWORD*) override { return platform::E_FAIL; }
  HRESULT CopyFromTexture(CDirect3DTexture*, DWORD*) override { return platform::E_FAIL; }
  HRESULT GetPixelAt(D3DFORMAT, void*, int, int) override { return platform::E_FAIL; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) override;
  DWORD GetLevelCount() override;
  void SetTileIndex(unsigned char index) override;
  unsigned char GetTileCount() override { return static_cast<unsigned char>(m_tiles.size()); }
  HRESULT LoadDDS(unsigned short, unsigned char*, int, bool) override { return platform::E_FAIL; }
  operator IDirect3DTexture8*() override { return m_tiles[m_current]; }
  operator IDirect3DTexture8**() override { return &m_tiles[m_current]; }
  operator IDirectDrawSurface7*() override { return nullptr; }
  operator IDirectDrawSurface7**() override { return nullptr; }

 private:
  std::vector<IDirect3DTexture8*> m_tiles;
  size_t m_current = 0;
  CSize m_imageSize;
  UINT m_lockedLevel = 0;
};

}  // namespace testsupport

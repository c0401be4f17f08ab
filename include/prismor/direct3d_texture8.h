// The texture of the hardware path: an image held as one Direct3D 8 texture,
// or as a grid of tiles (each a texture of its own, row by row) when a DDS
// larger than the device's limits was split. The current tile is the one that
// binding and every single-tile operation use. Loads report success as 1 and
// failure as 0.
#pragma once
#include <vector>

#include "prismor/dds_reader.h"
#include "prismor/resource_interfaces.h"

class PRISMOR_API CDirect3DTexture8 : public CDirect3DTexture {
 public:
  CDirect3DTexture8();
  CDirect3DTexture8(const CDirect3DTexture8&) = delete;
  CDirect3DTexture8& operator=(const CDirect3DTexture8&) = delete;
  ~CDirect3DTexture8() override;

  // Releases every tile and forgets the cached header; the tile count and
  // the current tile stay. 0.
  HRESULT Release() override;
  // A .tga request is served by the .dds of the same name when there is one.
  // A 32-bit DDS beyond the limits of a device that takes less than 1024
  // pixels is split into tiles with style TextureLoadTiled.
  HRESULT Load(unsigned short hint, const CString& path, TextureLoadStyle style) override;
  // The image path of the string id.
  HRESULT Load(unsigned short hint, int imageId, TextureLoadStyle style) override;
  // An image of `size` bytes in memory, optionally preceded by its 32-bit
  // length (a DDS image then follows it). reduced loads it at a quarter of
  // its size, from its second level where the file has levels.
  HRESULT Load(unsigned short hint, unsigned char* data, int size, bool reduced) override;
  // One level at the size the DDS header gives (halved with half).
  HRESULT LoadEx(unsigned short hint, const CString& path, bool half) override;
  // A V8U8 bump map from a DDS image whose level 0 follows its header.
  HRESULT LoadBump(unsigned short hint, unsigned char* data) override;
  // The same with the image's length, checked against what the header says.
  HRESULT LoadBump(unsigned short hint, const unsigned char* data, size_t size);
  // Level 0 of the current tile (the level is not used); (0, 0) and
  // 0x88760000 without a tile.
  HRESULT GetSize(CSize& size, UINT level) override;
  HRESULT GetTrueSize(CSize& size) override;
  // The whole image when it was split or shrunk, else GetSize.
  HRESULT GetOriginalSize(CSize& size) override;
  HRESULT GetSurfaceLevel(UINT level, CDirectDrawSurface& out) override;
  HRESULT Clamp(DWORD colour) override;
  // Locks a system-memory copy of the current tile's level, which Unlock
  // copies back.
  HRESULT Lock(D3DLOCKED_RECT& locked, D3DSURFACE_DESC& desc, UINT level) override;
  HRESULT Unlock() override;
  HRESULT ChangeFormat(D3DFORMAT format, DWORD* clampColour) override;
  HRESULT CopyFromTexture(CDirect3DTexture* source, DWORD* clampColour) override;
  HRESULT GetPixelAt(D3DFORMAT format, void* out, int x, int y) override;
  // Of tile 0.
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC& desc) override;
  DWORD GetLevelCount() override;
  // index, or the last tile when index is beyond it.
  void SetTileIndex(unsigned char index) override;
  unsigned char GetTileCount() override { return static_cast<unsigned char>(m_tiles.size()); }
  HRESULT LoadDDS(unsigned short hint, unsigned char* data, int size, bool reduced) override;
  operator IDirect3DTexture8*() override { return m_tiles[m_currentTile]; }
  operator IDirect3DTexture8**() override { return &m_tiles[m_currentTile]; }
  operator IDirectDrawSurface7*() override { return nullptr; }
  operator IDirectDrawSurface7**() override { return nullptr; }

  // The most tiles a split makes: the tile index is 8 bits wide.
  static constexpr size_t kMaxTiles = 255;

 protected:
  // The Direct3D 8 device of the current renderer, null when there is none.
  IDirect3DDevice8* GetDevice();
  // Releases every tile without touching the header.
  void ReleaseTiles();
  // Caches the header of the DDS file or image (forgetting the one cached
  // before); nothing is cached when it is not a DDS.
  void ReadDDSHeader(const CString& path);
  void ReadDDSHeader(const unsigned char* data, size_t size);
  // Splits a 32-bit DDS file into tiles of maxWidth x maxHeight, each loaded
  // by the memory load. E_FAIL for a file that cannot be read, is not a
  // 32-bit DDS, is shorter than its header says or needs more than kMaxTiles.
  HRESULT SplitDDSIntoTiles(unsigned short hint, const CString& path, unsigned long maxWidth,
                            unsigned long maxHeight);
  // Does nothing; 0.
  HRESULT SplitTargaIntoTiles(const CString& path, unsigned long maxWidth, unsigned long maxHeight);

  // The cached header; its size field is 0 while nothing is cached.
  bool HeaderCached() const;
  const DDSHeader& CachedHeader() const;

 private:
  // Whether the cached header's format may be copied in directly, and the
  // format a D3DX load is asked for otherwise.
  struct FormatChoice {
    D3DFORMAT format;
    bool direct;
  };
  FormatChoice ChooseForPathLoad() const;
  FormatChoice ChooseForMemoryLoad() const;
  HRESULT LoadMemoryImage(const unsigned char* data, size_t size, bool reduced);
  void ReleaseCurrentTile();

  std::vector<IDirect3DTexture8*> m_tiles;
  IDirect3DSurface8* m_lockLevel = nullptr;
  IDirect3DSurface8* m_lockCopy = nullptr;
  int m_imageWidth = -1;
  int m_imageHeight = -1;
  unsigned char m_currentTile = 0;
  // The 124-byte header (a DDSHeader) of the last DDS read into this object.
  alignas(4) unsigned char m_header[124] = {};
};

// Draws the texture's current tile once off screen, so that the driver
// uploads it before its first real use. It stays bound to stage 0.
PRISMOR_API void WarmUpTexture(CDirect3DTexture8* texture);

// Raises the colours of a locked A8R8G8B8 or R5G6B5 level to the floor colour
// (R5G6B5 borders become white); E_INVALIDARG for any other format.
PRISMOR_API HRESULT ClampPixels(DWORD colour, const D3DLOCKED_RECT* locked, const D3DSURFACE_DESC* desc);

// The texture operations on pixels: clamping colours to a floor, copying and
// converting another texture's top level, changing the format in place,
// reading one pixel, and loading a bump map.
#include <algorithm>
#include <cstring>
#include <utility>

#include "formats/image/dds.h"
#include "gfx/core/pixel_format.h"
#include "gfx/d3dx/d3dx_surface.h"
#include "prismor/direct3d_device8.h"
#include "prismor/direct3d_texture8.h"
#include "prismor/display_link.h"

using namespace gfx;

namespace {

// Raises blue, green and red, bytes 0 to 2 of a pixel, to at least the floor's values; alpha in
// byte 3 is left alone. With floor 0x202020, 0xFF104060 becomes 0xFF204060.
void ClampArgb(DWORD colour, unsigned char* row, UINT width) {
  for (UINT x = 0; x < width; ++x) {
    unsigned char* p = row + 4 * x;
    for (int channel = 0; channel < 3; ++channel)
      p[channel] = std::max<unsigned char>(p[channel], static_cast<unsigned char>(colour >> (8 * channel)));
  }
}

void ClampRgb565(uint16_t floor, uint16_t* row, UINT width, bool border) {
  for (UINT x = 0; x < width; ++x) {
    // The outermost ring of pixels turns white whatever the floor says; only the inside is
    // clamped. ClampArgb has no such rule.
    if (border || x == 0 || x + 1 == width) {
      row[x] = 0xFFFF;
      continue;
    }
    uint16_t v = row[x];
    // Each channel is compared in place under its mask, without shifting. With floor 0x2104,
    // 0x0FFF has too little red and becomes 0x27FF.
    for (uint16_t mask : {uint16_t(0xF800), uint16_t(0x07E0), uint16_t(0x001F)})
      if ((v & mask) < (floor & mask)) v = static_cast<uint16_t>((v & ~mask) | (floor & mask));
    row[x] = v;
  }
}

}  // namespace

HRESULT ClampPixels(DWORD colour, const D3DLOCKED_RECT* locked, const D3DSURFACE_DESC* desc) {
  if (!locked || !desc) return platform::E_INVALIDARG;
  auto* bits = static_cast<unsigned char*>(locked->pBits);
  if (desc->Format == D3DFMT_A8R8G8B8) {
    for (UINT y = 0; y < desc->Height; ++y) ClampArgb(colour, bits + static_cast<size_t>(y) * locked->Pitch, desc->Width);
    return 0;
  }
  if (desc->Format == D3DFMT_R5G6B5) {
    // Keeps the top 5, 6 and 5 bits of the 8-bit channels: 0x202020 gives 4, 8 and 4, packed as
    // 0x2104.
    const uint16_t floor =
        static_cast<uint16_t>((colour >> 19 & 0x1F) << 11 | (colour >> 10 & 0x3F) << 5 | (colour >> 3 & 0x1F));
    for (UINT y = 0; y < desc->Height; ++y)
      ClampRgb565(floor, reinterpret_cast<uint16_t*>(bits + static_cast<size_t>(y) * locked->Pitch), desc->Width,
                  y == 0 || y + 1 == desc->Height);
    return 0;
  }
  return platform::E_INVALIDARG;
}

HRESULT CDirect3DTexture8::Clamp(DWORD colour) {
  D3DLOCKED_RECT locked;
  D3DSURFACE_DESC desc;
  HRESULT hr = Lock(locked, desc, 0);
  if (FAILED(hr)) return hr;
  // The result is held until Unlock has run, because returning early would leave the lock open and
  // make later Lock calls fail. A clamp error takes precedence over an unlock error.
  const HRESULT clamped = ClampPixels(colour, &locked, &desc);
  hr = Unlock();
  return FAILED(clamped) ? clamped : hr;
}

// Converts the source's top level into that of the current tile, whose format stays. Without
// clampColour nothing is clamped; with it, a source outside the default pool has its own pixels
// changed, since no copy is made.
HRESULT CDirect3DTexture8::CopyFromTexture(CDirect3DTexture* source, DWORD* clampColour) {
  if (m_tiles.empty() || !m_tiles[0] || !source) return D3DERR_INVALIDCALL;
  Render3D* renderer = GetGlobalRenderer();
  IDirect3DDevice8* device = GetDevice();
  if (!renderer || !device) return D3DERR_INVALIDCALL;
  CDirectDrawSurface8 sourceLevel;
  if (FAILED(source->GetSurfaceLevel(0, sourceLevel))) return D3DERR_INVALIDCALL;
  CDDSurfaceDesc desc;
  if (FAILED(sourceLevel.GetDesc(desc))) return D3DERR_INVALIDCALL;

  // A level in the default pool cannot be locked: it is read through a
  // system-memory copy.
  CDirectDrawSurface8 copy;
  CDirectDrawSurface8* readFrom = &sourceLevel;
  HRESULT hr;
  if (desc.Pool == D3DPOOL_DEFAULT) {
    if (FAILED(hr = renderer->CreateImageSurface(desc.Width, desc.Height, desc.Format, copy))) return hr;
    if (FAILED(hr = device->CopyRects(sourceLevel, nullptr, 0, copy, nullptr))) return hr;
    readFrom = &copy;
  }
  CDirectDrawSurface8 target;
  if (FAILED(hr = GetSurfaceLevel(0, target))) return hr;

  D3DLOCKED_RECT locked;
  if (SUCCEEDED(readFrom->LockRect(&locked, nullptr, 0))) {
    // Scans the rows' pixels (not the padding past them) for a set byte.
    const size_t rowBytes = LayoutOf(desc.Format, desc.Width, desc.Height).pitch;
    const UINT rows = LayoutOf(desc.Format, desc.Width, desc.Height).rows;
    bool anySet = false;
    for (UINT y = 0; y < rows && !anySet; ++y) {
      const auto* row = static_cast<const unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
      anySet = std::any_of(row, row + rowBytes, [](unsigned char b) { return b != 0; });
    }
    // The scan comes first, since the clamp could turn an empty image into a non-zero one. An
    // all-zero source ends in E_FAIL with the target untouched, after the unlock.
    if (anySet && clampColour) ClampPixels(*clampColour, &locked, &desc);
    readFrom->UnlockRect();
    if (!anySet) return platform::E_FAIL;
  }
  return D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, *readFrom, nullptr, nullptr, D3DX_FILTER_NONE, 0);
}

HRESULT CDirect3DTexture8::ChangeFormat(D3DFORMAT format, DWORD* clampColour) {
  if (m_tiles.empty()) return D3DERR_INVALIDCALL;
  Render3D* renderer = GetGlobalRenderer();
  if (!renderer) return D3DERR_INVALIDCALL;
  CSize size;
  GetSize(size, 0);
  CachableTextureC* converted = nullptr;
  HRESULT hr = renderer->D3DXCreateTexture(static_cast<UINT>(size.cx), static_cast<UINT>(size.cy), converted, 1, 0,
                                           format, D3DPOOL_MANAGED);
  if (SUCCEEDED(hr) && converted->GetTexture()) {
    hr = converted->GetTexture()->CopyFromTexture(this, clampColour);
    // The tile that was copied is the one replaced.
    if (SUCCEEDED(hr)) {
      IDirect3DTexture8* replacement = *converted->GetTexture();
      // The tile slot needs a reference of its own, since converted still holds one and is deleted
      // below.
      replacement->AddRef();
      ReleaseCurrentTile();
      m_tiles[m_currentTile] = replacement;
    }
  }
  delete converted;
  return hr;
}

HRESULT CDirect3DTexture8::GetPixelAt(D3DFORMAT format, void* out, int x, int y) {
  CSize size;
  GetSize(size, 0);
  if (x < 0 || y < 0 || x >= size.cx || y >= size.cy) {
    // Outside the image the answer is two zero bytes, whatever the format, and success. A texture
    // with no tile also ends here, because GetSize then gives 0x0.
    if (out) std::memset(out, 0, 2);
    return 0;
  }
  IDirect3DDevice8* device = GetDevice();
  if (!out || !device || !m_tiles[0]) return D3DERR_INVALIDCALL;
  ComPtr<IDirect3DTexture8> pixel;
  // A 1x1 system-memory texture in the requested format receives the pixel, so D3DX does the
  // conversion and the result can be locked. The buffer at out must have room for one pixel of
  // that format.
  HRESULT hr = device->CreateTexture(1, 1, 1, 0, format, D3DPOOL_SYSTEMMEM, pixel.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IDirect3DSurface8> from, to;
  if (FAILED(hr = m_tiles[0]->GetSurfaceLevel(0, from.Put()))) return hr;
  if (FAILED(hr = pixel->GetSurfaceLevel(0, to.Put()))) return hr;
  const RECT sourceRect{x, y, x + 1, y + 1}, targetRect{0, 0, 1, 1};
  if (FAILED(hr = D3DXLoadSurfaceFromSurface(to.Get(), nullptr, &targetRect, from.Get(), nullptr, &sourceRect,
                                             D3DX_FILTER_NONE, 0)))
    return hr;
  D3DLOCKED_RECT locked;
  if (FAILED(hr = to->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return hr;
  std::memcpy(out, locked.pBits, BytesPerPixel(format));
  return to->UnlockRect();
}

HRESULT CDirect3DTexture8::LoadBump(unsigned short hint, unsigned char* data) {
  // The length is not known here, so the largest size_t is passed and the size test cannot reject
  // anything; the buffer must hold the whole image that its header describes.
  return LoadBump(hint, data, static_cast<size_t>(-1));
}

HRESULT CDirect3DTexture8::LoadBump(unsigned short, const unsigned char* data, size_t size) {
  if (!data || size < 4 || std::memcmp(data, "DDS ", 4) != 0) return D3DXERR_INVALIDDATA;
  formats::DdsHeader header;
  if (!formats::ReadDdsHeader(data, size, &header)) return D3DXERR_INVALIDDATA;
  // Level 0 of two bytes a pixel follows the header, rows tightly packed.
  const uint64_t rowBytes = uint64_t{header.width} * 2;
  if (header.width == 0 || header.height == 0 || rowBytes * header.height > size - formats::kDdsPixelsOffset)
    return D3DXERR_INVALIDDATA;
  std::memcpy(m_header, &header, sizeof m_header);
  IDirect3DDevice8* device = GetDevice();
  if (!device) return D3DERR_INVALIDCALL;
  ReleaseCurrentTile();
  // A header count of 0 becomes 1, since CreateTexture reads 0 as a request for the full chain.
  // Only level 0 is filled below.
  HRESULT hr = device->CreateTexture(header.width, header.height, std::max(1u, header.mipMapCount), 0,
                                     D3DFMT_V8U8, D3DPOOL_MANAGED, &m_tiles[m_currentTile]);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked;
  D3DSURFACE_DESC desc;
  if (FAILED(hr = Lock(locked, desc, 0))) return hr;
  const unsigned char* from = data + formats::kDdsPixelsOffset;
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                from + y * rowBytes, static_cast<size_t>(rowBytes));
  hr = Unlock();
  // Success is 0 here, unlike the Load overloads, where it is 1.
  return FAILED(hr) ? hr : 0;
}

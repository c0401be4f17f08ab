/*
 * Loads images into DirectDraw 7 textures and draws sprite quads on a Direct3D 7 device. Pixels
 * from a file or from memory are first copied into a temporary reference surface in their own
 * format; D3DXLoadSurfaceFromSurface then converts and scales them into level 0 of the texture.
 * Drawing a sprite binds only its texture and submits four vertices, so the blend and filter
 * states have to be set beforehand by D3DXPrepareDeviceForSprite. The start flag and the counter
 * concern the initialise functions alone; no loader checks them.
 */
#include "gfx/d3dx7/d3dx7.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gfx/core/ref_ddraw7.h"
#include "gfx/d3dx/d3dx_image.h"
#include "gfx/d3dx/d3dx_surface.h"
#include "gfx/d3dx/sprite_states.h"

namespace gfx {

namespace {

int g_initializeCount = 0;
bool g_started = false;

// The field order is fixed by kSpriteFvf: position with rhw, diffuse colour, one texture
// coordinate pair. A field moved or added without changing the flags would make the device read
// the wrong bytes.
struct SpriteVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Every DirectDraw 7 surface of this layer keeps its pixels in a reference surface.
RefSurface* PixelsOf(IDirectDrawSurface7* surface) {
  // The cast is unchecked, so a surface of another implementation must not be passed in; null
  // gives null.
  return surface ? static_cast<RefDDSurface7*>(surface)->Pixels() : nullptr;
}

DWORD LoaderFilter(D3DX_FILTERTYPE filter) { return filter == D3DX_FT_POINT ? D3DX_FILTER_POINT : D3DX_FILTER_LINEAR; }

// The first texture format the device offers.
D3DFORMAT FirstTextureFormat(IDirect3DDevice7* device) {
  D3DFORMAT first = D3DFMT_UNKNOWN;
  // The result travels through context, as a lambda with captures could not serve as the plain
  // callback. Cancelling at the first call ends the enumeration; a device that offers nothing
  // leaves D3DFMT_UNKNOWN.
  device->EnumTextureFormats(
      [](DDPIXELFORMAT* format, void* context) -> HRESULT {
        *static_cast<D3DFORMAT*>(context) = FormatOfPixelFormat(*format);
        return D3DENUMRET_CANCEL;
      },
      &first);
  return first;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Level 0 of a decoded image as a reference surface.
ComPtr<RefSurface> SurfaceOfImage(const DecodedImage& image) {
  RefSurface::Params p;
  p.width = image.width;
  p.height = image.height;
  p.format = image.format;
  auto surface = RefSurface::Create(p, nullptr);
  if (!surface || image.levels.empty()) return nullptr;
  const SurfaceLayout tight = LayoutOf(image.format, image.width, image.height);
  // Decoded data shorter than the tight layout is refused, because the loop below would read past
  // its end.
  if (image.levels[0].size() < tight.size) return nullptr;
  // Rows are copied one at a time, since the surface's pitch may be wider than the tight pitch of
  // the decoded data.
  for (UINT row = 0; row < tight.rows; ++row)
    std::memcpy(surface->Bits() + size_t(row) * surface->Pitch(), image.levels[0].data() + size_t(row) * tight.pitch,
                tight.pitch);
  surface->MarkCpuWritten();
  return surface;
}

HRESULT DecodeFile(const char* path, DecodedImage* image) {
  if (!path) return DDERR_INVALIDPARAMS;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return DDERR_NOTFOUND;
  if (!DecodeImage(bytes.data(), bytes.size(), image)) return DDERR_INVALIDPIXELFORMAT;
  return DD_OK;
}

// A colour format a texture can hold for a decoded image of this format.
D3DFORMAT TextureFormatFor(D3DFORMAT imageFormat) {
  if (SurfaceFormatOf(imageFormat) != D3DX_SF_UNKNOWN) return imageFormat;
  return D3DFMT_A8R8G8B8;  // block-compressed and other formats are expanded
}

}  // namespace

D3DFORMAT FormatOfSurfaceFormat(D3DX_SURFACEFORMAT format) {
  switch (format) {
    case D3DX_SF_R8G8B8: return D3DFMT_R8G8B8;
    case D3DX_SF_A8R8G8B8: return D3DFMT_A8R8G8B8;
    case D3DX_SF_X8R8G8B8: return D3DFMT_X8R8G8B8;
    case D3DX_SF_R5G6B5: return D3DFMT_R5G6B5;
    case D3DX_SF_R5G5B5: return D3DFMT_X1R5G5B5;
    case D3DX_SF_A1R5G5B5: return D3DFMT_A1R5G5B5;
    case D3DX_SF_X4R4G4B4: return D3DFMT_X4R4G4B4;
    case D3DX_SF_A4R4G4B4: return D3DFMT_A4R4G4B4;
    default: return D3DFMT_UNKNOWN;
  }
}

D3DX_SURFACEFORMAT SurfaceFormatOf(D3DFORMAT format) {
  // Searches by running FormatOfSurfaceFormat over the values, so the two directions cannot drift
  // apart. Values 6 and 7 have no case there and give D3DFMT_UNKNOWN; without the second test an
  // unknown format would match 6 and come back as a surface format.
  for (DWORD f = 1; f <= D3DX_SF_A4R4G4B4; ++f)
    if (FormatOfSurfaceFormat(D3DX_SURFACEFORMAT(f)) == format && format != D3DFMT_UNKNOWN)
      return D3DX_SURFACEFORMAT(f);
  return D3DX_SF_UNKNOWN;
}

HRESULT D3DXInitialize() {
  ++g_initializeCount;
  g_started = true;
  return DD_OK;
}

HRESULT D3DXUninitialize() {
  // One call undoes any number of D3DXInitialize calls: after two starts the first stop succeeds
  // and the second returns DDERR_GENERIC. The counter is not lowered.
  if (!g_started) return DDERR_GENERIC;
  g_started = false;
  return DD_OK;
}

int D3DXInitializeCount() { return g_initializeCount; }

HRESULT D3DXCreateTexture(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, IDirectDrawPalette*, IDirectDrawSurface7** texture,
                          DWORD* mipLevels) {
  if (!device || !texture) return DDERR_INVALIDPARAMS;
  *texture = nullptr;
  D3DDEVICEDESC7 caps;
  HRESULT hr = device->GetCaps(&caps);
  if (FAILED(hr)) return hr;
  // Null, 0 and D3DX7_DEFAULT all mean 256. The device limit is applied afterwards, so a width of
  // 4096 on a device limited to 2048 gives 2048, which is also what the caller gets back.
  DWORD w = width && *width && *width != D3DX7_DEFAULT ? *width : 256;
  DWORD h = height && *height && *height != D3DX7_DEFAULT ? *height : 256;
  w = std::min(w, caps.dwMaxTextureWidth);
  h = std::min(h, caps.dwMaxTextureHeight);
  D3DFORMAT f = format ? FormatOfSurfaceFormat(*format) : D3DFMT_UNKNOWN;
  if (f == D3DFMT_UNKNOWN) f = FirstTextureFormat(device);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = w;
  desc.dwHeight = h;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  if (!PixelFormatOf(f, &desc.ddpfPixelFormat)) return DDERR_INVALIDPIXELFORMAT;
  ComPtr<IDirectDrawSurface7> target;
  // The DirectDraw object is reached through the device's render target, so creation fails when
  // the device cannot give one.
  if (FAILED(hr = device->GetRenderTarget(target.Put()))) return hr;
  IDirectDraw7* directDraw = nullptr;
  if (FAILED(hr = target->GetDDInterface(reinterpret_cast<void**>(&directDraw)))) return hr;
  hr = directDraw->CreateSurface(&desc, texture, nullptr);
  directDraw->Release();
  if (FAILED(hr)) return hr;
  if (flags) *flags = 0;
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = SurfaceFormatOf(f);
  if (mipLevels) *mipLevels = 1;
  return DD_OK;
}

HRESULT D3DXCreateTextureFromFile(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                  D3DX_SURFACEFORMAT* format, IDirectDrawPalette* palette,
                                  IDirectDrawSurface7** texture, DWORD* mipLevels, char* path,
                                  D3DX_FILTERTYPE filter) {
  if (!device || !texture) return DDERR_INVALIDPARAMS;
  DecodedImage image;
  HRESULT hr = DecodeFile(path, &image);
  if (FAILED(hr)) return hr;
  // Local copies take the request, so the caller's size and format change only after the pixels
  // are loaded. D3DXCreateTexture may shrink w and h, and the image is then scaled to fit: 300 by
  // 200 on a device limited to 256 becomes 256 by 200.
  DWORD w = width && *width && *width != D3DX7_DEFAULT ? *width : image.width;
  DWORD h = height && *height && *height != D3DX7_DEFAULT ? *height : image.height;
  D3DX_SURFACEFORMAT f = format && *format != D3DX_SF_UNKNOWN ? *format : SurfaceFormatOf(TextureFormatFor(image.format));
  hr = D3DXCreateTexture(device, flags, &w, &h, &f, palette, texture, mipLevels);
  if (FAILED(hr)) return hr;
  auto source = SurfaceOfImage(image);
  hr = source ? D3DXLoadSurfaceFromSurface(PixelsOf(*texture), nullptr, nullptr, source.Get(), nullptr, nullptr,
                                           LoaderFilter(filter), 0)
              : DDERR_INVALIDPIXELFORMAT;
  // The texture already exists at this point, so it is released and the pointer cleared; the
  // caller does not get one without its picture.
  if (FAILED(hr)) {
    (*texture)->Release();
    *texture = nullptr;
    return hr;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (format) *format = f;
  return DD_OK;
}

HRESULT D3DXLoadTextureFromSurface(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel,
                                   IDirectDrawSurface7* source, RECT* srcRect, RECT* dstRect,
                                   D3DX_FILTERTYPE filter) {
  // D3DXCreateTexture makes a single level, so level 0 is the only one that can be loaded.
  if (!device || !texture || !source || mipLevel != 0) return DDERR_INVALIDPARAMS;
  return D3DXLoadSurfaceFromSurface(PixelsOf(texture), nullptr, dstRect, PixelsOf(source), nullptr, srcRect,
                                    LoaderFilter(filter), 0);
}

HRESULT D3DXLoadTextureFromFile(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel, char* path,
                                RECT* srcRect, RECT* dstRect, D3DX_FILTERTYPE filter) {
  if (!device || !texture || mipLevel != 0) return DDERR_INVALIDPARAMS;
  DecodedImage image;
  HRESULT hr = DecodeFile(path, &image);
  if (FAILED(hr)) return hr;
  auto source = SurfaceOfImage(image);
  if (!source) return DDERR_INVALIDPIXELFORMAT;
  return D3DXLoadSurfaceFromSurface(PixelsOf(texture), nullptr, dstRect, source.Get(), nullptr, srcRect,
                                    LoaderFilter(filter), 0);
}

HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel,
                                  void* memory, IDirectDrawPalette* palette, D3DX_SURFACEFORMAT format, DWORD pitch,
                                  RECT* dstRect, D3DX_FILTERTYPE filter) {
  if (!device || !texture || !memory || palette || mipLevel != 0) return DDERR_INVALIDPARAMS;
  RefSurface* target = PixelsOf(texture);
  RefSurface::Params p;
  // The temporary surface gets exactly the destination's size, so the final call converts but does
  // not stretch. A rectangle with its edges swapped counts as size 0.
  p.width = dstRect ? UINT(std::max(0, dstRect->right - dstRect->left)) : target->Width();
  p.height = dstRect ? UINT(std::max(0, dstRect->bottom - dstRect->top)) : target->Height();
  p.format = FormatOfSurfaceFormat(format);
  auto source = RefSurface::Create(p, nullptr);
  if (!source) return DDERR_INVALIDPARAMS;
  const UINT rowBytes = p.width * BytesPerPixel(p.format);
  const UINT stride = pitch ? pitch : rowBytes;
  // A pitch below the row size would make rows overlap. Three D3DX_SF_R5G6B5 pixels take 6 bytes:
  // pitch 0 becomes 6, pitch 8 reads rows at 0, 8 and 16, pitch 4 is refused.
  if (stride < rowBytes) return DDERR_INVALIDPARAMS;
  for (UINT row = 0; row < p.height; ++row)
    std::memcpy(source->Bits() + size_t(row) * source->Pitch(), static_cast<uint8_t*>(memory) + size_t(row) * stride,
                rowBytes);
  source->MarkCpuWritten();
  return D3DXLoadSurfaceFromSurface(target, nullptr, dstRect, source.Get(), nullptr, nullptr, LoaderFilter(filter),
                                    0);
}

HRESULT D3DXPrepareDeviceForSprite(IDirect3DDevice7* device, BOOL zEnable) {
  if (!device) return DDERR_INVALIDPARAMS;
  SetSpriteStates(device, zEnable);
  // SetSpriteStates does not touch lighting, so it is switched off separately.
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  return DD_OK;
}

HRESULT D3DXDrawSpriteSimple(IDirectDrawSurface7* texture, IDirect3DDevice7* device, const D3DXVECTOR3* destination,
                             float alpha, float scale, float angle, const D3DXVECTOR2* offset, const RECT* srcRect) {
  if (!texture || !device || !destination) return DDERR_INVALIDPARAMS;
  RefSurface* pixels = PixelsOf(texture);
  const float tw = float(pixels->Width()), th = float(pixels->Height());
  const RECT r = srcRect ? *srcRect : RECT{0, 0, int32_t(pixels->Width()), int32_t(pixels->Height())};
  const float w = float(r.right - r.left) * scale, h = float(r.bottom - r.top) * scale;
  const float u0 = float(r.left) / tw, u1 = float(r.right) / tw, v0 = float(r.top) / th, v1 = float(r.bottom) / th;
  const float cx = offset ? offset->x : 0.0f, cy = offset ? offset->y : 0.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  // Corners are in strip order, top left, top right, bottom left, bottom right, relative to the
  // sprite's centre. A rectangle 64 pixels wide at scale 2 spans -64 to 64, while its texture
  // coordinates still come from the unscaled rectangle.
  const float corners[4][4] = {{-w * 0.5f, -h * 0.5f, u0, v0}, {w * 0.5f, -h * 0.5f, u1, v0},
                               {-w * 0.5f, h * 0.5f, u0, v1}, {w * 0.5f, h * 0.5f, u1, v1}};
  // Opacity 0.5 gives 127.5 + 0.5, so 128. Clamping first keeps the value within the one byte it
  // is shifted into below.
  const DWORD opacity = DWORD(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
  SpriteVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    // Moves the pivot to the origin, turns, and moves back. With offset (10, 0) and a quarter turn
    // the sprite's centre goes from (0, 0) to (-10, 0), then (0, -10), then (10, -10). The offset
    // is not scaled.
    float x = corners[i][0] - cx, y = corners[i][1] - cy;
    if (angle != 0.0f) {
      const float rx = x * c - y * s, ry = x * s + y * c;
      x = rx, y = ry;
    }
    // Half a pixel up and left maps texels onto pixels one to one.
    quad[i] = {destination->x + x + cx - 0.5f, destination->y + y + cy - 0.5f, destination->z, 1.0f,
               opacity << 24 | 0xFFFFFFu, corners[i][2], corners[i][3]};
  }
  HRESULT hr = device->SetTexture(0, texture);
  if (FAILED(hr)) return hr;
  return device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kSpriteFvf, quad, 4, 0);
}

}  // namespace gfx

/*
 * Creates textures from image files, on disk or in memory, with all their mip levels filled. The
 * file variant reads the bytes and passes them to the in-memory one, which decodes the image, fits
 * the requested size to the device and creates the texture. Each level then gets a source surface
 * from LevelSurface and goes one of three ways: a direct block copy, compression through squish,
 * or plain format conversion. The result reaches the caller only when every level has succeeded.
 */
#include "gfx/d3dx/d3dx_texture.h"

#include <algorithm>
#include <cstring>
#include <squish.h>

#include "gfx/core/pixel_format.h"
#include "platform/files.h"

namespace gfx {

namespace {

// Gives 1 for 0, 8 for 5 and 64 for 64. The second test stops at the top bit, since one more shift
// would make p zero and the loop endless.
UINT NextPowerOfTwo(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// A surface holding a copy of one decoded level (released by the caller).
HRESULT LevelSurface(IDirect3DDevice8* device, const DecodedImage& image, UINT level, IDirect3DSurface8** out) {
  // Each level halves the size but never goes below 1: level 7 of a 256 x 64 image is 2 x 1. level
  // must be below image.levels.size().
  const UINT w = std::max(1u, image.width >> level), h = std::max(1u, image.height >> level);
  HRESULT hr = device->CreateImageSurface(w, h, image.format, out);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked;
  hr = (*out)->LockRect(&locked, nullptr, 0);
  // *out already holds the surface on this path, so the caller has to release it after a failure
  // too; the ComPtr passed in does that.
  if (FAILED(hr)) return hr;
  const SurfaceLayout layout = LayoutOf(image.format, w, h);
  const std::vector<uint8_t>& bytes = image.levels[level];
  // Copied row by row because the surface's pitch may differ from that of the decoded data.
  for (UINT row = 0; row < layout.rows; ++row)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                bytes.data() + static_cast<size_t>(row) * layout.pitch, layout.pitch);
  return (*out)->UnlockRect();
}

// DXT2 and DXT3 share one block layout and differ only in premultiplied colour, as do DXT4 and
// DXT5, which take the default. Other formats land there too, so the caller must have checked for
// a block format.
int SquishFlags(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1:
      return squish::kDxt1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
      return squish::kDxt3;
    default:
      return squish::kDxt5;
  }
}

// Fills a block-compressed level: the source is converted to A8R8G8B8 at
// the level's size and then compressed.
HRESULT LoadCompressedLevel(IDirect3DDevice8* device, IDirect3DSurface8* level, IDirect3DSurface8* source,
                            DWORD filter, DWORD colorKey) {
  D3DSURFACE_DESC desc;
  level->GetDesc(&desc);
  ComPtr<IDirect3DSurface8> argb;
  HRESULT hr = device->CreateImageSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, argb.Put());
  if (FAILED(hr)) return hr;
  // Scaling and colour key are both dealt with here, so the compression below sees finished
  // pixels.
  hr = D3DXLoadSurfaceFromSurface(argb.Get(), nullptr, nullptr, source, nullptr, nullptr, filter, colorKey);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT in, out;
  if (FAILED(hr = argb->LockRect(&in, nullptr, D3DLOCK_READONLY))) return hr;
  std::vector<uint8_t> rgba(static_cast<size_t>(desc.Width) * desc.Height * 4);
  for (UINT y = 0; y < desc.Height; ++y)
    for (UINT x = 0; x < desc.Width; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(in.pBits) + static_cast<size_t>(y) * in.Pitch + x * 4;
      uint8_t* q = rgba.data() + (static_cast<size_t>(y) * desc.Width + x) * 4;
      // A8R8G8B8 lies in memory as blue, green, red, alpha, while squish expects red first.
      q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
  argb->UnlockRect();
  if (FAILED(hr = level->LockRect(&out, nullptr, 0))) return hr;
  const SurfaceLayout layout = LayoutOf(desc.Format, desc.Width, desc.Height);
  // squish writes its blocks without gaps between rows, so they go through a buffer of their own
  // and are then copied at the surface's pitch.
  std::vector<uint8_t> blocks(layout.size);
  squish::CompressImage(rgba.data(), static_cast<int>(desc.Width), static_cast<int>(desc.Height), blocks.data(),
                        SquishFlags(desc.Format));
  for (UINT row = 0; row < layout.rows; ++row)
    std::memcpy(static_cast<uint8_t*>(out.pBits) + static_cast<size_t>(row) * out.Pitch,
                blocks.data() + static_cast<size_t>(row) * layout.pitch, layout.pitch);
  return level->UnlockRect();
}

}  // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, DWORD colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device || !data || palette) return D3DERR_INVALIDCALL;
  DecodedImage image;
  if (!DecodeImage(static_cast<const uint8_t*>(data), size, &image)) return D3DXERR_INVALIDDATA;
  // Describes the image as stored, before any fitting to the device, and is filled even if a later
  // step fails.
  if (srcInfo)
    *srcInfo = {image.width, image.height, 1, static_cast<UINT>(image.levels.size()), image.format,
                D3DRTYPE_TEXTURE, image.fileFormat};

  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  if (width == 0 || width == D3DX_DEFAULT) width = image.width;
  if (height == 0 || height == D3DX_DEFAULT) height = image.height;
  // The order matters: powers of two, then square, then the maximum. With both flags, 300 x 200
  // becomes 512 x 256, then 512 x 512, and a limit of 256 makes it 256 x 256. A maximum of 0 sets
  // no limit.
  if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
    width = NextPowerOfTwo(width);
    height = NextPowerOfTwo(height);
  }
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) width = height = std::max(width, height);
  if (caps.MaxTextureWidth) width = std::min<UINT>(width, caps.MaxTextureWidth);
  if (caps.MaxTextureHeight) height = std::min<UINT>(height, caps.MaxTextureHeight);
  if (format == D3DFMT_UNKNOWN) format = image.format;
  if (mipLevels == D3DX_DEFAULT) mipLevels = 0;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_BOX;
  if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;

  ComPtr<IDirect3DTexture8> texture;
  if (FAILED(hr = device->CreateTexture(width, height, mipLevels, usage, format, pool, texture.Put()))) return hr;
  ComPtr<IDirect3DSurface8> top;
  if (FAILED(hr = LevelSurface(device, image, 0, top.Put()))) return hr;
  for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
    ComPtr<IDirect3DSurface8> target;
    if (FAILED(hr = texture->GetSurfaceLevel(level, target.Put()))) return hr;
    // Level 0 comes from the image by the filter; each further level from a
    // stored level of its own size when the file has one, else from the image
    // by the mip filter.
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    ComPtr<IDirect3DSurface8> source = top;
    DWORD levelFilter = level == 0 ? filter : mipFilter;
    // Sizes are compared because the texture may have been resized. If a 256 x 256 image fills a
    // 128 x 128 texture, level 1 is 64 x 64 but the stored level 1 is 128 x 128, so the pixels
    // come from the top image instead. On a match no scaling is needed, hence D3DX_FILTER_NONE.
    if (level > 0 && level < image.levels.size() && std::max(1u, image.width >> level) == desc.Width &&
        std::max(1u, image.height >> level) == desc.Height) {
      source.Reset();
      if (FAILED(hr = LevelSurface(device, image, level, source.Put()))) return hr;
      levelFilter = D3DX_FILTER_NONE;
    }
    // Blocks of the same format and size are copied as they are, which avoids the loss of
    // compressing them again. A colour key rules this out because it needs decoded pixels. The
    // last condition makes sure that, below level 0, the source is the stored level and not the
    // larger top image.
    const bool sameBlocks = desc.Format == image.format && BytesPerBlock(desc.Format) != 0 &&
                            desc.Width == std::max(1u, image.width >> level) &&
                            desc.Height == std::max(1u, image.height >> level) && colorKey == 0 &&
                            (level == 0 || source.Get() != top.Get());
    if (sameBlocks) {
      hr = device->CopyRects(source.Get(), nullptr, 0, target.Get(), nullptr);
    } else if (BytesPerBlock(desc.Format) != 0) {
      hr = LoadCompressedLevel(device, target.Get(), source.Get(), levelFilter, colorKey);
    } else {
      hr = D3DXLoadSurfaceFromSurface(target.Get(), nullptr, nullptr, source.Get(), nullptr, nullptr, levelFilter,
                                      colorKey);
    }
    if (FAILED(hr)) return hr;
  }
  *out = texture.Detach();
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, DWORD colorKey, D3DXIMAGE_INFO* srcInfo,
                                     PALETTEENTRY* palette, IDirect3DTexture8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!path) return D3DERR_INVALIDCALL;
  // If no match is found the path is tried as given, so a missing file is reported by the read
  // below.
  const std::filesystem::path file = platform::ResolveCaseInsensitive(path).value_or(path);
  auto bytes = platform::ReadBinaryFile(file);
  if (!bytes) return D3DERR_NOTFOUND;
  // The in-memory function takes the size as a 32-bit UINT, so a larger file would be cut short by
  // the cast.
  if (bytes->size() > 0xFFFFFFFFu) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes->data(), static_cast<UINT>(bytes->size()), width, height,
                                             mipLevels, usage, format, pool, filter, mipFilter, colorKey, srcInfo,
                                             palette, out);
}

}  // namespace gfx

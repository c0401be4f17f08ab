/*
 * Copies pixels between surfaces of different formats and sizes by way of 0xAARRGGBB values, and
 * creates textures with sizes fitted to the device. D3DXLoadSurfaceFromSurface decodes the whole
 * source through one LockedPixels, then computes each destination pixel from that copy and writes
 * it through a second one. The filter decides whether a pixel is copied in place, taken from the
 * nearest source pixel or averaged over several.
 */
#include "gfx/d3dx/d3dx_surface.h"

#include <algorithm>
#include <vector>

#include "gfx/core/pixel_format.h"

namespace gfx {

namespace {

// A locked surface read or written as 0xAARRGGBB pixels.
class LockedPixels {
 public:
  // Holds the lock for the object's lifetime and keeps no reference to the surface. ok() must be
  // checked before Decode or Write, which use the locked bits directly.
  LockedPixels(IDirect3DSurface8* s, DWORD flags) : surface_(s) {
    surface_->GetDesc(&desc_);
    ok_ = SUCCEEDED(surface_->LockRect(&locked_, nullptr, flags));
  }
  ~LockedPixels() {
    if (ok_) surface_->UnlockRect();
  }
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;

  bool ok() const { return ok_; }
  const D3DSURFACE_DESC& desc() const { return desc_; }

  // The whole surface decoded, row by row.
  std::vector<uint32_t> Decode() const {
    std::vector<uint32_t> out(static_cast<size_t>(desc_.Width) * desc_.Height);
    const auto* bits = static_cast<const uint8_t*>(locked_.pBits);
    // Block formats store 4 x 4 pixels together, and Pitch spans a row of blocks. The counts round
    // up, so a height of 6 takes 2 block rows; pixels of edge blocks that lie outside the surface
    // are dropped.
    if (UINT blockBytes = BytesPerBlock(desc_.Format)) {
      uint32_t block[16];
      for (UINT by = 0; by < (desc_.Height + 3) / 4; ++by)
        for (UINT bx = 0; bx < (desc_.Width + 3) / 4; ++bx) {
          DecodeDxtBlock(desc_.Format, bits + static_cast<size_t>(by) * locked_.Pitch + bx * blockBytes, block);
          for (UINT i = 0; i < 16; ++i) {
            UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
            if (x < desc_.Width && y < desc_.Height) out[static_cast<size_t>(y) * desc_.Width + x] = block[i];
          }
        }
      return out;
    }
    UINT bpp = BytesPerPixel(desc_.Format);
    for (UINT y = 0; y < desc_.Height; ++y)
      for (UINT x = 0; x < desc_.Width; ++x)
        out[static_cast<size_t>(y) * desc_.Width + x] =
            ReadColor(desc_.Format, bits + static_cast<size_t>(y) * locked_.Pitch + static_cast<size_t>(x) * bpp);
    return out;
  }

  // Addresses single pixels, so the format must not be block-compressed;
  // D3DXLoadSurfaceFromSurface checks this for its destination.
  void Write(UINT x, UINT y, uint32_t argb) {
    auto* bits = static_cast<uint8_t*>(locked_.pBits);
    WriteColor(desc_.Format, bits + static_cast<size_t>(y) * locked_.Pitch +
                                 static_cast<size_t>(x) * BytesPerPixel(desc_.Format),
               argb);
  }

 private:
  IDirect3DSurface8* surface_;
  D3DSURFACE_DESC desc_{};
  D3DLOCKED_RECT locked_{};
  bool ok_ = false;
};

bool Readable(D3DFORMAT f) { return IsConvertibleColorFormat(f) || BytesPerBlock(f) != 0; }

}  // namespace

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface8* dst, const PALETTEENTRY* dstPalette, const RECT* dstRect,
                                   IDirect3DSurface8* src, const PALETTEENTRY* srcPalette, const RECT* srcRect,
                                   DWORD filter, DWORD colorKey) {
  if (!dst || !src || dstPalette || srcPalette) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC sd, dd;
  src->GetDesc(&sd);
  dst->GetDesc(&dd);
  if (!Readable(sd.Format) || !IsConvertibleColorFormat(dd.Format)) return D3DERR_INVALIDCALL;
  RECT s = srcRect ? *srcRect : RECT{0, 0, static_cast<int32_t>(sd.Width), static_cast<int32_t>(sd.Height)};
  RECT d = dstRect ? *dstRect : RECT{0, 0, static_cast<int32_t>(dd.Width), static_cast<int32_t>(dd.Height)};
  auto inside = [](const RECT& r, const D3DSURFACE_DESC& desc) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<UINT>(r.right) <= desc.Width && static_cast<UINT>(r.bottom) <= desc.Height;
  };
  // Empty rectangles are refused as well, so dw and dh are at least 1 and can serve as divisors
  // below.
  if (!inside(s, sd) || !inside(d, dd)) return D3DERR_INVALIDCALL;

  std::vector<uint32_t> source;
  {
    // The source's lock ends with this scope, before the destination is locked. Since the pixels
    // are now a copy, both may be the same surface, even with overlapping rectangles.
    LockedPixels in(src, D3DLOCK_READONLY);
    if (!in.ok()) return D3DERR_INVALIDCALL;
    source = in.Decode();
  }
  LockedPixels out(dst, 0);
  if (!out.ok()) return D3DERR_INVALIDCALL;

  int32_t sw = s.right - s.left, sh = s.bottom - s.top;
  int32_t dw = d.right - d.left, dh = d.bottom - d.top;
  // Drops the mirror flags. D3DX_DEFAULT leaves 0xFF here, which counts as an averaging filter.
  const DWORD kind = filter & 0xFF;
  bool scale = kind != D3DX_FILTER_NONE;
  // Every filter but none and point averages the source pixels that a
  // destination pixel covers when it shrinks the image.
  bool average = scale && kind != D3DX_FILTER_POINT;
  // Without scaling only the common size is copied, from the top-left corners; the rest of the
  // destination rectangle keeps its pixels.
  int32_t w = scale ? dw : std::min(sw, dw), h = scale ? dh : std::min(sh, dh);
  auto sourceAt = [&](int32_t x, int32_t y) {
    // The comparison covers all 32 bits, alpha included. It happens before averaging, so a keyed
    // pixel enters the mean as four zeros.
    uint32_t c = source[static_cast<size_t>(s.top + y) * sd.Width + static_cast<size_t>(s.left + x)];
    return colorKey != 0 && c == colorKey ? 0u : c;
  };
  // The source span [first, last) that destination pixel i of n covers.
  auto span = [](int32_t i, int32_t n, int32_t sourceN, int32_t* first, int32_t* last) {
    *first = static_cast<int32_t>(static_cast<int64_t>(i) * sourceN / n);
    *last = std::max(*first + 1, static_cast<int32_t>(static_cast<int64_t>(i + 1) * sourceN / n));
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c;
      if (average && (sw > dw || sh > dh)) {
        int32_t x0, x1, y0, y1;
        // The spans meet without gap or overlap: shrinking 5 pixels to 2 gives [0, 2) and [2, 5).
        span(x, dw, sw, &x0, &x1);
        span(y, dh, sh, &y0, &y1);
        // When only one axis shrinks, the other takes the single source pixel under the
        // destination pixel's centre. Growing 2 pixels to 4, x = 1 gives 3 * 2 / 8 = 0 and x = 2
        // gives 5 * 2 / 8 = 1.
        if (sw <= dw) x1 = (x0 = static_cast<int32_t>((static_cast<int64_t>(x) * 2 + 1) * sw / (2 * dw))) + 1;
        if (sh <= dh) y1 = (y0 = static_cast<int32_t>((static_cast<int64_t>(y) * 2 + 1) * sh / (2 * dh))) + 1;
        uint64_t sum[4] = {0, 0, 0, 0};
        for (int32_t yy = y0; yy < y1; ++yy)
          for (int32_t xx = x0; xx < x1; ++xx) {
            uint32_t p = sourceAt(xx, yy);
            for (int k = 0; k < 4; ++k) sum[k] += p >> (8 * k) & 0xFF;
          }
        const uint64_t n = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
        c = 0;
        // Adding n / 2 rounds to nearest: 255 and 0 average to 256 / 2 = 128. No channel exceeds
        // 255, so none spills into the next.
        for (int k = 0; k < 4; ++k) c |= static_cast<uint32_t>((sum[k] + n / 2) / n) << (8 * k);
      } else {
        int32_t sx = scale ? static_cast<int32_t>((static_cast<int64_t>(x) * 2 + 1) * sw / (2 * dw)) : x;
        int32_t sy = scale ? static_cast<int32_t>((static_cast<int64_t>(y) * 2 + 1) * sh / (2 * dh)) : y;
        c = sourceAt(sx, sy);
      }
      out.Write(static_cast<UINT>(d.left + x), static_cast<UINT>(d.top + y), c);
    }
  return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  D3DCAPS8 caps;
  HRESULT hr = device->GetDeviceCaps(&caps);
  if (FAILED(hr)) return hr;
  // The default is replaced before the limit is applied; otherwise 0xFFFFFFFF would be cut to the
  // device's maximum instead of becoming 256.
  if (width == 0 || width == D3DX_DEFAULT) width = 256;
  if (height == 0 || height == D3DX_DEFAULT) height = 256;
  width = std::min<UINT>(width, caps.MaxTextureWidth);
  height = std::min<UINT>(height, caps.MaxTextureHeight);
  if (levels == D3DX_DEFAULT) levels = 0;
  return device->CreateTexture(width, height, levels, usage, format, pool, out);
}

}  // namespace gfx

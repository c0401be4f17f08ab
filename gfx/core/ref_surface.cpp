/*
 * Keeps a surface's pixels in one byte vector and hands out pointers into it. Create checks the
 * request and settles the pitch before the constructor allocates, so a constructed surface has a
 * non-zero size that fits 32 bits. Reads through LockRect, Bits and PixelAt pass SyncToMemory
 * first, which fetches pixels a device has drawn. Unlocking after a writing lock raises the
 * version counter.
 */
#include "gfx/core/ref_surface.h"

namespace gfx {

// Right and bottom are exclusive, so {0, 0, 4, 4} fits a 4 x 4 surface and an empty rectangle
// fails. The sign and order tests come first, so the casts to UINT never see a negative value.
bool RectInside(const RECT* rect, UINT width, UINT height) {
  if (!rect) return true;
  return rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
         static_cast<UINT>(rect->right) <= width && static_cast<UINT>(rect->bottom) <= height;
}

ComPtr<RefSurface> RefSurface::Create(const Params& params, std::shared_ptr<ResourceTracker> tracker) {
  if (params.width == 0 || params.height == 0 || !IsKnownFormat(params.format)) return nullptr;
  SurfaceLayout layout = LayoutOf(params.format, params.width, params.height);
  if (layout.size == 0) return nullptr;
  if (params.pitchAlignment > 1 && BytesPerBlock(params.format) == 0) {
    // Rounds up in 64 bits: a tight pitch of 12 with alignment 16 gives 27 / 16 * 16 = 16.
    uint64_t pitch = (uint64_t{layout.pitch} + params.pitchAlignment - 1) / params.pitchAlignment *
                     params.pitchAlignment;
    // The constructor multiplies pitch by rows in 32 bits for the tracker, so a larger product
    // must stop here.
    if (pitch * layout.rows > UINT32_MAX) return nullptr;
    layout.pitch = static_cast<UINT>(pitch);
  }
  return ComPtr<RefSurface>::Adopt(new RefSurface(params, layout, std::move(tracker)));
}

RefSurface::RefSurface(const Params& p, const SurfaceLayout& layout, std::shared_ptr<ResourceTracker> tracker)
    : layout_(layout),
      lockable_(p.lockable),
      bits_(static_cast<size_t>(layout.pitch) * layout.rows),
      tracked_(std::move(tracker), p.pool, layout.pitch * layout.rows, p.implicit) {
  desc_.Format = p.format;
  desc_.Type = D3DRTYPE_SURFACE;
  desc_.Usage = p.usage;
  desc_.Pool = p.pool;
  desc_.Size = layout.size;
  desc_.MultiSampleType = p.multiSample;
  desc_.Width = p.width;
  desc_.Height = p.height;
}

HRESULT RefSurface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

void RefSurface::SyncToMemory() const {
  if (deviceNewer_.expired()) return;
  auto sync = deviceNewer_.lock();
  // The mark is cleared before Fetch, so that a fetch which reads Bits() does not come back here.
  deviceNewer_.reset();
  if (sync) sync->Fetch(const_cast<RefSurface&>(*this));
}

HRESULT RefSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || locked_ || !lockable_ || !RectInside(rect, desc_.Width, desc_.Height))
    return D3DERR_INVALIDCALL;
  // Even a writing lock fetches first, because the caller may change only some of the pixels.
  SyncToMemory();
  lockedForWrite_ = (flags & D3DLOCK_READONLY) == 0;
  size_t offset = 0;
  if (rect) {
    if (UINT block = BytesPerBlock(desc_.Format)) {
      // Compressed surfaces lock whole 4 x 4 blocks.
      if (rect->left % 4 || rect->top % 4) return D3DERR_INVALIDCALL;
      // With 8-byte blocks, left 8 and top 4 give one pitch plus 16 bytes.
      offset = static_cast<size_t>(rect->top / 4) * layout_.pitch + static_cast<size_t>(rect->left / 4) * block;
    } else {
      offset = static_cast<size_t>(rect->top) * layout_.pitch +
               static_cast<size_t>(rect->left) * BytesPerPixel(desc_.Format);
    }
  }
  locked->Pitch = static_cast<int32_t>(layout_.pitch);
  locked->pBits = bits_.data() + offset;
  locked_ = true;
  return D3D_OK;
}

HRESULT RefSurface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (lockedForWrite_) ++version_;
  return D3D_OK;
}

uint32_t RefSurface::PixelAt(UINT x, UINT y) const {
  if (x >= desc_.Width || y >= desc_.Height || BytesPerPixel(desc_.Format) == 0) return 0;
  return ReadColor(desc_.Format, Bits() + static_cast<size_t>(y) * layout_.pitch +
                                     static_cast<size_t>(x) * BytesPerPixel(desc_.Format));
}

}  // namespace gfx

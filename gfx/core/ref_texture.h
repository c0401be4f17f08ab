// The reference device's texture: a chain of surfaces, one per level.
#pragma once
#include <memory>
#include <vector>

#include "gfx/core/ref_surface.h"

namespace gfx {

class RefTexture : public RefCountedImpl<IDirect3DTexture8> {
 public:
  // levels 0 means the full chain down to 1 x 1. Null when the request cannot
  // be met (zero size, unknown format, more levels than the chain has).
  static ComPtr<RefTexture> Create(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, std::shared_ptr<ResourceTracker> tracker,
                                   UINT pitchAlignment = 0);
  // Number of levels of a full chain for this size.
  static UINT FullChainLength(UINT width, UINT height);

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  RefSurface* Level(UINT level) { return level < levels_.size() ? levels_[level].Get() : nullptr; }
  // The device's objects for the whole texture, shared with its levels.
  const std::shared_ptr<DeviceSlot>& Slot() const { return slot_; }

 private:
  RefTexture() = default;
  std::vector<ComPtr<RefSurface>> levels_;
  std::shared_ptr<DeviceSlot> slot_ = std::make_shared<DeviceSlot>();
};

}  // namespace gfx

// The reference device's surface: a pixel array in memory with its pitch.
#pragma once
#include <memory>
#include <vector>

#include "gfx/d3d8/d3d8_resources.h"
#include "gfx/core/pixel_format.h"
#include "gfx/core/ref_resource_tracker.h"

namespace gfx {

class RefSurface;

// Brings a surface's pixels back from a device that drew them (read-back).
class SurfaceSync {
 public:
  virtual ~SurfaceSync() = default;
  virtual void Fetch(RefSurface& surface) = 0;
};

class RefSurface : public RefCountedImpl<IDirect3DSurface8> {
 public:
  struct Params {
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_SYSTEMMEM;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    bool lockable = true;
    bool implicit = false;  // the device's own buffers: not counted against a reset
    // Rows of uncompressed formats padded to a multiple of this many bytes
    // (0: tight). The description's size stays that of the tight rows.
    UINT pitchAlignment = 0;
  };
  // Null for a zero size, a format of no known size or more bytes than a
  // 32-bit size holds.
  static ComPtr<RefSurface> Create(const Params& params, std::shared_ptr<ResourceTracker> tracker);

  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  // Direct access for the device and for tests.
  UINT Width() const { return desc_.Width; }
  UINT Height() const { return desc_.Height; }
  D3DFORMAT Format() const { return desc_.Format; }
  UINT Pitch() const { return layout_.pitch; }
  // The pixels in memory, first brought back from the device when it drew them.
  uint8_t* Bits() {
    SyncToMemory();
    return bits_.data();
  }
  const uint8_t* Bits() const {
    SyncToMemory();
    return bits_.data();
  }
  bool IsLocked() const { return locked_; }
  // Reads one pixel as 0xAARRGGBB (colour formats only).
  uint32_t PixelAt(UINT x, UINT y) const;

  // A hardware device that drew into the surface marks it: the next CPU read
  // fetches the pixels through the sync first (a sync gone by then is skipped).
  void MarkDeviceNewer(std::weak_ptr<SurfaceSync> sync) { deviceNewer_ = std::move(sync); }
  bool IsDeviceNewer() const { return !deviceNewer_.expired(); }
  // The bytes, for a sync storing fetched pixels: neither fetches nor counts as a write.
  uint8_t* StorageForSync() { return bits_.data(); }
  // Counts every change of the pixels by the CPU (an unlock after a writing
  // lock, a copy into the surface), so that a device knows to upload again.
  uint64_t ContentVersion() const { return version_; }
  void MarkCpuWritten() { ++version_; }
  // The device's objects for this surface, and for the texture it is a level of.
  DeviceSlot& Slot() { return slot_; }
  const std::shared_ptr<DeviceSlot>& ContainerSlot() const { return container_; }
  UINT ContainerLevel() const { return containerLevel_; }
  void SetContainer(std::shared_ptr<DeviceSlot> container, UINT level) {
    container_ = std::move(container);
    containerLevel_ = level;
  }

 private:
  RefSurface(const Params& params, const SurfaceLayout& layout, std::shared_ptr<ResourceTracker> tracker);
  void SyncToMemory() const;

  D3DSURFACE_DESC desc_{};
  SurfaceLayout layout_;
  bool lockable_;
  bool locked_ = false;
  bool lockedForWrite_ = false;
  std::vector<uint8_t> bits_;
  uint64_t version_ = 1;
  mutable std::weak_ptr<SurfaceSync> deviceNewer_;
  DeviceSlot slot_;
  std::shared_ptr<DeviceSlot> container_;
  UINT containerLevel_ = 0;
  TrackedResource tracked_;
};

// True when rect lies inside a width x height surface (null means the whole).
bool RectInside(const RECT* rect, UINT width, UINT height);

}  // namespace gfx

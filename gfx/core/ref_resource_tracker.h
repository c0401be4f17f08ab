// What the reference device knows of the resources it made: how many live in
// the default pool (a reset needs them gone) and how much video memory the
// default and managed pools take. Shared between the device and its
// resources, so either may go first.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "gfx/types/d3d8_types.h"

namespace gfx {

struct ResourceTracker {
  std::atomic<int32_t> defaultPoolResources{0};
  std::atomic<uint64_t> videoBytes{0};
};

// Entered in the tracker for as long as the owning resource lives.
class TrackedResource {
 public:
  TrackedResource(std::shared_ptr<ResourceTracker> tracker, D3DPOOL pool, uint64_t bytes, bool implicit)
      : tracker_(std::move(tracker)), pool_(pool), bytes_(bytes), implicit_(implicit) {
    if (!tracker_) return;
    if (pool_ == D3DPOOL_DEFAULT && !implicit_) ++tracker_->defaultPoolResources;
    if (pool_ != D3DPOOL_SYSTEMMEM) tracker_->videoBytes += bytes_;
  }
  ~TrackedResource() {
    if (!tracker_) return;
    if (pool_ == D3DPOOL_DEFAULT && !implicit_) --tracker_->defaultPoolResources;
    if (pool_ != D3DPOOL_SYSTEMMEM) tracker_->videoBytes -= bytes_;
  }
  TrackedResource(const TrackedResource&) = delete;
  TrackedResource& operator=(const TrackedResource&) = delete;

 private:
  std::shared_ptr<ResourceTracker> tracker_;
  D3DPOOL pool_;
  uint64_t bytes_;
  bool implicit_;  // the device's own back buffer and depth buffer
};

// Where a hardware device keeps its own objects for a resource (textures,
// buffers); they go with the resource.
struct DeviceSlot {
  std::shared_ptr<void> data;
};

}  // namespace gfx

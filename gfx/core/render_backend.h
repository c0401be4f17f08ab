// The seam between the device's bookkeeping (resources in memory, state,
// validation) and what draws: the software rasteriser when no backend is set,
// a hardware backend otherwise. A backend draws from the memory copies of the
// resources; it marks the surfaces it draws into as newer on the device, and
// brings their pixels back into memory when the CPU reads them.
#pragma once
#include "gfx/core/raster/draw.h"
#include "gfx/core/ref_state.h"
#include "gfx/core/ref_surface.h"

namespace gfx {

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  // One rectangle (already clipped to the viewport) of a Clear.
  virtual void Clear(RefSurface* target, RefSurface* depth, const D3DRECT& rect, DWORD flags, DWORD colour, float z,
                     DWORD stencil) = 0;
  // The device has checked that the layout is valid and that its streams hold
  // every vertex the call reaches. D3DERR_INVALIDCALL when the backend cannot
  // draw with this layout and state.
  virtual HRESULT Draw(const DeviceState& state, const raster::VertexLayout& layout,
                       const raster::StreamViews& streams, RefSurface& target, RefSurface* depth,
                       const raster::DrawCall& call) = 0;
  // The back buffer is shown in the backend's own window (true), or kept for
  // read-back and the device's window presenter (false, headless).
  virtual bool Present(RefSurface& backBuffer) = 0;
  // False once the device's context is gone: the device is lost.
  virtual bool ContextAlive() = 0;
  // Called by Reset when the context was lost: a new context, every device
  // object made again from the memory copies. False when none can be made.
  virtual bool Restore() = 0;
  // What the backend really does, over the reference device's caps.
  virtual void AdjustCaps(D3DCAPS8& caps) = 0;
};

}  // namespace gfx

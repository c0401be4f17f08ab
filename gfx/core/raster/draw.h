// One draw call through the whole pipeline: vertices are read and
// processed, primitives assembled from the list, strip or fan, clipped,
// culled, filled as the fill mode says, and their fragments shaded into the
// render target.
#pragma once
#include "gfx/core/raster/vertex_layout.h"
#include "gfx/core/ref_state.h"
#include "gfx/core/ref_surface.h"

namespace gfx::raster {

struct VertexShaderProgram;

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  // The vertex of position k is firstVertex + indices[k], or firstVertex + k
  // without indices. The caller has checked that there are enough of them.
  const uint32_t* indices = nullptr;
  UINT firstVertex = 0;
  // The created vertex shader's program that processes the vertices in place
  // of fixed-function transform and lighting; null for fixed function.
  const VertexShaderProgram* program = nullptr;
};

// Draws nothing when a vertex lies outside its stream or the target is not
// a colour format the device can write.
void Draw(const DeviceState& state, const VertexLayout& layout, const StreamViews& streams, RefSurface& target,
          RefSurface* depth, const DrawCall& call);

}  // namespace gfx::raster

// The vertex records that flow from vertex processing through clipping to
// the rasterisers: a position and a flat array of attributes that are
// interpolated alike.
#pragma once
#include "gfx/core/raster/vertex_layout.h"

namespace gfx::raster {

// Attribute slots: diffuse and specular colour (r, g, b, a), the fog factor
// (1 no fog, 0 all fog), then the texture coordinate sets (u, v).
inline constexpr int kAttrDiffuse = 0;
inline constexpr int kAttrSpecular = 4;
inline constexpr int kAttrFog = 8;
inline constexpr int kAttrTex = 9;
inline constexpr int kMaxAttributes = kAttrTex + 2 * static_cast<int>(kMaxTexCoordSets);

// After vertex processing: clip-space position (x, y, z, w), or for
// pretransformed vertices the screen position (x, y, z, rhw) as given.
struct PipelineVertex {
  float pos[4] = {0, 0, 0, 1};
  float attr[kMaxAttributes] = {};
};

// After the divide by w and the viewport: pixels, depth 0..1 and 1 / w.
struct ScreenVertex {
  float x = 0, y = 0, z = 0, rhw = 1;
  float attr[kMaxAttributes] = {};
};

}  // namespace gfx::raster

// Clipping in homogeneous clip space: against the near and far planes, and
// against a guard band well outside the viewport so that the rasteriser's
// fixed-point coordinates stay in range (the rasteriser itself scissors to
// the viewport). Attributes are interpolated linearly in clip space, which is
// perspective-correct.
#pragma once
#include <vector>

#include "gfx/core/raster/pipeline_vertex.h"

namespace gfx::raster {

// Half-width of the guard band in units of w (the viewport spans -1 to 1).
inline constexpr float kGuardBand = 64.0f;

// Bit per plane that the vertex lies outside; 0 when inside every plane.
unsigned OutCode(const PipelineVertex& v);

// Clips a convex polygon in place; it ends up empty when nothing is left.
void ClipPolygon(std::vector<PipelineVertex>& polygon, int attributeCount);

// Clips a segment in place; false when nothing of it is left.
bool ClipSegment(PipelineVertex& a, PipelineVertex& b, int attributeCount);

}  // namespace gfx::raster

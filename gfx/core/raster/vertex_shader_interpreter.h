// Runs a vertex shader program on one vertex, in place of fixed-function
// transform and lighting. Its outputs feed clipping and the rasterisers as
// fixed-function results do: oPos is the clip-space position, oD0 and oD1
// the diffuse and specular colours (clamped to 0..1), oT0 .. oT7 the
// texture coordinates (u and v are drawn), oFog.x the vertex fog factor.
// Outputs the program does not write hold what a vertex without them has
// in fixed function: oD0 opaque white, oD1 transparent black, coordinates
// 0, fog factor 1 (no fog). oPts is computed and not drawn.
#pragma once
#include <array>

#include "gfx/core/raster/pipeline_vertex.h"
#include "gfx/core/raster/vertex_shader_program.h"

namespace gfx::raster {

using ShaderConstants = std::array<std::array<float, 4>, kMaxVertexShaderConstants>;

void RunVertexShader(const VertexShaderProgram& program, const ShaderConstants& constants,
                     const ShaderInputs& inputs, PipelineVertex& out);

}  // namespace gfx::raster

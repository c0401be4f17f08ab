// A vertex shader program translated to a GLSL vertex shader that does what
// the reference device's interpreter does, and hands the fixed-function
// fragment program the same varyings the generated fixed-function vertex
// programs do.
#pragma once
#include <string>

#include "gfx/core/raster/vertex_shader_program.h"

namespace gfx::gl {

// flat: the colours are not interpolated (flat shading).
std::string TranslateVertexShader(const raster::VertexShaderProgram& program, bool flat);

}  // namespace gfx::gl

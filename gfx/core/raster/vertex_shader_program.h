// A vertex shader's function as decoded instructions. The token stream
// (versions 1.0 and 1.1) is read once, every token and register index
// checked against the stream and the register files, so that the
// interpreter and the GLSL translator only ever meet what they can run.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gfx/core/raster/vertex_layout.h"
#include "gfx/d3d8/d3d8_caps.h"

namespace gfx::raster {

inline constexpr UINT kShaderTempRegisters = 12;   // r0 .. r11
inline constexpr UINT kShaderTexCoordOutputs = 8;  // oT0 .. oT7
inline constexpr UINT kShaderMaxSources = 3;

struct ShaderOperand {
  DWORD type = D3DSPR_TEMP;  // D3DSPR_*
  UINT index = 0;
  bool relative = false;                       // sources: a constant at index + a0.x
  std::array<uint8_t, 4> swizzle{0, 1, 2, 3};  // sources: the component read for x, y, z and w
  bool negate = false;                         // sources
  DWORD mask = 0xF;                            // destinations: bit 0 x .. bit 3 w
};

struct ShaderInstruction {
  DWORD opcode = D3DSIO_NOP;  // D3DSIO_*
  ShaderOperand dest;
  std::array<ShaderOperand, kShaderMaxSources> sources;
  UINT sourceCount = 0;
};

struct VertexShaderProgram {
  DWORD version = 0;  // the version token
  std::vector<ShaderInstruction> instructions;
  std::vector<DWORD> tokens;  // the function as given, through its end token
};

// Reads the function at tokens, never past its end token nor past
// `available` tokens. Null, with the reason, for a stream the device does
// not run: a version other than vertex shader 1.0 or 1.1, an opcode outside
// their instruction set, a parameter token missing or malformed, a register
// outside its file (or of a kind the instruction cannot read or write), a
// stream without its end token.
std::shared_ptr<const VertexShaderProgram> ReadVertexShader(const DWORD* tokens, size_t available,
                                                            std::string& error);

// The rows the matrix instructions read (m4x4: 4, m3x2: 2); 0 for others.
UINT MatrixRows(DWORD opcode);
// Whether the matrix instruction's rows have four components (m4x*) or three.
bool MatrixRowsHaveFour(DWORD opcode);

}  // namespace gfx::raster

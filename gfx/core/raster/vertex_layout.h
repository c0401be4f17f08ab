// Where each input of a vertex lies in its stream: built from an FVF code or
// from a vertex shader declaration, and read back into one plain record.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "gfx/d3d8/d3d8_caps.h"

namespace gfx::raster {

inline constexpr UINT kMaxTexCoordSets = 8;
inline constexpr UINT kShaderInputRegisters = 16;  // v0 .. v15 of a shader program

// The input registers of one vertex for a shader program.
using ShaderInputs = std::array<std::array<float, 4>, kShaderInputRegisters>;

struct VertexElement {
  DWORD reg = 0;   // D3DVSDE_* input register
  DWORD type = 0;  // D3DVSDT_* data type
  UINT stream = 0;
  UINT offset = 0;  // bytes from the start of the vertex in its stream
};

struct VertexLayout {
  std::vector<VertexElement> elements;
  bool pretransformed = false;  // screen-space positions with 1/w (FVF XYZRHW)
  bool valid = false;           // false for a code or declaration the device cannot read
};

VertexLayout LayoutFromFvf(DWORD fvf);
// Declaration tokens up to and including the end token. Constant-memory and
// tessellator tokens are skipped. Fixed-function processing needs a
// position; a shader program reads whichever registers it declares.
VertexLayout LayoutFromDeclaration(const std::vector<DWORD>& tokens, bool needsPosition = true);

// The constants a declaration loads into constant registers, in order.
struct DeclaredConstant {
  UINT reg = 0;
  std::array<float, 4> value{};
};
// False when a constant token names registers outside the constant file or
// its values run past the tokens.
bool DeclarationConstants(const std::vector<DWORD>& tokens, std::vector<DeclaredConstant>& out);

// One vertex's inputs. What the layout does not hold keeps these defaults:
// w 1, diffuse opaque white, specular transparent black, coordinates 0.
struct VertexInput {
  float position[4] = {0, 0, 0, 1};
  float normal[3] = {0, 0, 0};
  DWORD diffuse = 0xFFFFFFFF;
  DWORD specular = 0;
  float tex[kMaxTexCoordSets][2] = {};
  bool hasNormal = false, hasDiffuse = false, hasSpecular = false;
};

// The bytes of one stream as a draw sees them.
struct StreamView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  UINT stride = 0;
};
using StreamViews = std::array<StreamView, kMaxStreams>;

// True when every element of vertices 0 .. lastVertex lies inside its
// stream's bytes: a draw reaching no further reads nothing outside them.
bool StreamsHoldVertices(const VertexLayout& layout, const StreamViews& streams, UINT lastVertex);

// Each declared element in its register as up to four floats (colours as r,
// g, b, a from 0 to 1, UBYTE4 and SHORT as their integers), the components
// an element lacks 0 (w 1); a register the layout leaves out reads (0, 0, 0, 1).
// False when an element would lie outside its stream's bytes.
bool ReadShaderInputs(const VertexLayout& layout, const StreamViews& streams, UINT vertex, ShaderInputs& out);

// False when an element of the vertex would lie outside its stream's bytes.
bool ReadVertex(const VertexLayout& layout, const StreamViews& streams, UINT vertex, VertexInput& out);

}  // namespace gfx::raster

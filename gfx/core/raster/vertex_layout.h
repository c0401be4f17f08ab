// Where each input of a vertex lies in its stream: built from an FVF code or
// from a vertex shader declaration, and read back into one plain record.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "gfx/d3d8/d3d8_caps.h"

namespace gfx::raster {

inline constexpr UINT kMaxTexCoordSets = 8;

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
// tessellator tokens are skipped.
VertexLayout LayoutFromDeclaration(const std::vector<DWORD>& tokens);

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

// False when an element of the vertex would lie outside its stream's bytes.
bool ReadVertex(const VertexLayout& layout, const StreamViews& streams, UINT vertex, VertexInput& out);

}  // namespace gfx::raster

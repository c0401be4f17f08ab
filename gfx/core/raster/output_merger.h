// The last steps of a fragment: alpha test, stencil and depth tests with
// their writes, alpha blending with every blend factor and operation, and
// the masked write of the colour into the render target's format.
#pragma once
#include "gfx/core/raster/colour.h"
#include "gfx/core/ref_state.h"
#include "gfx/core/ref_surface.h"

namespace gfx::raster {

// The compare functions of depth, alpha and stencil tests.
inline bool Compare(DWORD func, uint32_t value, uint32_t reference) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
  }
}

class OutputMerger {
 public:
  // depth may be null (no depth buffer: the depth and stencil tests pass).
  OutputMerger(const DeviceState& state, RefSurface& colour, RefSurface* depth);

  // True when the fragment would pass the depth test (nothing is written).
  // Lets the pixel pipeline skip shading when the alpha test is off.
  bool DepthPasses(int x, int y, float z) const {
    if (!depthTest_) return true;
    return Compare(depthFunc_, QuantiseDepth(depthInfo_, z - depthBias_), ReadDepth(depthInfo_, DepthPixel(x, y)));
  }
  bool AlphaTestOn() const { return alphaTest_; }
  // Runs the tests and, for a fragment that passes, writes depth and colour.
  void Merge(int x, int y, float z, const Colour& colour);

 private:
  bool StencilTest(int x, int y, bool depthPassed);
  uint8_t* DepthPixel(int x, int y) const {
    return depth_->Bits() + static_cast<size_t>(y) * depth_->Pitch() + static_cast<size_t>(x) * depthInfo_.bytes;
  }

  RefSurface& colour_;
  RefSurface* depth_;
  bool depthTest_, depthWrite_, alphaTest_, blend_, stencil_;
  DWORD depthFunc_, alphaFunc_, alphaRef_;
  float depthBias_;  // from ZBIAS: each step pulls the fragment 1/65536 nearer
  DWORD srcBlend_, destBlend_, blendOp_;
  DWORD writeMask_;
  DWORD stencilFunc_, stencilRef_, stencilMask_, stencilWriteMask_;
  DWORD stencilFail_, stencilZFail_, stencilPass_;
  UINT colourBytes_;
  DepthFormatInfo depthInfo_;
};

}  // namespace gfx::raster

// The last steps of a fragment: alpha test, stencil and depth tests with
// their writes, alpha blending with every blend factor and operation, and
// the masked write of the colour into the render target's format.
#pragma once
#include "gfx/core/raster/colour.h"
#include "gfx/core/ref_state.h"
#include "gfx/core/ref_surface.h"

namespace gfx::raster {

class OutputMerger {
 public:
  // depth may be null (no depth buffer: the depth and stencil tests pass).
  OutputMerger(const DeviceState& state, RefSurface& colour, RefSurface* depth);

  // True when the fragment would pass the depth test (nothing is written).
  // Lets the pixel pipeline skip shading when the alpha test is off.
  bool DepthPasses(int x, int y, float z) const;
  bool AlphaTestOn() const { return alphaTest_; }
  // Runs the tests and, for a fragment that passes, writes depth and colour.
  void Merge(int x, int y, float z, const Colour& colour);

 private:
  bool StencilTest(int x, int y, bool depthPassed);

  RefSurface& colour_;
  RefSurface* depth_;
  bool depthTest_, depthWrite_, alphaTest_, blend_, stencil_;
  DWORD depthFunc_, alphaFunc_, alphaRef_;
  DWORD srcBlend_, destBlend_, blendOp_;
  DWORD writeMask_;
  DWORD stencilFunc_, stencilRef_, stencilMask_, stencilWriteMask_;
  DWORD stencilFail_, stencilZFail_, stencilPass_;
  UINT colourBytes_, depthBytes_;
};

// The compare functions of depth, alpha and stencil tests.
bool Compare(DWORD func, uint32_t value, uint32_t reference);

}  // namespace gfx::raster

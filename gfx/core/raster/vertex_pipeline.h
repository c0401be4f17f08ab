// Fixed-function vertex processing: world, view and projection transforms,
// lighting, vertex fog, and the mapping of clip space to the viewport.
#pragma once
#include <optional>

#include "gfx/core/raster/lighting.h"
#include "gfx/core/raster/pipeline_vertex.h"
#include "gfx/core/ref_state.h"

namespace gfx::raster {

class VertexPipeline {
 public:
  VertexPipeline(const DeviceState& state, const VertexLayout& layout);

  void Process(const VertexInput& in, PipelineVertex& out) const;
  // Pretransformed vertices are already in screen space and are not clipped.
  bool Pretransformed() const { return pretransformed_; }
  // Clip space to screen through the viewport (pretransformed: divide only).
  ScreenVertex ToScreen(const PipelineVertex& v, int attributeCount) const;

 private:
  float FogFactor(float depth) const;

  bool pretransformed_;
  bool lighting_;
  bool vertexFog_;
  bool rangeFog_;
  DWORD fogMode_;
  float fogStart_, fogEnd_, fogDensity_;
  D3DMATRIX world_, view_, projection_;
  D3DMATRIX normalMatrix_;  // inverse transpose of the world matrix (the world matrix when singular)
  D3DVIEWPORT8 viewport_;
  std::optional<Lighting> lights_;
};

// The float a render state holds as its bits.
float StateFloat(const DeviceState& state, D3DRENDERSTATETYPE rs);

}  // namespace gfx::raster

// Shades each fragment: samples the stages' textures, runs the stage
// cascade, adds the specular colour, applies fog (per vertex, or per pixel
// from depth), and hands the result to the output merger.
#pragma once
#include <memory>
#include <optional>

#include "gfx/core/raster/output_merger.h"
#include "gfx/core/raster/rasteriser.h"
#include "gfx/core/raster/stage_combiner.h"
#include "gfx/core/raster/texture_sampler.h"

namespace gfx::raster {

class PixelPipeline final : public FragmentSink {
 public:
  // pretransformed: the draw's vertices came in screen space (table fog then
  // uses depth z; otherwise w when the projection is a perspective one).
  PixelPipeline(const DeviceState& state, RefSurface& colour, RefSurface* depth, bool pretransformed);

  bool Accepts(int x, int y, float z) const override {
    return merger_.AlphaTestOn() || merger_.DepthPasses(x, y, z);
  }
  void Shade(const Fragment& f) override;
  // Texture coordinate sets the stages read.
  int TexCoordSetsUsed() const { return texCoordSets_; }
  // Whether a sampler chooses by level of detail (and needs the derivatives).
  bool NeedsDerivatives() const { return needsDerivatives_; }

 private:
  float TableFog(const Fragment& f) const;
  // Makes the stages' samplers; returns which stages have one.
  const bool* MakeSamplers(const DeviceState& state);

  // Filled by MakeSamplers before the combiner is made from them.
  std::optional<TextureSampler> samplers_[kTextureStageCount];
  bool hasTexture_[kTextureStageCount] = {};
  UINT texCoordIndex_[kTextureStageCount] = {};
  int texCoordSets_ = 0;
  bool needsDerivatives_ = false;
  StageCombiner combiner_;
  OutputMerger merger_;
  bool specular_, fog_, tableFog_, fogFromW_;
  DWORD tableMode_;
  float fogStart_, fogEnd_, fogDensity_;
  Colour fogColour_;
};

}  // namespace gfx::raster

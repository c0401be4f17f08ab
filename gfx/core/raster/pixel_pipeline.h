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

  void Shade(const Fragment& f) override;
  // Texture coordinate sets the stages read (their derivatives are needed).
  int TexCoordSetsUsed() const { return texCoordSets_; }

 private:
  float TableFog(const Fragment& f) const;

  StageCombiner combiner_;
  OutputMerger merger_;
  std::optional<TextureSampler> samplers_[kTextureStageCount];
  UINT texCoordIndex_[kTextureStageCount] = {};
  int texCoordSets_ = 0;
  bool specular_, fog_, tableFog_, fogFromW_;
  DWORD tableMode_;
  float fogStart_, fogEnd_, fogDensity_;
  Colour fogColour_;
};

}  // namespace gfx::raster

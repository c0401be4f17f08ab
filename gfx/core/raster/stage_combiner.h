// The texture stage cascade: each enabled stage combines its arguments
// (diffuse, current, texture, texture factor, specular, temporary, each with
// complement and alpha replicate) by its colour and alpha operation, until
// the first stage whose colour operation is disable.
#pragma once
#include "gfx/core/raster/colour.h"
#include "gfx/core/raster/texture_sampler.h"
#include "gfx/core/ref_state.h"

namespace gfx::raster {

class StageCombiner {
 public:
  explicit StageCombiner(const DeviceState& state);
  // Stages before the first disabled one.
  UINT ActiveStages() const { return active_; }
  // texels[i] is stage i's sample; hasTexture[i] whether the stage has a
  // texture. A stage without one reads the texture argument as opaque white,
  // except that selecting it selects the current colour: so the default
  // stage 0 passes the vertex colour and alpha on when nothing is bound.
  Colour Combine(const Colour& diffuse, const Colour& specular, const Colour* texels, const bool* hasTexture) const;

 private:
  UINT active_ = 0;
  StageStates stages_[kTextureStageCount];
  Colour factor_;
};

}  // namespace gfx::raster

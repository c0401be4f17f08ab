// The texture stage cascade: each enabled stage combines its arguments
// (diffuse, current, texture, texture factor, specular, temporary, each with
// complement and alpha replicate) by its colour and alpha operation, until
// the first stage whose colour operation is disable.
#pragma once
#include "gfx/core/raster/colour.h"
#include "gfx/core/raster/texture_sampler.h"
#include "gfx/core/ref_state.h"

namespace gfx::raster {

// Without a texture, an operation that only selects the texture argument
// selects the current colour instead. which is 1 or 2: the argument asked for.
DWORD UntexturedArgument(DWORD op, DWORD arg1, DWORD arg2, int which);

// One stage's operations and arguments as its states give them, with the
// untextured-stage rule applied to the arguments of a stage without a texture.
struct StageSetup {
  DWORD colourOp = 0, colourArgs[3] = {};  // arguments 0, 1, 2
  DWORD alphaOp = 0, alphaArgs[3] = {};
  bool toTemp = false, textured = false;
};
StageSetup ReadStageSetup(const StageStates& states, bool textured);

class StageCombiner {
 public:
  // hasTexture[i] says whether stage i has a texture. A stage without one
  // reads the texture argument as opaque white, except that selecting it
  // selects the current colour: so the default stage 0 passes the vertex
  // colour and alpha on when nothing is bound.
  StageCombiner(const DeviceState& state, const bool* hasTexture);
  // Stages before the first disabled one.
  UINT ActiveStages() const { return active_; }
  // Stages whose colour operation is not disable, as the state says.
  static UINT EnabledStages(const DeviceState& state);
  // texels[i] is stage i's sample (unused for a stage without a texture).
  Colour Combine(const Colour& diffuse, const Colour& specular, const Colour* texels) const;

 private:
  UINT active_ = 0;
  StageSetup stages_[kTextureStageCount];
  Colour factor_;
};

}  // namespace gfx::raster

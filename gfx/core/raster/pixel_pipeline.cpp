/*
 * Turns interpolated fragments into finished colours for the merger. The constructor reads the
 * device state into samplers, combiner, merger and fog constants, so Shade works from those alone.
 * For each fragment, texels go through the combiner, then specular and fog are applied to the
 * result, and the merger gets it last.
 */
#include "gfx/core/raster/pixel_pipeline.h"

#include <cmath>

#include "gfx/core/raster/vertex_pipeline.h"

namespace gfx::raster {

// Called from the constructor's initialiser list, so it may write only to members declared before
// combiner_: those already hold their defaults, while a later member's initialiser would overwrite
// what was stored here.
const bool* PixelPipeline::MakeSamplers(const DeviceState& state) {
  for (UINT i = 0; i < StageCombiner::EnabledStages(state); ++i) {
    IDirect3DBaseTexture8* t = state.textures[i].Get();
    // A stage with no texture, or one that is not two-dimensional, gets no sampler, and the
    // combiner then treats it as untextured.
    if (!t || t->GetType() != D3DRTYPE_TEXTURE) continue;
    samplers_[i].emplace(*static_cast<RefTexture*>(t), state.stageStates[i]);
    hasTexture_[i] = true;
    needsDerivatives_ = needsDerivatives_ || samplers_[i]->NeedsLevelOfDetail();
    // The low bits name the coordinate set; the high bits (generated
    // coordinates) are not drawn.
    texCoordIndex_[i] = std::min<UINT>(state.stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF, kMaxTexCoordSets - 1);
    // This is the highest set index plus one, not a count of sets in use: a single stage reading
    // set 2 gives 3.
    texCoordSets_ = std::max(texCoordSets_, static_cast<int>(texCoordIndex_[i]) + 1);
  }
  return hasTexture_;
}

PixelPipeline::PixelPipeline(const DeviceState& state, RefSurface& colour, RefSurface* depth, bool pretransformed)
    : combiner_(state, MakeSamplers(state)), merger_(state, colour, depth) {
  const auto& rs = state.renderStates;
  specular_ = rs[D3DRS_SPECULARENABLE] != 0;
  fog_ = rs[D3DRS_FOGENABLE] != 0;
  tableMode_ = rs[D3DRS_FOGTABLEMODE];
  tableFog_ = fog_ && tableMode_ != D3DFOG_NONE;
  const D3DMATRIX& projection = state.transforms[TransformSlot(D3DTS_PROJECTION)];
  // m[2][3] carries view z into clip w, so a nonzero value marks a projection whose w varies with
  // depth.
  fogFromW_ = !pretransformed && projection.m[2][3] != 0.0f;
  fogStart_ = StateFloat(state, D3DRS_FOGSTART);
  fogEnd_ = StateFloat(state, D3DRS_FOGEND);
  fogDensity_ = StateFloat(state, D3DRS_FOGDENSITY);
  fogColour_ = ColourFromArgb(rs[D3DRS_FOGCOLOR]);
}

float PixelPipeline::TableFog(const Fragment& f) const {
  float d = fogFromW_ ? f.w : f.z;
  float factor = 1.0f;
  switch (tableMode_) {
    case D3DFOG_LINEAR:
      // With start 10 and end 20, a distance of 15 gives 0.5. Equal start and end would divide by
      // zero, so they become a hard step at that distance.
      factor = fogEnd_ == fogStart_ ? (d < fogEnd_ ? 1.0f : 0.0f) : (fogEnd_ - d) / (fogEnd_ - fogStart_);
      break;
    case D3DFOG_EXP:
      factor = std::exp(-(fogDensity_ * d));
      break;
    case D3DFOG_EXP2: {
      float t = fogDensity_ * d;
      factor = std::exp(-(t * t));
      break;
    }
    default:
      break;
  }
  return std::clamp(factor, 0.0f, 1.0f);
}

void PixelPipeline::Shade(const Fragment& f) {
  const float* a = f.attr;
  Colour diffuse{a[kAttrDiffuse], a[kAttrDiffuse + 1], a[kAttrDiffuse + 2], a[kAttrDiffuse + 3]};
  Colour specular{a[kAttrSpecular], a[kAttrSpecular + 1], a[kAttrSpecular + 2], a[kAttrSpecular + 3]};
  Colour texels[kTextureStageCount];
  for (UINT i = 0; i < combiner_.ActiveStages(); ++i) {
    if (!samplers_[i]) continue;
    UINT t = 2 * texCoordIndex_[i];
    TexCoord c{a[kAttrTex + t], a[kAttrTex + t + 1], f.texDx[t], f.texDx[t + 1], f.texDy[t], f.texDy[t + 1]};
    texels[i] = samplers_[i]->Sample(c);
  }
  Colour c = combiner_.Combine(diffuse, specular, texels);
  // Specular is added after the cascade and leaves alpha alone. Saturating here keeps the sum in
  // range before fog blends it.
  if (specular_) c = Saturate({c.r + specular.r, c.g + specular.g, c.b + specular.b, c.a});
  if (fog_) {
    float k = tableFog_ ? TableFog(f) : std::clamp(a[kAttrFog], 0.0f, 1.0f);
    c.r = k * c.r + (1.0f - k) * fogColour_.r;
    c.g = k * c.g + (1.0f - k) * fogColour_.g;
    c.b = k * c.b + (1.0f - k) * fogColour_.b;
  }
  merger_.Merge(f.x, f.y, f.z, c);
}

}  // namespace gfx::raster

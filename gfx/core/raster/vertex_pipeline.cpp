/*
 * Carries one vertex at a time from model space to the screen in two steps, with room for clipping
 * between them. The constructor copies transforms, viewport and fog states out of the device state
 * and decides once which stages run. Process then writes a clip-space position and the colour,
 * texture and fog attributes, and ToScreen divides by w and maps the result to the viewport.
 * Pretransformed vertices skip transforms, lighting and computed fog, and their position passes
 * through both steps unchanged.
 */
#include "gfx/core/raster/vertex_pipeline.h"

#include <bit>
#include <cmath>

#include "gfx/d3dx/d3dx_math.h"

namespace gfx::raster {

namespace {

// (x, y, z, w) x m, row vector times matrix, summed in a fixed order.
void Transform(const float in[4], const D3DMATRIX& m, float out[4]) {
  // Gathered in a local first, so in and out may be the same array.
  float r[4];
  for (int c = 0; c < 4; ++c) r[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
  for (int c = 0; c < 4; ++c) out[c] = r[c];
}

void PutColour(float* at, const Colour& c) {
  at[0] = c.r;
  at[1] = c.g;
  at[2] = c.b;
  at[3] = c.a;
}

}  // namespace

// The bits are reinterpreted, not converted: a state holding 0x3F800000 reads as 1.0.
float StateFloat(const DeviceState& state, D3DRENDERSTATETYPE rs) {
  return std::bit_cast<float>(state.renderStates[rs]);
}

// Vertex fog gives way to table fog, so a fog table mode other than D3DFOG_NONE turns it off here.
// The normal matrix and the lights are set up only when lighting is on, and Process must not touch
// them otherwise.
VertexPipeline::VertexPipeline(const DeviceState& state, const VertexLayout& layout)
    : pretransformed_(layout.pretransformed),
      lighting_(!layout.pretransformed && state.renderStates[D3DRS_LIGHTING] != 0),
      vertexFog_(state.renderStates[D3DRS_FOGENABLE] != 0 && state.renderStates[D3DRS_FOGTABLEMODE] == D3DFOG_NONE &&
                 state.renderStates[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !layout.pretransformed),
      rangeFog_(state.renderStates[D3DRS_RANGEFOGENABLE] != 0),
      fogMode_(state.renderStates[D3DRS_FOGVERTEXMODE]),
      fogStart_(StateFloat(state, D3DRS_FOGSTART)),
      fogEnd_(StateFloat(state, D3DRS_FOGEND)),
      fogDensity_(StateFloat(state, D3DRS_FOGDENSITY)),
      world_(state.transforms[TransformSlot(D3DTS_WORLD)]),
      view_(state.transforms[TransformSlot(D3DTS_VIEW)]),
      projection_(state.transforms[TransformSlot(D3DTS_PROJECTION)]),
      viewport_(state.viewport) {
  if (lighting_) {
    // Normals stay perpendicular to their surface under non-uniform scaling
    // when they go through the inverse transpose.
    D3DXMATRIX world(world_), worldInverse;
    // Set first, so that a world matrix without an inverse still leaves a usable normal matrix.
    normalMatrix_ = world_;
    if (D3DXMatrixInverse(&worldInverse, nullptr, &world)) {
      D3DXMATRIX transposed;
      normalMatrix_ = *D3DXMatrixTranspose(&transposed, &worldInverse);
    }
    D3DXMATRIX view(view_), inverse;
    D3DXMatrixIdentity(&inverse);
    // With row vectors, the inverse view matrix takes the eye-space origin to its row 3, which is
    // the eye's world position, and the eye's z axis to its row 2, the viewing direction.
    D3DXMatrixInverse(&inverse, nullptr, &view);
    Vec3 eye{inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]};
    Vec3 forward{inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]};
    lights_.emplace(state, eye, forward);
  }
}

float VertexPipeline::FogFactor(float depth) const {
  float f = 1.0f;
  switch (fogMode_) {
    case D3DFOG_LINEAR:
      // Equal start and end would divide by zero, so the ramp becomes a step at that depth.
      f = fogEnd_ == fogStart_ ? (depth < fogEnd_ ? 1.0f : 0.0f) : (fogEnd_ - depth) / (fogEnd_ - fogStart_);
      break;
    case D3DFOG_EXP:
      f = std::exp(-(fogDensity_ * depth));
      break;
    case D3DFOG_EXP2: {
      float t = fogDensity_ * depth;
      f = std::exp(-(t * t));
      break;
    }
    default:
      break;
  }
  return std::clamp(f, 0.0f, 1.0f);
}

void VertexPipeline::Process(const VertexInput& in, PipelineVertex& out) const {
  Colour diffuse = ColourFromArgb(in.diffuse), specular = ColourFromArgb(in.specular);
  for (UINT i = 0; i < kMaxTexCoordSets; ++i) {
    out.attr[kAttrTex + 2 * i] = in.tex[i][0];
    out.attr[kAttrTex + 2 * i + 1] = in.tex[i][1];
  }
  if (pretransformed_) {
    for (int i = 0; i < 4; ++i) out.pos[i] = in.position[i];
    PutColour(out.attr + kAttrDiffuse, diffuse);
    PutColour(out.attr + kAttrSpecular, specular);
    out.attr[kAttrFog] = specular.a;  // the vertex fog factor of pretransformed vertices
    return;
  }
  // The w read from the stream is ignored here; only pretransformed vertices use it.
  float position[4] = {in.position[0], in.position[1], in.position[2], 1.0f};
  float world[4], eye[4];
  Transform(position, world_, world);
  Transform(world, view_, eye);
  Transform(eye, projection_, out.pos);
  if (lighting_) {
    // With w 0 the matrix's fourth row adds nothing. This matters when the world matrix itself
    // serves as the normal matrix, since its translation must not bend a normal.
    float normal[4] = {in.normal[0], in.normal[1], in.normal[2], 0.0f}, worldNormal[4];
    // The lighting makes the normal unit length again.
    Transform(normal, normalMatrix_, worldNormal);
    lights_->Light({world[0], world[1], world[2]}, {worldNormal[0], worldNormal[1], worldNormal[2]},
                   in.hasDiffuse ? &diffuse : nullptr, in.hasSpecular ? &specular : nullptr, diffuse, specular);
  }
  PutColour(out.attr + kAttrDiffuse, diffuse);
  PutColour(out.attr + kAttrSpecular, specular);
  if (vertexFog_) {
    // An eye-space point (3, 0, 4) has depth 5 with range fog and 4 without. The absolute value
    // makes views looking down negative z fog alike.
    float depth = rangeFog_ ? std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]) : std::fabs(eye[2]);
    out.attr[kAttrFog] = FogFactor(depth);
  } else {
    out.attr[kAttrFog] = specular.a;
  }
}

// A clip position (1, 1, 1, 2) in a 640 by 480 viewport at the origin with depth 0 to 1 lands at x
// 480, y 120, z 0.5, with rhw 0.5. Clip y points up and screen y down, hence the subtraction for
// y. The w of a vertex that is not pretransformed must not be 0.
ScreenVertex VertexPipeline::ToScreen(const PipelineVertex& v, int attributeCount) const {
  ScreenVertex s;
  if (pretransformed_) {
    s.x = v.pos[0];
    s.y = v.pos[1];
    s.z = v.pos[2];
    s.rhw = v.pos[3];
  } else {
    float rhw = 1.0f / v.pos[3];
    float halfWidth = static_cast<float>(viewport_.Width) * 0.5f;
    float halfHeight = static_cast<float>(viewport_.Height) * 0.5f;
    s.x = static_cast<float>(viewport_.X) + (v.pos[0] * rhw + 1.0f) * halfWidth;
    s.y = static_cast<float>(viewport_.Y) + (1.0f - v.pos[1] * rhw) * halfHeight;
    s.z = viewport_.MinZ + v.pos[2] * rhw * (viewport_.MaxZ - viewport_.MinZ);
    s.rhw = rhw;
  }
  for (int i = 0; i < attributeCount; ++i) s.attr[i] = v.attr[i];
  return s;
}

}  // namespace gfx::raster

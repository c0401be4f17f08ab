/*
 * Computes a vertex's diffuse and specular colours from a copy of the lighting state. The
 * constructor resolves the material sources and collects the enabled lights once, and Light then
 * only reads these members for each vertex. Light sums the lights' ambient, diffuse and specular
 * parts separately, applies the material colours after the loop, and clamps only the final result.
 */
#include "gfx/core/raster/lighting.h"

#include <cmath>

namespace gfx::raster {

namespace {

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// A zero vector stays zero instead of becoming NaN, so later dot products with it give 0.
Vec3 Normalise(const Vec3& v) {
  float len = std::sqrt(Dot(v, v));
  if (len == 0.0f) return {};
  return {v.x / len, v.y / len, v.z / len};
}

Vec3 FromD3D(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
Colour FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

// The material colour of one term: the vertex colour the source names when
// the vertex has it, else the material's own.
Colour Pick(DWORD source, const D3DCOLORVALUE& material, const Colour* diffuse, const Colour* specular) {
  if (source == D3DMCS_COLOR1 && diffuse) return *diffuse;
  if (source == D3DMCS_COLOR2 && specular) return *specular;
  return FromValue(material);
}

}  // namespace

Lighting::Lighting(const DeviceState& state, Vec3 viewerWorld, Vec3 viewDirection)
    : material_(state.material),
      ambient_(ColourFromArgb(state.renderStates[D3DRS_AMBIENT])),
      specularEnabled_(state.renderStates[D3DRS_SPECULARENABLE] != 0),
      localViewer_(state.renderStates[D3DRS_LOCALVIEWER] != 0),
      viewer_(viewerWorld),
      viewDirection_(Normalise(viewDirection)) {
  bool colourVertex = state.renderStates[D3DRS_COLORVERTEX] != 0;
  // With vertex colours switched off, every term falls back to the material, whatever its source
  // state says.
  auto source = [&](D3DRENDERSTATETYPE rs) { return colourVertex ? state.renderStates[rs] : D3DMCS_MATERIAL; };
  diffuseSource_ = source(D3DRS_DIFFUSEMATERIALSOURCE);
  specularSource_ = source(D3DRS_SPECULARMATERIALSOURCE);
  ambientSource_ = source(D3DRS_AMBIENTMATERIALSOURCE);
  emissiveSource_ = source(D3DRS_EMISSIVEMATERIALSOURCE);
  // Lights in index order, at most as many as the device reports.
  for (const auto& [index, slot] : state.lights) {
    // Disabled lights do not count towards the limit.
    if (!slot.enabled || lights_.size() >= kMaxActiveLights) continue;
    // A light's Direction points the way the light travels, while the dot product with the normal
    // needs the way back to the light.
    Vec3 towards{-slot.light.Direction.x, -slot.light.Direction.y, -slot.light.Direction.z};
    lights_.push_back({slot.light, Normalise(towards)});
  }
}

void Lighting::Light(const Vec3& position, const Vec3& normalIn, const Colour* vertexDiffuse,
                     const Colour* vertexSpecular, Colour& diffuse, Colour& specular) const {
  Colour md = Pick(diffuseSource_, material_.Diffuse, vertexDiffuse, vertexSpecular);
  Colour ma = Pick(ambientSource_, material_.Ambient, vertexDiffuse, vertexSpecular);
  Colour ms = Pick(specularSource_, material_.Specular, vertexDiffuse, vertexSpecular);
  Colour me = Pick(emissiveSource_, material_.Emissive, vertexDiffuse, vertexSpecular);
  Vec3 normal = Normalise(normalIn);
  // A local viewer gives each vertex its own view vector; otherwise all share the reversed camera
  // axis, which is cheaper.
  Vec3 toViewer = localViewer_ ? Normalise(Sub(viewer_, position))
                               : Vec3{-viewDirection_.x, -viewDirection_.y, -viewDirection_.z};

  float ar = 0, ag = 0, ab = 0;  // light ambient sum
  float dr = 0, dg = 0, db = 0;  // diffuse sum
  float sr = 0, sg = 0, sb = 0;  // specular sum
  for (const Source& s : lights_) {
    const D3DLIGHT8& l = s.light;
    Vec3 toLight = s.direction;
    float attenuation = 1.0f;
    if (l.Type != D3DLIGHT_DIRECTIONAL) {
      Vec3 offset = Sub(FromD3D(l.Position), position);
      float distance = std::sqrt(Dot(offset, offset));
      // A vertex exactly at the range is still lit. Directional lights have no position and skip
      // range and attenuation.
      if (distance > l.Range) continue;
      toLight = Normalise(offset);
      float denominator = l.Attenuation0 + l.Attenuation1 * distance + l.Attenuation2 * distance * distance;
      // Factors 1, 0.5 and 0 at distance 2 give 1 / 2 = 0.5. A denominator of zero or less means
      // no attenuation, which avoids dividing by zero.
      attenuation = denominator > 0.0f ? 1.0f / denominator : 1.0f;
      if (l.Type == D3DLIGHT_SPOT) {
        Vec3 axis = Normalise(FromD3D(l.Direction));
        // The cosine of the angle between the spot axis and the ray to the vertex; negated because
        // toLight runs against that ray.
        float rho = -Dot(axis, toLight);
        float cosHalfTheta = std::cos(l.Theta * 0.5f), cosHalfPhi = std::cos(l.Phi * 0.5f);
        // Outside the outer cone the light adds nothing, not even its ambient part.
        if (rho <= cosHalfPhi) continue;
        if (rho <= cosHalfTheta) {
          // Runs from 0 at the outer cone to 1 at the inner: cosines 0.5 and 0.9 with rho 0.7 give
          // 0.5. The two tests above ensure that the divisor is positive here.
          float t = (rho - cosHalfPhi) / (cosHalfTheta - cosHalfPhi);
          attenuation *= l.Falloff == 1.0f ? t : std::pow(t, l.Falloff);
        }
      }
    }
    // Added before the facing test, so surfaces turned away from the light still receive its
    // ambient part.
    ar += attenuation * l.Ambient.r;
    ag += attenuation * l.Ambient.g;
    ab += attenuation * l.Ambient.b;
    float nDotL = Dot(normal, toLight);
    // Skips the highlight as well, so none appears on a side facing away.
    if (nDotL <= 0.0f) continue;
    float d = attenuation * nDotL;
    dr += d * l.Diffuse.r;
    dg += d * l.Diffuse.g;
    db += d * l.Diffuse.b;
    if (specularEnabled_) {
      // Uses the halfway vector between light and viewer. If the two cancel out, it is zero and
      // the highlight is skipped.
      float nDotH = Dot(normal, Normalise(Add(toLight, toViewer)));
      if (nDotH > 0.0f) {
        float p = attenuation * std::pow(nDotH, material_.Power);
        sr += p * l.Specular.r;
        sg += p * l.Specular.g;
        sb += p * l.Specular.b;
      }
    }
  }
  // Emissive 0.1, ambient 0.5 * (0.2 + 0.2) and diffuse 0.8 * 0.5 add up to 0.7. Alpha comes from
  // the diffuse material colour alone; lights do not change it.
  diffuse = Saturate({me.r + ma.r * (ambient_.r + ar) + md.r * dr, me.g + ma.g * (ambient_.g + ag) + md.g * dg,
                      me.b + ma.b * (ambient_.b + ab) + md.b * db, md.a});
  specular = Saturate({ms.r * sr, ms.g * sg, ms.b * sb, ms.a});
}

}  // namespace gfx::raster

// Fixed-function vertex lighting in world space: emissive and ambient terms,
// directional, point and spot lights with range and attenuation, specular
// highlights, and the material colour sources the render states select.
#pragma once
#include <vector>

#include "gfx/core/raster/colour.h"
#include "gfx/core/ref_state.h"

namespace gfx::raster {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

class Lighting {
 public:
  // Takes the enabled lights, the material, the ambient colour and the
  // material sources from the state; viewerWorld is the camera position in
  // world space and viewDirection the camera's forward axis in world space.
  Lighting(const DeviceState& state, Vec3 viewerWorld, Vec3 viewDirection);

  // position and normal in world space (normal of any length; made unit).
  // vertexDiffuse and vertexSpecular are null when the vertex has none.
  void Light(const Vec3& position, const Vec3& normal, const Colour* vertexDiffuse, const Colour* vertexSpecular,
             Colour& diffuse, Colour& specular) const;

 private:
  struct Source {
    D3DLIGHT8 light;
    Vec3 direction;  // unit, towards the light (directional lights)
  };
  std::vector<Source> lights_;
  D3DMATERIAL8 material_;
  Colour ambient_;
  DWORD diffuseSource_, specularSource_, ambientSource_, emissiveSource_;
  bool specularEnabled_, localViewer_;
  Vec3 viewer_, viewDirection_;
};

}  // namespace gfx::raster

// The benchmark scene: overlapping textured triangles at different depths,
// half transparent, on a 640 x 480 target, the same for every renderer.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/d3d8/d3d8.h"

namespace bench_render {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr int kTextureSize = 64;

struct SceneVertex {  // screen position, depth, 1 / w, colour 0xAARRGGBB, texture coordinates
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

struct Scene {
  std::vector<SceneVertex> vertices;  // a triangle list
  std::vector<uint32_t> texels;       // kTextureSize squared, 0xAARRGGBB
  double pixelsPerFrame = 0;          // the summed areas of the triangles
};

Scene MakeScene(int triangles);

// Gives the device the scene's texture and the states every renderer draws
// it with (modulated, linear, z-tested with LESSEQUAL, SRCALPHA/INVSRCALPHA
// blended, no culling, pretransformed vertices). The texture stays set; the
// returned reference keeps it alive.
gfx::ComPtr<gfx::IDirect3DTexture8> PrepareDevice(gfx::IDirect3DDevice8* device, const Scene& scene);

}  // namespace bench_render

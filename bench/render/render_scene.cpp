#include "bench/render/render_scene.h"

#include <cmath>

namespace bench_render {

Scene MakeScene(int triangles) {
  Scene s;
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
  };
  for (int i = 0; i < triangles; ++i) {
    float size = 40 + next() * 120;
    // Whole triangles on the target, so that their areas are the pixels filled.
    float cx = size + next() * (kWidth - 2 * size), cy = size + next() * (kHeight - 2 * size), z = next();
    uint32_t colour = 0x80000000u | (static_cast<uint32_t>(next() * 0xFFFFFF) & 0xFFFFFF);
    float angle = next() * 6.2831853f;
    SceneVertex v[3];
    for (int k = 0; k < 3; ++k) {
      // Clockwise on the screen (y down): angles increase.
      float a = angle + static_cast<float>(k) * 2.0943951f;
      v[k] = {cx + size * std::cos(a), cy + size * std::sin(a), z, 1.0f, colour, 0.5f + std::cos(a), 0.5f + std::sin(a)};
    }
    s.vertices.insert(s.vertices.end(), v, v + 3);
    // An equilateral triangle of circumradius r covers 3 sqrt(3) / 4 r^2 pixels.
    s.pixelsPerFrame += 1.299038 * size * size;
  }
  for (int y = 0; y < kTextureSize; ++y)
    for (int x = 0; x < kTextureSize; ++x)
      s.texels.push_back(((x / 8 + y / 8) % 2 ? 0xFFFFFFFFu : 0xC0406080u));
  return s;
}

}  // namespace bench_render

/*
 * Generates a repeatable scene and sets up a Direct3D 8 device to draw it. MakeScene fills the
 * vertices, texels and pixel total from a fixed seed; PrepareDevice copies the texels into a
 * texture and sets the states, leaving the drawing to the caller.
 */
#include "bench/render/render_scene.h"

#include <cmath>
#include <cstring>

namespace bench_render {

Scene MakeScene(int triangles) {
  Scene s;
  uint32_t seed = 12345;
  // The seed wraps modulo 2^32 and its upper 24 bits give a float from 0 up to but not including
  // 1. Adding or reordering calls changes every later value, and so the scene.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
  };
  for (int i = 0; i < triangles; ++i) {
    // The circumradius lies between 40 and 160, so 2 * size stays below kHeight. With size 100, cx
    // runs from 100 to 540 and cy from 100 to 380.
    float size = 40 + next() * 120;
    // Whole triangles on the target, so that their areas are the pixels filled.
    float cx = size + next() * (kWidth - 2 * size), cy = size + next() * (kHeight - 2 * size), z = next();
    uint32_t colour = 0x80000000u | (static_cast<uint32_t>(next() * 0xFFFFFF) & 0xFFFFFF);
    float angle = next() * 6.2831853f;
    SceneVertex v[3];
    for (int k = 0; k < 3; ++k) {
      // Clockwise on the screen (y down): angles increase.
      float a = angle + static_cast<float>(k) * 2.0943951f;
      // Texture coordinates span -0.5 to 1.5, so both renderers depend on their default repeat
      // addressing.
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

gfx::ComPtr<gfx::IDirect3DTexture8> PrepareDevice(gfx::IDirect3DDevice8* device, const Scene& scene) {
  using namespace gfx;
  ComPtr<IDirect3DTexture8> texture;
  device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put());
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  // Pitch is in bytes and may exceed the 256 of a row, so rows are copied one at a time.
  for (int y = 0; y < kTextureSize; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &scene.texels[y * kTextureSize], kTextureSize * 4);
  texture->UnlockRect(0);
  device->SetTexture(0, texture.Get());
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The flags describe SceneVertex in memory order: 16 bytes of position and rhw, 4 of colour, 8
  // of texture coordinates.
  device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  return texture;
}

}  // namespace bench_render

// Sprites and render-to-texture through the renderer's slots, read back
// from the back buffer and checked against pixels worked out here.
#include <gtest/gtest.h>

#include <memory>
#include <numbers>

#include "gfx/d3dx/d3dx_math.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/render/tiled_texture.h"

namespace {

using namespace gfx;
using testsupport::ReferenceRenderer;
using testsupport::TiledTexture;

constexpr uint32_t kBackground = 0xFF000000;

// An 8 x 4 texture whose texels are all different.
uint32_t Texel(int x, int y) { return 0xFF000000u | (x * 30 + 10) << 16 | (y * 60 + 10) << 8 | 0x55; }

void ExpectFrame(ReferenceRenderer& ref, const std::function<uint32_t(int x, int y)>& expected, int tolerance = 0) {
  const ReferenceRenderer::FrameDifference difference = ref.CompareFrame(expected, tolerance);
  EXPECT_EQ(difference.count, 0) << difference.firstOnes;
}

// A quarter turn (clockwise on the screen) maps sprite point (x, y) to
// (-y, x). A sprite puts texel centres on pixel centres (its corners lie
// half a pixel up and left of the place given), so placed at (20, 4) the
// sprite point of pixel (px, py) is (py - 3.5, 19.5 - px): texel (py - 4, 19 - px).
uint32_t TurnedSprite(int px, int py) {
  const int tx = py - 4, ty = 19 - px;
  return tx >= 0 && tx < 8 && ty >= 0 && ty < 4 ? Texel(tx, ty) : kBackground;
}

TEST(Sprite, DrawsRotatedByAQuarterTurn) {
  for (bool byMatrix : {false, true}) {
    ReferenceRenderer ref;
    ASSERT_TRUE(ref);
    CDirect3DDevice8& r = ref.Renderer();
    CachableTextureC texture;
    ASSERT_TRUE(static_cast<TiledTexture*>(texture.GetTexture())->Create(ref.DeviceInterface(), 8, 4, 1, 1, Texel));
    CSprite* created = nullptr;
    ASSERT_EQ(r.CreateSprite(created), 0);
    std::unique_ptr<CSprite> sprite(created);
    r.Clear(nullptr, D3DCLEAR_TARGET);
    ASSERT_EQ(r.BeginScene(), 0);
    const float turn = std::numbers::pi_v<float> / 2;
    const D3DXVECTOR2 at{20, 4};
    if (byMatrix) {
      D3DXMATRIX rotation, translation, placement;
      D3DXMatrixRotationZ(&rotation, turn);
      D3DXMatrixTranslation(&translation, at.x, at.y, 0);
      D3DXMatrixMultiply(&placement, &rotation, &translation);
      ASSERT_EQ(sprite->DrawTransform(&texture, nullptr, &placement, 0xFFFFFFFF), 0);
    } else {
      ASSERT_EQ(sprite->Draw(&texture, nullptr, nullptr, nullptr, turn, &at, 0xFFFFFFFF), 0);
    }
    ASSERT_EQ(r.EndScene(), 0);
    ExpectFrame(ref, TurnedSprite);
    EXPECT_EQ(sprite->Release(), 0);
    EXPECT_EQ(sprite->Draw(&texture, nullptr, nullptr, nullptr, 0, nullptr, 0), D3DERR_INVALIDCALL);
  }
}

TEST(RenderToTexture, PassThenUsedAsATexture) {
  ReferenceRenderer ref;
  ASSERT_TRUE(ref);
  CDirect3DDevice8& r = ref.Renderer();
  CachableTextureC* target = nullptr;
  ASSERT_EQ(r.D3DXCreateTexture(16, 16, target, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), 0);
  std::unique_ptr<CachableTextureC> owned(target);
  CRenderToTexture* created = nullptr;
  ASSERT_EQ(r.CreateRenderToSurface(16, 16, D3DFMT_A8R8G8B8, 1, D3DFMT_D16, created), 0);
  std::unique_ptr<CRenderToTexture> pass(created);
  D3DXRTS_DESC desc;
  ASSERT_EQ(pass->GetDesc(&desc), 0);
  EXPECT_EQ(desc.Width, 16u);

  // The pass: a green texture with a red triangle in its top-left half.
  ASSERT_EQ(pass->BeginScene(target, nullptr), 0);
  EXPECT_EQ(pass->BeginScene(target, nullptr), platform::E_FAIL);  // a scene is open
  r.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse;
  } triangle[3] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {16, 0, 0.5f, 1, 0xFFFF0000}, {0, 16, 0.5f, 1, 0xFFFF0000}};
  r.SetRenderState(D3DRS_LIGHTING, 0);
  r.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  r.SetTexture(nullptr, 0);
  r.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  r.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(r.DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, triangle, 1, sizeof(Vertex)), 0);
  ASSERT_EQ(pass->EndScene(), 0);

  // The frame: the texture drawn 1:1 at (30, 20), point sampled.
  r.Clear(nullptr, D3DCLEAR_TARGET);
  ASSERT_EQ(r.BeginScene(), 0);
  r.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  r.SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  r.SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  r.SetTexture(target, 0);
  struct TexturedVertex {
    float x, y, z, rhw;
    float u, v;
  } quad[4] = {{30, 36, 0.5f, 1, 0, 1}, {30, 20, 0.5f, 1, 0, 0}, {46, 36, 0.5f, 1, 1, 1}, {46, 20, 0.5f, 1, 1, 0}};
  ASSERT_EQ(r.DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_TEX1, quad, 2, sizeof(TexturedVertex)), 0);
  ASSERT_EQ(r.EndScene(), 0);
  ExpectFrame(ref, [](int x, int y) {
    if (x < 30 || x >= 46 || y < 20 || y >= 36) return kBackground;
    // Texel centres inside x + y < 16 (the slanted edge is not a left or top edge).
    const int tx = x - 30, ty = y - 20;
    return tx + ty < 16 ? 0xFFFF0000u : 0xFF00FF00u;
  });
  EXPECT_EQ(pass->Release(), 0);
  EXPECT_EQ(pass->GetDesc(&desc), D3DERR_INVALIDCALL);
}

}  // namespace

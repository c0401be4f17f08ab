// D3DX sprites and render-to-surface through the reference device, read back.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/d3dx/d3dx_math.h"
#include "gfx/d3dx/d3dx_rts.h"
#include "gfx/d3dx/d3dx_sprite.h"
#include "gfx/d3dx/d3dx_surface.h"
#include "gfx/tests/raster_fixture.h"

namespace gfx {
namespace {

using testing::Argb;
using testing::Near;
using testing::RasterTest;
using testing::ScreenVertex;
using testing::kScreenFvf;

constexpr uint32_t kQuadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};  // TL, TR, BL, BR

class SpriteTest : public RasterTest {
 protected:
  // 8 x 8 texels in four solid quadrants, so that linear filtering inside a
  // quadrant gives its colour exactly.
  ComPtr<IDirect3DTexture8> QuadrantTexture() {
    std::vector<uint32_t> texels;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) texels.push_back(kQuadrants[(y / 4) * 2 + x / 4]);
    return MakeArgbTexture(8, 8, texels);
  }
};

TEST_F(SpriteTest, SpriteWithScaleRotationAndTranslation) {
  auto t = QuadrantTexture();
  ComPtr<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(Device(), sprite.Put()), D3D_OK);
  D3DXVECTOR2 scale{2, 2}, centre{8, 8}, move{8, 8};
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  ASSERT_EQ(sprite->Draw(t.Get(), nullptr, &scale, nullptr, 0, &move, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  // Unrotated: 16 x 16 pixels from (8, 8), each quadrant 8 x 8.
  EXPECT_EQ(Pixel(10, 10), kQuadrants[0]);
  EXPECT_EQ(Pixel(21, 10), kQuadrants[1]);
  EXPECT_EQ(Pixel(10, 21), kQuadrants[2]);
  EXPECT_EQ(Pixel(21, 21), kQuadrants[3]);
  EXPECT_EQ(Pixel(7, 7), 0xFF000000u);
  EXPECT_EQ(Pixel(24, 24), 0xFF000000u);
  EXPECT_EQ(Pixel(23, 23), kQuadrants[3]);

  // A quarter turn about the sprite's centre: x' = -y, y' = x about it (y
  // down), so the top-left quadrant moves to the top right, and so on round.
  ClearTo(0xFF000000);
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Draw(t.Get(), nullptr, &scale, &centre, 3.14159265f / 2, &move, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  EXPECT_EQ(Pixel(21, 10), kQuadrants[0]);
  EXPECT_EQ(Pixel(21, 21), kQuadrants[1]);
  EXPECT_EQ(Pixel(10, 10), kQuadrants[2]);
  EXPECT_EQ(Pixel(10, 21), kQuadrants[3]);

  // An eighth of a turn: the corners swing out beyond the square's sides,
  // the sprite's top-left corner now points straight up from the centre.
  ClearTo(0xFF000000);
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Draw(t.Get(), nullptr, &scale, &centre, 3.14159265f / 4, &move, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  // The corner lies 8 * sqrt(2) = 11.3 above the centre (16, 16).
  EXPECT_EQ(Pixel(16, 6), kQuadrants[0]);
  EXPECT_EQ(Pixel(26, 16), kQuadrants[1]);
  EXPECT_EQ(Pixel(6, 16), kQuadrants[2]);
  EXPECT_EQ(Pixel(16, 26), kQuadrants[3]);
  EXPECT_EQ(Pixel(9, 9), 0xFF000000u);  // the old corner is empty now
}

TEST_F(SpriteTest, SourceRectangleAndTransformMatrix) {
  auto t = QuadrantTexture();
  ComPtr<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(Device(), sprite.Put()), D3D_OK);
  // The top-right quadrant alone, scaled by 2 and moved to (4, 4) by a matrix.
  // Linear filtering reaches half a texel past the rectangle's edges, as
  // sprites of a texture atlas do, so only the inside is checked exactly.
  const RECT source{4, 0, 8, 4};
  D3DXMATRIX scale, move, m;
  D3DXMatrixScaling(&scale, 2, 2, 1);
  D3DXMatrixTranslation(&move, 4, 4, 0);
  D3DXMatrixMultiply(&m, &scale, &move);
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->DrawTransform(t.Get(), &source, &m, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) {
      bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
      bool edge = x == 4 || y == 11;  // next to the red and the yellow quadrants
      if (!inside) {
        ASSERT_EQ(Pixel(x, y), 0xFF000000u) << x << "," << y;
      } else if (!edge) {
        ASSERT_EQ(Pixel(x, y), kQuadrants[1]) << x << "," << y;
      }
    }
}

TEST_F(SpriteTest, SpriteColourBlendsAndStatesComeBack) {
  auto t = MakeArgbTexture(1, 1, {0xFFFFFFFF});
  ComPtr<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(Device(), sprite.Put()), D3D_OK);
  ClearTo(0xFF0000FF);
  D3DXVECTOR2 scale{8, 8};
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  // Drawn without Begin: the sprite brackets the draw itself.
  ASSERT_EQ(sprite->Draw(t.Get(), nullptr, &scale, nullptr, 0, nullptr, 0x80FF0000), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  // Red at alpha a = 0x80 over opaque blue: red a, blue 1 - a, alpha a * a + (1 - a).
  double a = 128 / 255.0;
  EXPECT_TRUE(Near(Pixel(3, 3), Argb(testing::Byte(a * a + 1 - a), 0x80, 0, 0x7F))) << std::hex << Pixel(3, 3);
  // The device's states are as before: blending off, culling none (the fixture's).
  DWORD blend = 1, cull = 0;
  Device()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  Device()->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(blend, 0u);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_NONE));
  ComPtr<IDirect3DBaseTexture8> bound;
  Device()->GetTexture(0, bound.Put());
  EXPECT_FALSE(bound);
}

class RenderToSurfaceTest : public RasterTest {
 protected:
  // Draws red with a green triangle over its top-left half into the texture's level 0.
  void DrawInto(ID3DXRenderToSurface* rts, IDirect3DTexture8* texture) {
    ComPtr<IDirect3DSurface8> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, level.Put()), D3D_OK);
    ASSERT_EQ(rts->BeginScene(level.Get(), nullptr), D3D_OK);
    EXPECT_EQ(rts->BeginScene(level.Get(), nullptr), D3DERR_INVALIDCALL);
    D3DXRTS_DESC desc;
    rts->GetDesc(&desc);
    DWORD flags = desc.DepthStencil ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : DWORD{D3DCLEAR_TARGET};
    ASSERT_EQ(Device()->Clear(0, nullptr, flags, 0xFFFF0000, 1.0f, 0), D3D_OK);
    const ScreenVertex t[3] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {16, 0, 0.5f, 1, 0xFF00FF00}, {0, 16, 0.5f, 1, 0xFF00FF00}};
    Device()->SetVertexShader(kScreenFvf);
    ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(ScreenVertex)), D3D_OK);
    ASSERT_EQ(rts->EndScene(), D3D_OK);
  }
  // Draws the texture over the whole back buffer, texel for two pixels.
  void ShowTexture(IDirect3DTexture8* texture) {
    Device()->SetTexture(0, texture);
    DrawTexturedQuad(0, 0, 32, 32, 0, 0, 1, 1);
  }
  void ExpectPicture() {
    // Texel (x / 2, y / 2) is green when x / 2 + y / 2 < 16 (before the right edge), else red.
    for (UINT y = 0; y < kSize; y += 3)
      for (UINT x = 0; x < kSize; x += 3) {
        UINT tx = x / 2, ty = y / 2;
        ASSERT_EQ(Pixel(x, y), tx + ty < 16 ? 0xFF00FF00u : 0xFFFF0000u) << x << "," << y;
      }
  }
};

TEST_F(RenderToSurfaceTest, ARenderTargetTextureDrawnThenSampled) {
  ComPtr<IDirect3DTexture8> texture;
  ASSERT_EQ(D3DXCreateTexture(Device(), 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                              texture.Put()),
            D3D_OK);
  ComPtr<ID3DXRenderToSurface> rts;
  ASSERT_EQ(D3DXCreateRenderToSurface(Device(), 16, 16, D3DFMT_A8R8G8B8, TRUE, D3DFMT_D16, rts.Put()), D3D_OK);
  D3DXRTS_DESC desc;
  ASSERT_EQ(rts->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.DepthStencilFormat, D3DFMT_D16);
  DrawInto(rts.Get(), texture.Get());
  // The back buffer is the target again, with its own size of viewport.
  ComPtr<IDirect3DSurface8> target;
  Device()->GetRenderTarget(target.Put());
  EXPECT_EQ(target.Get(), Ref().BackBufferSurface());
  D3DVIEWPORT8 vp;
  Device()->GetViewport(&vp);
  EXPECT_EQ(vp.Width, kSize);
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);  // nothing reached the back buffer
  ShowTexture(texture.Get());
  ExpectPicture();
}

TEST_F(RenderToSurfaceTest, ATextureThatIsNoRenderTargetReceivesThePixelsAtTheEnd) {
  auto texture = MakeTexture(16, 16, D3DFMT_A8R8G8B8);
  ComPtr<ID3DXRenderToSurface> rts;
  ASSERT_EQ(D3DXCreateRenderToSurface(Device(), 16, 16, D3DFMT_A8R8G8B8, FALSE, D3DFMT_UNKNOWN, rts.Put()), D3D_OK);
  DrawInto(rts.Get(), texture.Get());
  ShowTexture(texture.Get());
  ExpectPicture();
  // A surface of another size is refused.
  auto other = MakeTexture(8, 8, D3DFMT_A8R8G8B8);
  ComPtr<IDirect3DSurface8> level;
  other->GetSurfaceLevel(0, level.Put());
  EXPECT_EQ(rts->BeginScene(level.Get(), nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace gfx

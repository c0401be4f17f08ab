// Frames drawn through the renderer's slots onto the reference device, read
// back from the back buffer and checked against pixels worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "prismor/state_restore.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/render/tiled_texture.h"

namespace {

using namespace gfx;
using testsupport::ReferenceRenderer;
using testsupport::TiledTexture;

constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

struct ScreenVertex {
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};

ScreenVertex At(float x, float y, DWORD diffuse, float u = 0, float v = 0, float z = 0.5f) {
  return {x, y, z, 1.0f, diffuse, 0xFF000000, u, v};
}

int Channel(uint32_t colour, int shift) { return static_cast<int>(colour >> shift & 0xFF); }

void ExpectFrame(ReferenceRenderer& ref, const std::function<uint32_t(int x, int y)>& expected, int tolerance = 0) {
  const ReferenceRenderer::FrameDifference difference = ref.CompareFrame(expected, tolerance);
  EXPECT_EQ(difference.count, 0) << difference.firstOnes;
}

// The renderer cleared to a background colour, inside a scene, with lighting
// and culling off; the scene is ended by Finish.
class DrawingTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBackground = 0xFF102030;

  void SetUp() override {
    ASSERT_TRUE(ref_);
    R().SetBackgroundColor(0x10, 0x20, 0x30);
    R().Clear(nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    R().SetRenderState(D3DRS_LIGHTING, 0);
    R().SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(R().BeginScene(), 0);
  }
  void Finish() {
    ASSERT_EQ(R().EndScene(), 0);
    ASSERT_EQ(R().Present(nullptr, nullptr, nullptr, nullptr), 0);
  }
  // Stage 0 passes the diffuse colour and alpha through.
  void DiffuseOnly() {
    R().SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    R().SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    R().SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    R().SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  HRESULT DrawQuad(float x1, float y1, float x2, float y2, DWORD diffuse, float z = 0.5f) {
    ScreenVertex quad[4] = {At(x1, y2, diffuse, 0, 1, z), At(x1, y1, diffuse, 0, 0, z), At(x2, y2, diffuse, 1, 1, z),
                            At(x2, y1, diffuse, 1, 0, z)};
    return R().DrawPrimitive(D3DPT_TRIANGLESTRIP, kScreenFvf, quad, 2, 0);
  }
  CDirect3DDevice8& R() { return ref_.Renderer(); }

  ReferenceRenderer ref_;
};

// Twice the signed area of (a, b, p): positive on the inner side of the
// clockwise edge a -> b.
double Edge(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// The top-left rule for a clockwise triangle, pixel centres on integers: a
// centre on an edge belongs to the triangle when that edge is a top edge
// (horizontal, going right) or a left edge (going up).
bool Covers(const ScreenVertex (&t)[3], int x, int y) {
  for (int i = 0; i < 3; ++i) {
    const ScreenVertex &a = t[i], &b = t[(i + 1) % 3];
    const double e = Edge(a, b, x, y);
    const bool topLeft = (a.y == b.y && b.x > a.x) || b.y < a.y;
    if (e < 0 || (e == 0 && !topLeft)) return false;
  }
  return true;
}

TEST_F(DrawingTest, FlatTriangleCoversThePixelsOfTheTopLeftRule) {
  DiffuseOnly();
  R().SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // Flat shading takes the first vertex's colour; centres lie exactly on the
  // top, left and slanted edges of the first triangle, the second has
  // quarter-pixel corners.
  ScreenVertex right[3] = {At(2, 2, 0xFFFF0000), At(12, 2, 0xFF00FF00), At(2, 12, 0xFF0000FF)};
  ScreenVertex slanted[3] = {At(30.25f, 3.5f, 0xFFFFFF00), At(60.75f, 20.0f, 0xFF000000), At(20.5f, 40.25f, 0)};
  ASSERT_EQ(R().DrawPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, right, 1, 0), 0);
  ASSERT_EQ(R().DrawPrimitive(D3DPT_TRIANGLELIST, kScreenFvf, slanted, 1, 0), 0);
  Finish();
  ExpectFrame(ref_, [&](int x, int y) {
    if (Covers(right, x, y)) return 0xFFFF0000u;
    if (Covers(slanted, x, y)) return 0xFFFFFF00u;
    return kBackground;
  });
}

TEST_F(DrawingTest, TexturedQuadWithPointAndLinearFiltering) {
  // A 4 x 4 texture of distinct texels drawn 1:1 with point filtering shows each texel once.
  auto texel = [](int x, int y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | 0x80; };
  CachableTextureC checker;
  ASSERT_TRUE(static_cast<TiledTexture*>(checker.GetTexture())->Create(ref_.DeviceInterface(), 4, 4, 1, 1, texel));
  R().SetTexture(&checker, 0);
  R().SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  R().SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  ASSERT_EQ(DrawQuad(4, 4, 8, 8, 0xFFFFFFFF), 0);
  // Two texels, black and white, stretched over 16 pixels with linear
  // filtering and clamping: a ramp between the texel centres.
  CachableTextureC ramp;
  ASSERT_TRUE(static_cast<TiledTexture*>(ramp.GetTexture())
                  ->Create(ref_.DeviceInterface(), 2, 1, 1, 1, [](int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; }));
  R().SetTexture(&ramp, 0);
  R().SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  R().SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  R().SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  R().SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  ASSERT_EQ(DrawQuad(20, 10, 36, 14, 0xFFFFFFFF), 0);
  Finish();
  ExpectFrame(
      ref_,
      [&](int x, int y) -> uint32_t {
        if (x >= 4 && x < 8 && y >= 4 && y < 8) return texel(x - 4, y - 4);
        if (x >= 20 && x < 36 && y >= 10 && y < 14) {
          const double u = (x - 20) / 16.0;
          const double t = std::clamp(u * 2 - 0.5, 0.0, 1.0);  // between texel centres 0 and 1
          const uint32_t level = static_cast<uint32_t>(std::lround(t * 255));
          return 0xFF000000u | level * 0x010101u;
        }
        return kBackground;
      },
      2);
}

TEST_F(DrawingTest, AlphaBlendingOverTheClearedTarget) {
  DiffuseOnly();
  R().SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  R().SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  R().SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(DrawQuad(8, 8, 40, 24, 0x40FF8000), 0);
  ASSERT_EQ(DrawQuad(24, 16, 56, 40, 0xC00000FF), 0);
  Finish();
  auto blend = [](uint32_t src, uint32_t dst) {
    const double a = (src >> 24) / 255.0;
    uint32_t out = 0xFF000000;
    for (int shift : {0, 8, 16})
      out |= static_cast<uint32_t>(std::lround(Channel(src, shift) * a + Channel(dst, shift) * (1 - a))) << shift;
    return out;
  };
  ExpectFrame(
      ref_,
      [&](int x, int y) {
        uint32_t c = kBackground;
        if (x >= 8 && x < 40 && y >= 8 && y < 24) c = blend(0x40FF8000, c);
        if (x >= 24 && x < 56 && y >= 16 && y < 40) c = blend(0xC00000FF, c);
        return c;
      },
      1);
}

TEST_F(DrawingTest, DepthOrderWithLessEqual) {
  DiffuseOnly();
  R().SetRenderState(D3DRS_ZENABLE, 1);
  R().SetRenderState(D3DRS_ZWRITEENABLE, 1);
  R().SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Near red first, then far green over it, then blue at the same depth as the red.
  ASSERT_EQ(DrawQuad(4, 4, 30, 30, 0xFFFF0000, 0.25f), 0);
  ASSERT_EQ(DrawQuad(16, 16, 44, 40, 0xFF00FF00, 0.75f), 0);
  ASSERT_EQ(DrawQuad(24, 0, 60, 10, 0xFF0000FF, 0.25f), 0);
  Finish();
  ExpectFrame(ref_, [](int x, int y) {
    if (x >= 24 && x < 60 && y < 10) return 0xFF0000FFu;  // equal depth passes
    if (x >= 4 && x < 30 && y >= 4 && y < 30) return 0xFFFF0000u;
    if (x >= 16 && x < 44 && y >= 16 && y < 40) return 0xFF00FF00u;
    return kBackground;
  });
}

TEST_F(DrawingTest, AlphaTestKeepsTexelsAtOrAboveTheReference) {
  auto texel = [](int x, int y) { return static_cast<uint32_t>((x + 4 * y) * 16) << 24 | 0xFFFFFF; };
  CachableTextureC alphas;
  ASSERT_TRUE(static_cast<TiledTexture*>(alphas.GetTexture())->Create(ref_.DeviceInterface(), 4, 4, 1, 1, texel));
  R().SetTexture(&alphas, 0);
  R().SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  R().SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  R().SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  R().SetRenderState(D3DRS_ALPHAREF, 0x80);
  R().SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // Each texel covers 4 x 4 pixels.
  ASSERT_EQ(DrawQuad(0, 0, 16, 16, 0xFFFFFFFF), 0);
  Finish();
  ExpectFrame(ref_, [&](int x, int y) {
    if (x >= 16 || y >= 16) return kBackground;
    return (texel(x / 4, y / 4) >> 24) >= 0x80 ? 0xFFFFFFFFu : kBackground;
  });
}

// Untransformed vertices through the renderer's camera and projection.
struct WorldVertex {
  float x, y, z;
  float nx, ny, nz;
  DWORD diffuse;
};
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

TEST_F(DrawingTest, LinearVertexFogByDepth) {
  R().SetViewer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0), 0);
  R().SetProjection(1, 1000, 1.5707964f);
  DiffuseOnly();
  const float start = 10, end = 50;
  R().SetRenderState(D3DRS_FOGENABLE, 1);
  R().SetRenderState(D3DRS_FOGCOLOR, 0x00FFFFFF);
  R().SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  R().SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
  R().SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
  // Three walls filling the screen side by side at depths 5, 30 and 60.
  const float depths[3] = {5, 30, 60};
  for (int i = 0; i < 3; ++i) {
    const float z = depths[i];
    // Screen thirds of a 64-wide screen: x in [-1, 1] maps to pixels, aspect 4:3.
    const float x0 = (-1 + 2 * i / 3.0f) * z * (4 / 3.0f), x1 = (-1 + 2 * (i + 1) / 3.0f) * z * (4 / 3.0f);
    WorldVertex wall[4] = {{x0, -z, z, 0, 0, -1, 0xFF0000FF},
                           {x0, z, z, 0, 0, -1, 0xFF0000FF},
                           {x1, -z, z, 0, 0, -1, 0xFF0000FF},
                           {x1, z, z, 0, 0, -1, 0xFF0000FF}};
    ASSERT_EQ(R().DrawPrimitive(D3DPT_TRIANGLESTRIP, kWorldFvf, wall, 2, sizeof(WorldVertex)), 0);
  }
  Finish();
  auto fogged = [&](float z) {
    const double f = std::clamp((end - z) / (end - start), 0.0f, 1.0f);
    const uint32_t fog = static_cast<uint32_t>(std::lround(255 * (1 - f)));
    const uint32_t blue = static_cast<uint32_t>(std::lround(255 * f + 255 * (1 - f)));
    return 0xFF000000u | fog << 16 | fog << 8 | blue;
  };
  // Sample the middle of each third, away from the seams.
  for (int i = 0; i < 3; ++i) {
    const int x = 64 * (2 * i + 1) / 6;
    const uint32_t got = ref_.BackBufferPixel(x, 24), want = fogged(depths[i]);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(got, shift), Channel(want, shift), 2) << i << " " << shift;
  }
}

// A sphere of latitude and longitude bands around the origin.
std::vector<WorldVertex> SphereTriangles(float radius, int bands) {
  auto point = [&](int lat, int lon) {
    const float theta = std::numbers::pi_v<float> * lat / bands, phi = 2 * std::numbers::pi_v<float> * lon / bands;
    const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
    return WorldVertex{radius * nx, radius * ny, radius * nz, nx, ny, nz, 0xFFFFFFFF};
  };
  std::vector<WorldVertex> out;
  for (int lat = 0; lat < bands; ++lat)
    for (int lon = 0; lon < bands; ++lon) {
      WorldVertex a = point(lat, lon), b = point(lat + 1, lon), c = point(lat + 1, lon + 1), d = point(lat, lon + 1);
      out.insert(out.end(), {a, b, c, a, c, d});
    }
  return out;
}

// Pixels at which the lit sphere is sampled: the centre, left, right, above, below.
constexpr int kSamples[5][2] = {{32, 24}, {22, 24}, {42, 24}, {32, 16}, {32, 32}};

// The green level of the sphere at each sample, lit by the sun along the
// given direction and seen from (0, 0, -10) looking along +z.
std::array<int, 5> LitSphere(D3DXVECTOR3 sun) {
  ReferenceRenderer ref;
  CDirect3DDevice8& r = ref.Renderer();
  r.SetSunPosition(sun.x, sun.y, sun.z, 0, 0);
  r.CreateFromDD(ref.Display(), 64, 48);  // the sun reaches light 0 here
  r.SetViewer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -10), 0);
  r.SetProjection(1, 100, 0.8f);
  r.SetRenderState(D3DRS_AMBIENT, 0);
  CD3DMaterial material;
  material.Diffuse = {1, 1, 1, 1};
  r.SetMaterial(&material);
  r.SetRenderState(D3DRS_ZENABLE, 1);
  r.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  r.Clear(nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  r.BeginScene();
  std::vector<WorldVertex> sphere = SphereTriangles(3, 32);
  r.DrawPrimitive(D3DPT_TRIANGLELIST, kWorldFvf, sphere.data(), static_cast<DWORD>(sphere.size() / 3),
                  sizeof(WorldVertex));
  r.EndScene();
  std::array<int, 5> levels{};
  for (int i = 0; i < 5; ++i) levels[i] = Channel(ref.BackBufferPixel(kSamples[i][0], kSamples[i][1]), 8);
  return levels;
}

// The diffuse level at a sample worked out here: the ray through the pixel
// centre meets the sphere, whose normal there is dotted with the light.
int ExpectedLevel(int px, int py, D3DXVECTOR3 sun) {
  const double yScale = 1 / std::tan(0.4), xScale = yScale / (64.0 / 48.0);
  const double dx = (px - 32) / 32.0 / xScale, dy = (24 - py) / 24.0 / yScale, dz = 1;
  // |(0, 0, -10) + t d|^2 = 9, nearest root.
  const double a = dx * dx + dy * dy + dz * dz, b = -20 * dz, c = 100 - 9;
  const double t = (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
  const double nx = t * dx / 3, ny = t * dy / 3, nz = (t * dz - 10) / 3;
  const double length = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
  const double lit = -(nx * sun.x + ny * sun.y + nz * sun.z) / length;
  return static_cast<int>(std::lround(255 * std::max(0.0, lit)));
}

TEST(Drawing, LitSphereFollowsTheLightDirection) {
  const D3DXVECTOR3 suns[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {1, 0, 1}, {0, -1, 1}, {-1, 1, 0.5f}};
  for (const D3DXVECTOR3& sun : suns) {
    const std::array<int, 5> levels = LitSphere(sun);
    // Gouraud shading between the band corners stays within a few levels.
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(levels[i], ExpectedLevel(kSamples[i][0], kSamples[i][1], sun), 6)
          << "sun (" << sun.x << ", " << sun.y << ", " << sun.z << ") sample " << i;
  }
}

TEST_F(DrawingTest, BltDrawsATiledImageCellByCell) {
  // A 16 x 16 image in 2 x 2 tiles of 8 x 8; every pixel its own colour.
  auto pixel = [](int x, int y) { return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | (x + y) * 4; };
  CachableTextureC image;
  ASSERT_TRUE(static_cast<TiledTexture*>(image.GetTexture())->Create(ref_.DeviceInterface(), 8, 8, 2, 2, pixel));
  CRect rect(2, 3, 14, 15);
  {
    StateRestoreC scope(&R());
    ASSERT_EQ(R().Blt(rect, &image, 1.0f, true, 1.0f), 0);
  }
  EXPECT_EQ(rect.right, 14);
  EXPECT_EQ(rect.bottom, 15);
  Finish();
  // The last column and row of cells stop one pixel short of the rectangle's
  // right and bottom edges.
  ExpectFrame(ref_, [&](int x, int y) {
    if (x >= 2 && x < 13 && y >= 3 && y < 14) return pixel(x - 2, y - 3);
    return kBackground;
  });
}

}  // namespace

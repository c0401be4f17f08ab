// Coverage, interpolation, depth and clipping of the reference rasteriser,
// each checked against pixels worked out here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gfx/d3dx/d3dx_math.h"
#include "gfx/tests/raster_fixture.h"

namespace gfx {
namespace {

using testing::Argb;
using testing::Byte;
using testing::Near;
using testing::RasterTest;
using testing::ScreenVertex;
using testing::WorldVertex;
using testing::kScreenFvf;
using testing::kWorldFvf;

// Whether the pixel centre (px, py) is inside the clockwise triangle by the
// top-left rule, worked out in double precision on the exact coordinates.
bool CoveredByTopLeftRule(const ScreenVertex* v, double px, double py) {
  for (int i = 0; i < 3; ++i) {
    const ScreenVertex& a = v[i];
    const ScreenVertex& b = v[(i + 1) % 3];
    double dx = b.x - a.x, dy = b.y - a.y;
    double e = dx * (py - a.y) - dy * (px - a.x);
    bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    if (e < 0 || (e == 0 && !topLeft)) return false;
  }
  return true;
}

TEST_F(RasterTest, FlatTriangleCoversExactlyTheTopLeftRulePixels) {
  // Vertices on quarter pixels and on pixel centres, so that edges pass
  // exactly through centres and the rule decides.
  const std::vector<std::array<ScreenVertex, 3>> triangles = {
      {{{2, 2, 0, 1, 0xFFFFFFFF}, {12, 2, 0, 1, 0xFFFFFFFF}, {2, 12, 0, 1, 0xFFFFFFFF}}},
      {{{20.25f, 1.5f, 0, 1, 0xFFFFFFFF}, {30.75f, 9.25f, 0, 1, 0xFFFFFFFF}, {16, 14, 0, 1, 0xFFFFFFFF}}},
      {{{4, 16, 0, 1, 0xFFFFFFFF}, {14, 26, 0, 1, 0xFFFFFFFF}, {4, 30, 0, 1, 0xFFFFFFFF}}},
  };
  for (const auto& t : triangles) {
    ClearTo(0xFF000000);
    Draw(D3DPT_TRIANGLELIST, 1, t.data(), kScreenFvf);
    int covered = 0;
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) {
        bool expected = CoveredByTopLeftRule(t.data(), x, y);
        covered += expected;
        ASSERT_EQ(Pixel(x, y), expected ? 0xFFFFFFFFu : 0xFF000000u) << "pixel " << x << "," << y;
      }
    EXPECT_GT(covered, 20);
  }
  // The first triangle by hand: x from 2, y from 2, and x + y below 14 (the
  // hypotenuse is a right edge, excluded).
  ClearTo(0xFF000000);
  Draw(D3DPT_TRIANGLELIST, 1, triangles[0].data(), kScreenFvf);
  EXPECT_EQ(Pixel(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(2, 11), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(2, 12), 0xFF000000u);
  EXPECT_EQ(Pixel(11, 2), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(12, 2), 0xFF000000u);
  EXPECT_EQ(Pixel(7, 6), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(7, 7), 0xFF000000u);
}

TEST_F(RasterTest, TrianglesSharingAnEdgeTouchEachPixelOnce) {
  // A quad as a strip, added onto black: a pixel drawn twice would be 0x80.
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  const ScreenVertex quad[4] = {{3.5f, 3.2f, 0, 1, 0xFF404040}, {20.7f, 5.1f, 0, 1, 0xFF404040},
                                {4.1f, 25.3f, 0, 1, 0xFF404040}, {27.9f, 22.6f, 0, 1, 0xFF404040}};
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, kScreenFvf);
  int drawn = 0;
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) {
      uint32_t p = Pixel(x, y);
      ASSERT_TRUE(p == 0xFF000000u || p == 0xFF404040u) << std::hex << p << " at " << x << "," << y;
      drawn += p == 0xFF404040u;
    }
  EXPECT_GT(drawn, 300);
}

TEST_F(RasterTest, GouraudColoursAreInterpolatedAcrossTheTriangle) {
  const ScreenVertex t[3] = {{0, 0, 0, 1, 0xFFFF0000}, {32, 0, 0, 1, 0xFF00FF00}, {0, 32, 0, 1, 0xFF0000FF}};
  Draw(D3DPT_TRIANGLELIST, 1, t, kScreenFvf);
  // With equal rhw the weights are plain barycentrics: at (x, y) green has
  // x / 32, blue y / 32 and red the rest.
  for (auto [x, y] : {std::pair{0, 0}, {8, 4}, {16, 10}, {3, 27}, {20, 11}}) {
    double g = x / 32.0, b = y / 32.0, r = 1 - g - b;
    EXPECT_TRUE(Near(Pixel(x, y), Argb(255, Byte(r), Byte(g), Byte(b)))) << std::hex << Pixel(x, y) << " at " << x;
  }
  // Flat shading takes the first vertex's colour.
  ClearTo(0xFF000000);
  Device()->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  Draw(D3DPT_TRIANGLELIST, 1, t, kScreenFvf);
  EXPECT_EQ(Pixel(20, 11), 0xFFFF0000u);
}

TEST_F(RasterTest, ColoursArePerspectiveCorrect) {
  // The far end has rhw 1/4: at the screen midpoint between a near white
  // vertex (rhw 1) and a far black one, the weight of black is
  // (0.5 * 0.25) / (0.5 * 1 + 0.5 * 0.25) = 0.2.
  const ScreenVertex t[4] = {{0, 0, 0, 1, 0xFFFFFFFF},
                             {32, 0, 0, 0.25f, 0xFF000000},
                             {0, 32, 0, 1, 0xFFFFFFFF},
                             {32, 32, 0, 0.25f, 0xFF000000}};
  Draw(D3DPT_TRIANGLESTRIP, 2, t, kScreenFvf);
  EXPECT_TRUE(Near(Pixel(16, 5), Argb(255, Byte(0.8), Byte(0.8), Byte(0.8)))) << std::hex << Pixel(16, 5);
}

TEST_F(RasterTest, CullModesFollowTheWinding) {
  const ScreenVertex clockwise[3] = {{2, 2, 0, 1, 0xFFFFFFFF}, {20, 2, 0, 1, 0xFFFFFFFF}, {2, 20, 0, 1, 0xFFFFFFFF}};
  const ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    DWORD cull;
    bool clockwiseDrawn, counterDrawn;
  };
  for (Case c : {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}}) {
    Device()->SetRenderState(D3DRS_CULLMODE, c.cull);
    ClearTo(0xFF000000);
    Draw(D3DPT_TRIANGLELIST, 1, clockwise, kScreenFvf);
    EXPECT_EQ(Pixel(5, 5) == 0xFFFFFFFFu, c.clockwiseDrawn) << c.cull;
    ClearTo(0xFF000000);
    Draw(D3DPT_TRIANGLELIST, 1, counter, kScreenFvf);
    EXPECT_EQ(Pixel(5, 5) == 0xFFFFFFFFu, c.counterDrawn) << c.cull;
  }
}

TEST_F(RasterTest, DepthTestKeepsTheNearerTriangleInEitherOrder) {
  const ScreenVertex nearT[3] = {{0, 0, 0.25f, 1, 0xFFFF0000}, {32, 0, 0.25f, 1, 0xFFFF0000}, {0, 32, 0.25f, 1, 0xFFFF0000}};
  const ScreenVertex farT[3] = {{0, 0, 0.75f, 1, 0xFF00FF00}, {32, 0, 0.75f, 1, 0xFF00FF00}, {0, 32, 0.75f, 1, 0xFF00FF00}};
  Draw(D3DPT_TRIANGLELIST, 1, nearT, kScreenFvf);
  Draw(D3DPT_TRIANGLELIST, 1, farT, kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
  ClearTo(0xFF000000);
  Draw(D3DPT_TRIANGLELIST, 1, farT, kScreenFvf);
  Draw(D3DPT_TRIANGLELIST, 1, nearT, kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
  // LESSEQUAL lets an equal depth through; LESS does not.
  Draw(D3DPT_TRIANGLELIST, 1, std::array<ScreenVertex, 3>{{{0, 0, 0.25f, 1, 0xFF0000FF}, {32, 0, 0.25f, 1, 0xFF0000FF},
                                                           {0, 32, 0.25f, 1, 0xFF0000FF}}}.data(), kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
  Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  Draw(D3DPT_TRIANGLELIST, 1, nearT, kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
  // A z bias lifts a coplanar triangle in front of the one drawn before.
  Device()->SetRenderState(D3DRS_ZBIAS, 2);
  Draw(D3DPT_TRIANGLELIST, 1, std::array<ScreenVertex, 3>{{{0, 0, 0.25f, 1, 0xFF00FFFF}, {32, 0, 0.25f, 1, 0xFF00FFFF},
                                                           {0, 32, 0.25f, 1, 0xFF00FFFF}}}.data(), kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFF00FFFFu);
  Device()->SetRenderState(D3DRS_ZBIAS, 0);
  Draw(D3DPT_TRIANGLELIST, 1, nearT, kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFF00FFFFu);  // behind the biased one now
  ClearTo(0xFF000000);
  Draw(D3DPT_TRIANGLELIST, 1, nearT, kScreenFvf);
  // With z writes off a nearer triangle still draws but leaves the depth.
  Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  Device()->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  const ScreenVertex nearest[3] = {{0, 0, 0.1f, 1, 0xFFFFFFFF}, {32, 0, 0.1f, 1, 0xFFFFFFFF}, {0, 32, 0.1f, 1, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLELIST, 1, nearest, kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFFFFFFFFu);
  Device()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  Draw(D3DPT_TRIANGLELIST, 1, nearT, kScreenFvf);
  EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
}

TEST_F(RasterTest, EveryDepthCompareFunction) {
  // Stored depth 0.5; an incoming 0.25, 0.5 or 0.75 passes as the function says.
  struct Case {
    DWORD func;
    bool less, equal, greater;
  };
  const Case cases[] = {{D3DCMP_NEVER, false, false, false},    {D3DCMP_LESS, true, false, false},
                        {D3DCMP_EQUAL, false, true, false},     {D3DCMP_LESSEQUAL, true, true, false},
                        {D3DCMP_GREATER, false, false, true},   {D3DCMP_NOTEQUAL, true, false, true},
                        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true}};
  for (const Case& c : cases) {
    for (auto [z, expected] : {std::pair{0.25f, c.less}, {0.5f, c.equal}, {0.75f, c.greater}}) {
      ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0), D3D_OK);
      Device()->SetRenderState(D3DRS_ZFUNC, c.func);
      const ScreenVertex t[3] = {{0, 0, z, 1, 0xFFFFFFFF}, {32, 0, z, 1, 0xFFFFFFFF}, {0, 32, z, 1, 0xFFFFFFFF}};
      Draw(D3DPT_TRIANGLELIST, 1, t, kScreenFvf);
      EXPECT_EQ(Pixel(3, 3) == 0xFFFFFFFFu, expected) << "func " << c.func << " z " << z;
    }
  }
}

TEST_F(RasterTest, TransformedVerticesLandWhereTheMatricesSay) {
  D3DXMATRIX viewProjection = SetCamera({0, 0, -5}, {0, 0, 0}, 3.14159265f / 2, 1.0f, 100.0f);
  const WorldVertex t[3] = {{-2, 2, 0, 0xFFFFFFFF}, {2, 2, 0, 0xFFFFFFFF}, {-2, -2, 0, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLELIST, 1, t, kWorldFvf);
  // Each corner through view and projection by the math helpers, then the viewport.
  ScreenVertex screen[3];
  for (int i = 0; i < 3; ++i) {
    D3DXVECTOR3 p(t[i].x, t[i].y, t[i].z), s;
    D3DXVec3TransformCoord(&s, &p, &viewProjection);
    screen[i] = {(s.x + 1) * 16, (1 - s.y) * 16, s.z, 1, 0};
  }
  // At distance 5 with a 90 degree view, 2 units are 2/5 of the half screen.
  EXPECT_NEAR(screen[0].x, 16 - 16 * 0.4, 1e-4);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) {
      bool inside = CoveredByTopLeftRule(screen, x, y);
      // Pixels right on an edge may go either way after rounding; test the clear cases.
      bool nearEdge = CoveredByTopLeftRule(screen, x - 0.01, y - 0.01) != CoveredByTopLeftRule(screen, x + 0.01, y + 0.01);
      if (!nearEdge) {
        ASSERT_EQ(Pixel(x, y) == 0xFFFFFFFFu, inside) << x << "," << y;
      }
    }
  // The depth that lands in the buffer is the projected z of the plane z = 0.
  D3DXVECTOR3 centre(0, 0, 0), projected;
  D3DXVec3TransformCoord(&projected, &centre, &viewProjection);
  const ScreenVertex behind[3] = {{0, 0, projected.z + 0.001f, 1, 0xFF00FF00}, {32, 0, projected.z + 0.001f, 1, 0xFF00FF00},
                                  {0, 32, projected.z + 0.001f, 1, 0xFF00FF00}};
  Draw(D3DPT_TRIANGLELIST, 1, behind, kScreenFvf);
  EXPECT_EQ(Pixel(12, 12), 0xFFFFFFFFu);
}

TEST_F(RasterTest, TrianglesCrossingTheNearPlaneAreClipped) {
  // A floor under the eye that reaches behind it: without clipping the
  // vertices behind the eye would fold the floor over the sky.
  SetCamera({0, 1, 0}, {0, 1, 1}, 3.14159265f / 2, 0.5f, 100.0f);
  const WorldVertex floor[4] = {{-50, 0, -50, 0xFF00FF00}, {-50, 0, 50, 0xFF00FF00}, {50, 0, -50, 0xFF00FF00},
                                {50, 0, 50, 0xFF00FF00}};
  Draw(D3DPT_TRIANGLESTRIP, 2, floor, kWorldFvf);
  // The floor's horizon is the middle row: below it green, above it black.
  for (UINT x = 0; x < kSize; ++x) {
    EXPECT_EQ(Pixel(x, kSize - 1), 0xFF00FF00u) << x;
    EXPECT_EQ(Pixel(x, 0), 0xFF000000u) << x;
    EXPECT_EQ(Pixel(x, 12), 0xFF000000u) << x;
  }
  // A triangle entirely behind the eye draws nothing.
  ClearTo(0xFF000000);
  const WorldVertex behind[3] = {{-5, 0, -5, 0xFFFFFFFF}, {5, 5, -5, 0xFFFFFFFF}, {5, 0, -5, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLELIST, 1, behind, kWorldFvf);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) ASSERT_EQ(Pixel(x, y), 0xFF000000u);
}

TEST_F(RasterTest, TrianglesFarBeyondTheScreenEdgesAreClippedToTheGuardBand) {
  // Corners thousands of screen widths away (the square of side 2X lies
  // inside the triangle): clipped against the guard band they still cover
  // the whole screen, with the colours interpolated from the far corners.
  SetCamera({0, 0, -1}, {0, 0, 0}, 3.14159265f / 2, 0.5f, 10.0f);
  const float X = 20000;
  const WorldVertex t[3] = {{-X, X, 0, 0xFFFF0000}, {3 * X, X, 0, 0xFFFF0000}, {-X, -3 * X, 0, 0xFF0000FF}};
  Draw(D3DPT_TRIANGLELIST, 1, t, kWorldFvf);
  // Screen point (x, y) shows world (x / 16 - 1, 1 - y / 16); blue weighs (X - wy) / 4X there.
  for (UINT y = 0; y < kSize; y += 5)
    for (UINT x = 0; x < kSize; x += 5) {
      double wy = 1 - y / 16.0, blue = (X - wy) / (4 * X);
      ASSERT_TRUE(Near(Pixel(x, y), Argb(255, Byte(1 - blue), 0, Byte(blue)))) << std::hex << Pixel(x, y);
    }
}

TEST_F(RasterTest, IndexedDrawsFromBuffersAndUserMemory) {
  const ScreenVertex v[5] = {{0, 0, 0, 1, 0xFFFF0000}, {0, 0, 0, 1, 0xFFFF0000}, {16, 0, 0, 1, 0xFFFF0000},
                             {0, 16, 0, 1, 0xFFFF0000}, {16, 16, 0, 1, 0xFFFF0000}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};  // from base vertex 1
  auto vb = MakeVertexBuffer(v, sizeof v, kScreenFvf);
  ComPtr<IDirect3DIndexBuffer8> ib;
  ASSERT_EQ(Device()->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.Put()), D3D_OK);
  uint8_t* p;
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices, sizeof indices);
  ib->Unlock();
  ASSERT_EQ(Device()->SetVertexShader(kScreenFvf), D3D_OK);
  ASSERT_EQ(Device()->SetStreamSource(0, vb.Get(), sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(Device()->SetIndices(ib.Get(), 1), D3D_OK);
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(15, 15), 0xFFFF0000u);
  EXPECT_EQ(Pixel(16, 15), 0xFF000000u);
  // The same quad from user memory, moved right by the vertices, as a fan.
  const ScreenVertex fan[4] = {{16, 16, 0, 1, 0xFF00FF00}, {16, 0, 0, 1, 0xFF00FF00}, {32, 0, 0, 1, 0xFF00FF00},
                               {32, 16, 0, 1, 0xFF00FF00}};
  const uint32_t fanIndices[4] = {0, 1, 2, 3};
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, 4, 2, fanIndices, D3DFMT_INDEX32, fan,
                                             sizeof(ScreenVertex)),
            D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  EXPECT_EQ(Pixel(16, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(31, 15), 0xFF00FF00u);
  EXPECT_EQ(Pixel(31, 16), 0xFF000000u);
}

TEST_F(RasterTest, LinesPointsAndWireframe) {
  const ScreenVertex line[2] = {{2, 5, 0, 1, 0xFFFFFFFF}, {10, 5, 0, 1, 0xFFFFFFFF}};
  Device()->SetRenderState(D3DRS_LASTPIXEL, 0);
  Draw(D3DPT_LINELIST, 1, line, kScreenFvf);
  for (UINT x = 0; x < 12; ++x) EXPECT_EQ(Pixel(x, 5) == 0xFFFFFFFFu, x >= 2 && x < 10) << x;
  const ScreenVertex points[2] = {{20.4f, 20.6f, 0, 1, 0xFFFF0000}, {25, 3, 0, 1, 0xFF00FF00}};
  Draw(D3DPT_POINTLIST, 2, points, kScreenFvf);
  EXPECT_EQ(Pixel(20, 21), 0xFFFF0000u);
  EXPECT_EQ(Pixel(25, 3), 0xFF00FF00u);
  ClearTo(0xFF000000);
  Device()->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  const ScreenVertex t[3] = {{4, 4, 0, 1, 0xFFFFFFFF}, {24, 4, 0, 1, 0xFFFFFFFF}, {4, 24, 0, 1, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLELIST, 1, t, kScreenFvf);
  EXPECT_EQ(Pixel(10, 4), 0xFFFFFFFFu);  // on the top edge
  EXPECT_EQ(Pixel(4, 10), 0xFFFFFFFFu);  // on the left edge
  EXPECT_EQ(Pixel(8, 8), 0xFF000000u);   // inside stays empty
}

TEST_F(RasterTest, DrawingStaysInsideTheViewport) {
  D3DVIEWPORT8 vp{8, 8, 8, 8, 0, 1};
  ASSERT_EQ(Device()->SetViewport(&vp), D3D_OK);
  const ScreenVertex big[3] = {{-100, -100, 0, 1, 0xFFFFFFFF}, {300, -100, 0, 1, 0xFFFFFFFF}, {-100, 300, 0, 1, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLELIST, 1, big, kScreenFvf);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) {
      bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
      ASSERT_EQ(Pixel(x, y) == 0xFFFFFFFFu, inside) << x << "," << y;
    }
}

TEST_F(RasterTest, PresentKeepsTheFrameForReadBack) {
  const ScreenVertex t[3] = {{0, 0, 0, 1, 0xFF123456}, {32, 0, 0, 1, 0xFF123456}, {0, 32, 0, 1, 0xFF123456}};
  Draw(D3DPT_TRIANGLELIST, 1, t, kScreenFvf);
  ASSERT_EQ(Device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ClearTo(0xFF000000);  // the next frame starts; the shown one stays
  EXPECT_EQ(Ref().PresentedFrame()->PixelAt(3, 3), 0xFF123456u);
  EXPECT_EQ(Pixel(3, 3), 0xFF000000u);
}

}  // namespace
}  // namespace gfx

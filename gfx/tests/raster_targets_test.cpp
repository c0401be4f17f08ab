// Depth and stencil formats, render-target formats, vertex declarations
// over several streams and texture coordinate sets of the reference rasteriser.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/tests/raster_fixture.h"

namespace gfx {
namespace {

using testing::RasterTest;
using testing::ScreenVertex;
using testing::kScreenFvf;

class TargetTest : public RasterTest {
 protected:
  void FillScreen(DWORD colour, float z) {
    const ScreenVertex quad[4] = {{0, 0, z, 1, colour}, {32, 0, z, 1, colour}, {0, 32, z, 1, colour}, {32, 32, z, 1, colour}};
    Draw(D3DPT_TRIANGLESTRIP, 2, quad, kScreenFvf);
  }
  void UseDepth(D3DFORMAT format) {
    ComPtr<IDirect3DSurface8> depth, target;
    ASSERT_EQ(Device()->CreateDepthStencilSurface(kSize, kSize, format, D3DMULTISAMPLE_NONE, depth.Put()), D3D_OK);
    Device()->GetRenderTarget(target.Put());
    ASSERT_EQ(Device()->SetRenderTarget(target.Get(), depth.Get()), D3D_OK);
  }
};

TEST_F(TargetTest, DepthFormatsKeepTheirPrecision) {
  // Two depths 2^-20 apart: one step of a 24- or 32-bit buffer is far
  // smaller, one of a 16-bit buffer far larger, so with LESS the second
  // triangle shows only where the buffer tells them apart.
  struct Case {
    D3DFORMAT format;
    bool separated;
  };
  for (Case c : {Case{D3DFMT_D16, false}, Case{D3DFMT_D24S8, true}, Case{D3DFMT_D32, true}}) {
    UseDepth(c.format);
    ClearTo(0xFF000000);
    Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // 0.25 lies well inside one 16-bit step (16384 of 65535, after rounding).
    FillScreen(0xFFFF0000, 0.25f);
    FillScreen(0xFF00FF00, 0.25f - 1.0f / (1 << 20));
    EXPECT_EQ(Pixel(5, 5), c.separated ? 0xFF00FF00u : 0xFFFF0000u) << "format " << c.format;
    // And the order of clearly different depths holds in every format.
    FillScreen(0xFF0000FF, 0.9f);
    EXPECT_NE(Pixel(5, 5), 0xFF0000FFu);
  }
}

TEST_F(TargetTest, StencilMarksAndMasks) {
  UseDepth(D3DFMT_D24S8);
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
            D3D_OK);
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  Device()->SetRenderState(D3DRS_STENCILENABLE, 1);
  // Mark the top-left triangle with 1, drawing nothing visible.
  Device()->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  Device()->SetRenderState(D3DRS_STENCILREF, 1);
  Device()->SetRenderState(D3DRS_STENCILPASS, 3);  // replace
  Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  const ScreenVertex mark[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {32, 0, 0, 1, 0xFFFFFFFF}, {0, 32, 0, 1, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLELIST, 1, mark, kScreenFvf);
  EXPECT_EQ(Pixel(3, 3), 0xFF000000u);
  // Then draw green only where the stencil equals 1.
  Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  Device()->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  Device()->SetRenderState(D3DRS_STENCILPASS, 1);  // keep
  FillScreen(0xFF00FF00, 0);
  EXPECT_EQ(Pixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(Pixel(28, 28), 0xFF000000u);
  // Clearing the depth leaves the stencil marks, and clearing the stencil
  // leaves the depth.
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  FillScreen(0xFF00FF00, 0);
  EXPECT_EQ(Pixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(Pixel(28, 28), 0xFF000000u);
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  Device()->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  FillScreen(0xFF0000FF, 0.25f);
  ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
  Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  FillScreen(0xFFFFFFFF, 0.5f);
  EXPECT_EQ(Pixel(28, 28), 0xFF0000FFu);  // the depth of 0.25 is still there
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // The colour write mask keeps the channels it leaves out.
  Device()->SetRenderState(D3DRS_STENCILENABLE, 0);
  ClearTo(0xFF00FF00);
  Device()->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
  FillScreen(0xFFFF00FF, 0);
  EXPECT_EQ(Pixel(3, 3), 0xFFFFFF00u);
}

TEST_F(TargetTest, SixteenBitBackBuffersStoreTheTopBits) {
  struct Case {
    D3DFORMAT format;
    uint32_t read;  // 0xFF8040C0 cut to the format's bits, widened again by repeating them
  };
  // R5G6B5: 16, 16, 24 -> 0x84, 0x41, 0xC6; X1R5G5B5: 16, 8, 24 -> 0x84, 0x42, 0xC6.
  for (Case c : {Case{D3DFMT_R5G6B5, 0xFF8441C6}, Case{D3DFMT_X1R5G5B5, 0xFF8442C6}}) {
    MakeDevice(kSize, kSize, c.format, true);
    Device()->SetRenderState(D3DRS_LIGHTING, 0);
    ClearTo(0xFF000000);
    FillScreen(0xFF8040C0, 0);
    EXPECT_EQ(Pixel(4, 4), c.read) << "format " << c.format;
  }
}

TEST_F(TargetTest, DeclarationsReadSeveralStreams) {
  // Positions (already in clip space: every matrix is the identity) in
  // stream 0, colours in stream 1.
  const float positions[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f};
  const DWORD colours[] = {0xFF00FFFF, 0xFF00FFFF, 0xFF00FFFF};
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
                               D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  DWORD shader = 0;
  ASSERT_EQ(Device()->CreateVertexShader(declaration, nullptr, &shader, 0), D3D_OK);
  auto p = MakeVertexBuffer(positions, sizeof positions, 0);
  auto c = MakeVertexBuffer(colours, sizeof colours, 0);
  Device()->SetStreamSource(0, p.Get(), 12);
  Device()->SetStreamSource(1, c.Get(), 4);
  ASSERT_EQ(Device()->SetVertexShader(shader), D3D_OK);
  ASSERT_EQ(Device()->BeginScene(), D3D_OK);
  ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  ASSERT_EQ(Device()->EndScene(), D3D_OK);
  // The triangle covers the top-left half of the screen.
  EXPECT_EQ(Pixel(2, 2), 0xFF00FFFFu);
  EXPECT_EQ(Pixel(29, 29), 0xFF000000u);
}

// Shaders made as the library makes them, from a declaration and a token
// program, whose inputs the device cannot read: each draw fails with the
// Direct3D error and leaves the target alone; the device stays usable.
TEST_F(TargetTest, DeclarationsTheDeviceCannotReadFailTheDraw) {
  const float positions[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f};
  const DWORD function[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};  // vs.1.1, mov oPos, v0
  struct Case {
    const char* what;
    std::vector<DWORD> declaration;
    bool program = true;
  };
  const Case cases[] = {
      // Fixed-function processing needs a position; a program reads what it declares.
      {"no position", {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()}, false},
      {"an unknown data type", {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, 9), D3DVSD_END()}},
      {"a stream past the last", {D3DVSD_STREAM(20), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_END()}},
      {"inputs past the stride",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3),
        D3DVSD_END()}},
      {"a stream without data",
       {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
        D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()}},
  };
  auto p = MakeVertexBuffer(positions, sizeof positions, 0);
  Device()->SetRenderState(D3DRS_LIGHTING, 0);
  for (const Case& c : cases) {
    ClearTo(0xFF000000);
    DWORD shader = 0;
    ASSERT_EQ(Device()->CreateVertexShader(c.declaration.data(), c.program ? function : nullptr, &shader, 0), D3D_OK) << c.what;
    Device()->SetStreamSource(0, p.Get(), 12);
    Device()->SetStreamSource(1, nullptr, 0);
    ASSERT_EQ(Device()->SetVertexShader(shader), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    EXPECT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << c.what;
    const ScreenVertex user[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {32, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 32, 0.5f, 1, 0xFFFFFFFF}};
    EXPECT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, user, 12), D3DERR_INVALIDCALL) << c.what;
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
    EXPECT_EQ(Pixel(2, 2), 0xFF000000u) << c.what;
    Device()->SetVertexShader(kScreenFvf);
    Device()->DeleteVertexShader(shader);
  }
  EXPECT_EQ(Device()->TestCooperativeLevel(), D3D_OK);
  FillScreen(0xFF00FF00, 0.5f);
  EXPECT_EQ(Pixel(2, 2), 0xFF00FF00u);
}

TEST_F(TargetTest, StagesReadTheCoordinateSetTheyName) {
  struct TwoSetVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u0, v0, u1, v1;
  };
  // Set 0 points at the texture's left (red) texel, set 1 at its right (green).
  auto t = MakeArgbTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
  Device()->SetTexture(0, t.Get());
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  const TwoSetVertex tri[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f},
                               {32, 0, 0, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f},
                               {0, 32, 0, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f}};
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;
  Draw(D3DPT_TRIANGLELIST, 1, tri, fvf);
  EXPECT_EQ(Pixel(3, 3), 0xFFFF0000u);
  Device()->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
  Draw(D3DPT_TRIANGLELIST, 1, tri, fvf);
  EXPECT_EQ(Pixel(3, 3), 0xFF00FF00u);
}

TEST_F(TargetTest, SameInputGivesTheSameBytes) {
  auto frame = [&] {
    ClearTo(0xFF000000);
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const ScreenVertex t[3] = {{1.3f, 2.7f, 0.2f, 0.9f, 0x80FF3300}, {30.1f, 5.5f, 0.6f, 0.3f, 0x4000FFCC},
                               {7.7f, 31.2f, 0.9f, 0.7f, 0xC03344FF}};
    Draw(D3DPT_TRIANGLELIST, 1, t, kScreenFvf);
    std::vector<uint32_t> pixels;
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  EXPECT_EQ(frame(), frame());
}

}  // namespace
}  // namespace gfx

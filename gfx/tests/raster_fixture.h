// A reference device with a square back buffer and a depth buffer, vertex
// records for drawing, and read-back of the pixels, for the visual tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/d3dx/d3dx_math.h"
#include "gfx/tests/gl_mirror.h"
#include "gfx/tests/ref_fixture.h"

namespace gfx::testing {

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  DWORD colour;
};
inline constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct TexturedScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
inline constexpr DWORD kTexturedScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct WorldVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  DWORD colour;
};
inline constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Every visual test runs on the reference device, and again (the run with
// GREENHOLLOW_TEST_GL_MIRROR=1) with the OpenGL device drawing every call
// beside it: each frame the test reads, and the last one, is then compared
// with the reference frame (see gl_mirror.h for the tolerances).
class RasterTest : public RefDeviceTest {
 protected:
  static constexpr UINT kSize = 32;

  void SetUp() override {
    SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Test adapter")});
    MakeDevice(kSize, kSize, D3DFMT_A8R8G8B8, true);
    if (GlMirrorRequested()) {
      std::string reason;
      mirror_ = MakeMirroredDevice(MakeRefAdapter(0x10DE, 0x0110, "Test adapter"), params_, device_, reason);
      if (!mirror_) GTEST_SKIP() << "no OpenGL context: " << reason;
    }
    Device()->SetRenderState(D3DRS_LIGHTING, 0);
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ClearTo(0xFF000000);
  }

  void TearDown() override {
    if (mirror_ && !::testing::Test::HasFatalFailure()) CheckMirroredFrame();
    device_.Reset();
    mirror_.reset();
    RefDeviceTest::TearDown();
  }
  // The GL device's back buffer against the reference device's, once per new frame.
  void CheckMirroredFrame() {
    if (!mirror_ || Ref().Calls().size() == checkedCalls_) return;
    checkedCalls_ = Ref().Calls().size();
    ExpectFramesAgree(*mirror_, *Ref().BackBufferSurface());
  }

  IDirect3DDevice8* Device() { return device_.Get(); }
  void ClearTo(DWORD colour) {
    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
  }

  template <class Vertex>
  void Draw(D3DPRIMITIVETYPE type, UINT count, const Vertex* vertices, DWORD fvf) {
    ASSERT_EQ(Device()->SetVertexShader(fvf), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    ASSERT_EQ(Device()->DrawPrimitiveUP(type, count, vertices, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
  }

  uint32_t Pixel(UINT x, UINT y) {
    CheckMirroredFrame();
    return Ref().BackBufferSurface()->PixelAt(x, y);
  }
  std::shared_ptr<gl::GlBackend> mirror_;
  size_t checkedCalls_ = 0;

  // View from eye towards at (y up) and a square perspective of fovY radians;
  // returns view x projection.
  D3DXMATRIX SetCamera(D3DXVECTOR3 eye, D3DXVECTOR3 at, float fovY, float zNear, float zFar) {
    D3DXMATRIX view, projection, both;
    D3DXVECTOR3 up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, fovY, 1.0f, zNear, zFar);
    Device()->SetTransform(D3DTS_VIEW, &view);
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    return *D3DXMatrixMultiply(&both, &view, &projection);
  }

  // A managed vertex buffer (fvf 0: declared layout) holding the bytes.
  ComPtr<IDirect3DVertexBuffer8> MakeVertexBuffer(const void* bytes, UINT size, DWORD fvf) {
    ComPtr<IDirect3DVertexBuffer8> vb;
    EXPECT_EQ(Device()->CreateVertexBuffer(size, 0, fvf, D3DPOOL_MANAGED, vb.Put()), D3D_OK);
    uint8_t* p = nullptr;
    if (vb && SUCCEEDED(vb->Lock(0, 0, &p, 0))) {
      std::memcpy(p, bytes, size);
      vb->Unlock();
    }
    return vb;
  }

  // A texture whose level holds the given raw bytes, row after row.
  ComPtr<IDirect3DTexture8> MakeTexture(UINT width, UINT height, D3DFORMAT format, UINT levels = 1) {
    ComPtr<IDirect3DTexture8> t;
    EXPECT_EQ(Device()->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, t.Put()), D3D_OK);
    return t;
  }
  static void FillLevel(IDirect3DTexture8* t, UINT level, const void* bytes, UINT rowBytes, UINT rows) {
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(level, &r, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t*>(r.pBits) + static_cast<size_t>(y) * r.Pitch,
                  static_cast<const uint8_t*>(bytes) + static_cast<size_t>(y) * rowBytes, rowBytes);
    t->UnlockRect(level);
  }
  // An A8R8G8B8 texture from 0xAARRGGBB texels (stored blue, green, red, alpha).
  ComPtr<IDirect3DTexture8> MakeArgbTexture(UINT width, UINT height, const std::vector<uint32_t>& texels) {
    auto t = MakeTexture(width, height, D3DFMT_A8R8G8B8);
    std::vector<uint8_t> bytes;
    for (uint32_t c : texels)
      for (int shift : {0, 8, 16, 24}) bytes.push_back(static_cast<uint8_t>(c >> shift));
    FillLevel(t.Get(), 0, bytes.data(), width * 4, height);
    return t;
  }
  // A screen-filling quad whose texture coordinates run from (u0, v0) at the
  // top-left pixel's corner to (u1, v1) at the bottom-right one: placed half a
  // pixel up and left so that texels fall on pixels.
  void DrawTexturedQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                        DWORD colour = 0xFFFFFFFF) {
    const TexturedScreenVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, colour, u0, v0},
                                          {x1 - 0.5f, y0 - 0.5f, 0, 1, colour, u1, v0},
                                          {x0 - 0.5f, y1 - 0.5f, 0, 1, colour, u0, v1},
                                          {x1 - 0.5f, y1 - 0.5f, 0, 1, colour, u1, v1}};
    Draw(D3DPT_TRIANGLESTRIP, 2, quad, kTexturedScreenFvf);
  }
};

// Each channel of a and b differs by at most tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 1) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

inline uint32_t Argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

// The nearest byte to v in 0..1.
inline int Byte(double v) { return static_cast<int>(std::floor(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }

}  // namespace gfx::testing

// A reference device with a square back buffer and a depth buffer, vertex
// records for drawing, and read-back of the pixels, for the visual tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

class RasterTest : public RefDeviceTest {
 protected:
  static constexpr UINT kSize = 32;

  void SetUp() override {
    SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Test adapter")});
    MakeDevice(kSize, kSize, D3DFMT_A8R8G8B8, true);
    Device()->SetRenderState(D3DRS_LIGHTING, 0);
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ClearTo(0xFF000000);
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

  uint32_t Pixel(UINT x, UINT y) { return Ref().BackBufferSurface()->PixelAt(x, y); }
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

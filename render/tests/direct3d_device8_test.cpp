// The Direct3D 8 renderer's deciding slots and its resource wrappers, seen
// through the reference device's call log and state.
#include "prismor/direct3d_device8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/render/reference_renderer.h"
#include "testsupport/render/tiled_texture.h"

namespace {

using namespace gfx;
using testsupport::ReferenceRenderer;

// Each test gets its own reference renderer, already set up. Set-up itself calls the device, so
// the log is cleared first and Calls holds just what the test caused.
class Direct3DDevice8Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ref_);
    ref_.Device().ClearLog();
  }
  CDirect3DDevice8& R() { return ref_.Renderer(); }
  const std::vector<std::string>& Calls() { return ref_.Device().Calls(); }

  ReferenceRenderer ref_;
};

// Eight four-byte fields, 32 bytes in all, in the order the vertex format below lays down; 32 is
// also the stride the draws fall back on.
struct Vertex {
  float x, y, z, rhw;
  DWORD colour, specular;
  float u, v;
};
// 0x4 + 0x40 + 0x80 + 0x100 = 0x1c4, the value that shows up in the call log.
constexpr DWORD kVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

TEST_F(Direct3DDevice8Test, EmptyDrawsFailWithoutDrawing) {
  EXPECT_EQ(R().DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), platform::E_FAIL);
  EXPECT_EQ(R().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0, 1), platform::E_FAIL);
  EXPECT_EQ(R().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 0), platform::E_FAIL);
  EXPECT_TRUE(Calls().empty());
  Vertex v[3] = {};
  // The user-pointer form sets the shader before it looks at the count.
  EXPECT_EQ(R().DrawPrimitive(D3DPT_TRIANGLELIST, kVertexFvf, v, 0, 0), platform::E_FAIL);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVertexShader(0x1c4)"}));
  unsigned short indices[3] = {0, 1, 2};
  EXPECT_EQ(R().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kVertexFvf, v, 0, indices, 3, 0), platform::E_FAIL);
  // The indexed user-pointer form, refused for its vertex count of 0, adds no entry: the one above
  // is still the only one.
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_TRUE(ref_.Device().Draws().empty());
}

TEST_F(Direct3DDevice8Test, UserPointerDraws) {
  ASSERT_EQ(R().BeginScene(), 0);
  Vertex v[4] = {};
  // This form takes a primitive count: 4 strip vertices make 2 triangles.
  EXPECT_EQ(R().DrawPrimitive(D3DPT_TRIANGLESTRIP, kVertexFvf, v, 2, 0), 0);
  unsigned short indices[37] = {};
  EXPECT_EQ(R().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kVertexFvf, v, 4, indices, 36, 99), 0);
  // The indexed form takes an index count and derives the primitives: 36 / 3 = 12, and 37 / 3 = 12
  // with the odd index dropped.
  EXPECT_EQ(R().DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kVertexFvf, v, 4, indices, 37, 0), 0);
  R().EndScene();
  const auto& draws = ref_.Device().Draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].stride, 32u);  // stride 0 means 32
  EXPECT_EQ(draws[0].primitiveCount, 2u);
  EXPECT_EQ(draws[1].primitiveCount, 12u);
  EXPECT_EQ(draws[2].primitiveCount, 12u);
  EXPECT_EQ(draws[2].stride, 32u);
  EXPECT_EQ(draws[2].vertexShader, kVertexFvf);
}

TEST_F(Direct3DDevice8Test, PresentTurnsTheFrontBufferFlag) {
  // Read rather than assumed, because set-up has already presented once.
  const bool first = R().IsUsingFrontBuffer();
  R().Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(R().IsUsingFrontBuffer(), first);
  R().Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(R().IsUsingFrontBuffer(), first);
}

TEST_F(Direct3DDevice8Test, LostDeviceSkipsTheScene) {
  ref_.Device().SimulateDeviceLost();
  // BeginScene checks the device's condition first and hands its code back. A regained device
  // still answers "not reset" until it is reset, so neither call reaches the scene.
  EXPECT_EQ(R().BeginScene(), D3DERR_DEVICELOST);
  ref_.Device().SimulateDeviceRegained();
  EXPECT_EQ(R().BeginScene(), D3DERR_DEVICENOTRESET);
  EXPECT_TRUE(Calls().empty());  // no scene was begun
}

TEST_F(Direct3DDevice8Test, InvalidShaderHandleAndFillSurface) {
  // The all-ones handle is turned down before the device sees it, and FillSurface reports success
  // without sending anything, so the log is empty after both.
  EXPECT_EQ(R().SetVertexShader(0xFFFFFFFF), D3DERR_INVALIDCALL);
  EXPECT_EQ(R().FillSurface(0x1234), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(R().SetVertexShader(D3DFVF_XYZ), 0);
  EXPECT_EQ(ref_.Device().State().vertexShader, DWORD{D3DFVF_XYZ});
}

TEST_F(Direct3DDevice8Test, BuffersAndStreams) {
  CVertexBuffer vb;
  EXPECT_EQ(static_cast<int>(vb), 0);
  // The first argument, 7 here, does not appear in the logged call; size, usage, format and pool
  // do.
  ASSERT_EQ(R().CreateVertexBuffer(7, 96, kVertexFvf, vb, 0, D3DPOOL_MANAGED), 0);
  EXPECT_EQ(static_cast<int>(vb), 1);
  IDirect3DVertexBuffer8* first = *vb.Get();
  // The extra reference keeps the old buffer alive past the next creation. If Release then returns
  // 0, the handle had already dropped its own.
  first->AddRef();
  // Creating into the same handle gives the old device buffer up.
  ASSERT_EQ(R().CreateVertexBuffer(0, 64, kVertexFvf, vb, 0, D3DPOOL_MANAGED), 0);
  EXPECT_EQ(first->Release(), 0u);
  CIndexBuffer ib;
  ASSERT_EQ(R().CreateIndexBuffer(64, ib, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED), 0);
  // Index buffer sizes grow to a multiple of 32 above the request: 64 becomes 96 and 100 becomes
  // 128. This form takes no pool and asks for pool 2, D3DPOOL_SYSTEMMEM, where the call above
  // passes D3DPOOL_MANAGED through as 1.
  ASSERT_EQ(R().CreateIndexBufferManaged(100, ib, 0, D3DFMT_INDEX16), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateVertexBuffer(96,0x0,0x1c4,1)", "CreateVertexBuffer(64,0x0,0x1c4,1)",
                                               "CreateIndexBuffer(96,0x0,101,1)", "CreateIndexBuffer(128,0x0,101,2)"}));
  ref_.Device().ClearLog();
  // The stride comes before the stream number, unlike Direct3D's own SetStreamSource.
  EXPECT_EQ(R().SetStreamSource(vb, 32, 0), 0);
  EXPECT_EQ(R().SetIndices(ib, 4), 0);
  const auto& state = ref_.Device().State();
  EXPECT_EQ(state.streams[0].buffer.Get(), static_cast<IDirect3DVertexBuffer8*>(*vb.Get()));
  EXPECT_EQ(state.streams[0].stride, 32u);
  EXPECT_EQ(state.indices.Get(), static_cast<IDirect3DIndexBuffer8*>(*ib.Get()));
  EXPECT_EQ(state.baseVertexIndex, 4u);
  // Locks on the wrappers, and on an empty one.
  unsigned char* data = nullptr;
  EXPECT_EQ(vb.Get()->Lock(0, 0, &data, 0), 0);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(vb.Get()->Unlock(), 0);
  D3DINDEXBUFFER_DESC desc;
  EXPECT_EQ(ib.Get()->GetDesc(&desc), 0);
  EXPECT_EQ(desc.Size, 128u);
  // A wrapper that holds no device buffer can still be called: locking fails with an error,
  // Release returns 0 and the conversions give null.
  CVertexBuffer8 empty;
  EXPECT_EQ(empty.Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(empty.Release(), 0);
  CIndexBuffer8 emptyIndices;
  EXPECT_EQ(emptyIndices.Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(static_cast<IDirect3DVertexBuffer7*>(empty), nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(emptyIndices), nullptr);
}

TEST_F(Direct3DDevice8Test, TexturesBindTheirCurrentTile) {
  CachableTextureC* texture = nullptr;
  ASSERT_EQ(R().D3DXCreateTexture(16, 8, texture, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED), 0);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetCacheSlot(), -1);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture->GetTexture()->GetLevelDesc(0, desc), 0);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);  // format 0 means R5G6B5
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(R().SetTexture(texture, 1), 0);
  EXPECT_EQ(ref_.Device().State().textures[1].Get(),
            static_cast<IDirect3DTexture8*>(*texture->GetTexture()));
  EXPECT_EQ(R().SetTexture(nullptr, 1), 0);
  EXPECT_EQ(ref_.Device().State().textures[1].Get(), nullptr);
  // The caller owns the object that D3DXCreateTexture made.
  delete texture;
  // A tiled texture binds the tile it is set to.
  CachableTextureC tiled;
  // The cast holds only while the texture inside a default-built CachableTextureC is a
  // TiledTexture.
  auto* tiles = static_cast<testsupport::TiledTexture*>(tiled.GetTexture());
  ASSERT_TRUE(tiles->Create(ref_.DeviceInterface(), 4, 4, 2, 1, [](int, int) { return 0xFFFFFFFFu; }));
  tiles->SetTileIndex(1);
  R().SetTexture(&tiled, 0);
  EXPECT_EQ(ref_.Device().State().textures[0].Get(), static_cast<IDirect3DTexture8*>(*tiles));
  // Changing the index does not rebind: the stage keeps tile 1 while the texture now converts to
  // tile 0.
  tiles->SetTileIndex(0);
  EXPECT_NE(ref_.Device().State().textures[0].Get(), static_cast<IDirect3DTexture8*>(*tiles));
}

TEST_F(Direct3DDevice8Test, SurfacesAndCopies) {
  CDirectDrawSurface8 empty;
  EXPECT_EQ(empty.Release(), 0);
  CDDSurfaceDesc desc;
  EXPECT_EQ(empty.GetDesc(desc), D3DERR_INVALIDCALL);
  EXPECT_EQ(static_cast<IDirectDrawSurface7*>(empty), nullptr);

  // Fill the back buffer, copy a part of it into an image surface and back.
  R().SetBackgroundColor(0, 0, 255);
  R().Clear(nullptr, D3DCLEAR_TARGET);
  CDirectDrawSurface8 image;
  ASSERT_EQ(R().CreateImageSurface(8, 8, D3DFMT_X8R8G8B8, image), 0);
  ASSERT_EQ(image.GetDesc(desc), 0);
  EXPECT_EQ(desc.Width, 8u);
  RECT part{0, 0, 8, 8};
  ASSERT_EQ(image.CopySurface(&R(), &part), 0);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(image.LockRect(&locked, nullptr, 0), 0);
  EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits) & 0xFFFFFF, 0x0000FFu);
  image.UnlockRect();
  // Blt does nothing on this path.
  EXPECT_EQ(image.Blt(&part, static_cast<CachableTextureC*>(nullptr), &part, 0), 0);
  // Clearing to red first means that blue found afterwards came from the image. The rectangle's
  // right and bottom edges are exclusive: (7, 7) is copied, (8, 8) stays red.
  R().SetBackgroundColor(255, 0, 0);
  R().Clear(nullptr, D3DCLEAR_TARGET);
  ASSERT_EQ(R().CopySurface(image, &part), 0);  // image back into the back buffer at (0, 0)
  EXPECT_EQ(ref_.BackBufferPixel(7, 7) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(ref_.BackBufferPixel(8, 8) & 0xFFFFFF, 0xFF0000u);
  // CopyRect from another renderer's back buffer (here the image) to a point of this one.
  struct ImageRenderer : CDirect3DDevice8 {
    CDirectDrawSurface* surface = nullptr;
    // The source renderer was given no device, so its pixels are reached through this override and
    // the destination's device does the copying.
    CDirectDrawSurface* GetSurface() override { return surface; }
  } source;
  source.surface = &image;
  // The 4 by 4 block lands on (20, 10) to (23, 13), leaving (24, 14) red.
  CRect from(0, 0, 4, 4), to(20, 10, 24, 14);
  ASSERT_EQ(R().CopyRect(to, &source, from), 0);
  EXPECT_EQ(ref_.BackBufferPixel(20, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(ref_.BackBufferPixel(24, 14) & 0xFFFFFF, 0xFF0000u);
  // Refilling a surface object gives up the surface it held.
  CDirectDrawSurface8 target;
  ASSERT_EQ(R().GetRenderTarget(target), 0);
  IDirect3DSurface8* held = target;
  // AddRef minus 1 reads the count without changing it. Refilling releases one reference and takes
  // one, so the count must match; a leak would leave it one higher.
  const uint32_t count = held->AddRef() - 1;
  held->Release();
  ASSERT_EQ(R().GetRenderTarget(target), 0);
  EXPECT_EQ(held->AddRef() - 1, count);
  held->Release();
  ASSERT_EQ(R().SetRenderTarget(&target, nullptr), 0);
}

TEST_F(Direct3DDevice8Test, DeviceAndSets) {
  // The int conversion tells whether the renderer holds a device: 1 here, 0 for the bare one
  // below.
  EXPECT_EQ(static_cast<int>(R()), 1);
  CDirect3DDevice8 none;
  EXPECT_EQ(static_cast<int>(none), 0);
  EXPECT_EQ(none.GetDC(), nullptr);
  EXPECT_EQ(none.ReleaseDC(nullptr), 0);
  // Set from a renderer of the same path takes its device and back buffer.
  EXPECT_EQ(none.Set(static_cast<Render3D*>(&R())), 0);
  EXPECT_EQ(static_cast<IDirect3DDevice8*>(none), ref_.DeviceInterface());
  EXPECT_EQ(static_cast<IDirect3DSurface8*>(*none.GetSurface()), ref_.Device().BackBufferSurface());
  EXPECT_EQ(none.GetAvailableTextureMem(), ref_.DeviceInterface()->GetAvailableTextureMem());
}

}  // namespace

/*
 * Drives the reference device and its Direct3D object through the Direct3D 8 interface, then looks
 * behind that interface at the call log, the draw records, the back buffer's pixels and the
 * presented frame. The device tests start from the fixture's 64 x 32 device with a depth buffer,
 * while the two tests of the Direct3D object set up their own adapters or folder tree. Draws
 * succeed only between BeginScene and EndScene, so the order of calls within a test matters. A
 * refused call must leave the state and the draw records as they were.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gfx/tests/ref_fixture.h"
#include "testsupport/temp_dir.h"

namespace gfx {
namespace {

using testing::RefDeviceTest;

// The member order must match kColouredFvf: a transformed position with rhw, then the diffuse
// colour. Five 4-byte members without padding make 20 bytes, the stride written as a plain 20 in
// the draws below.
struct ColouredVertex {
  float x, y, z, rhw;
  DWORD colour;
};
constexpr DWORD kColouredFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

TEST_F(RefDeviceTest, FvfSizesAndVertexCounts) {
  EXPECT_EQ(FvfVertexSize(kColouredFvf), 20u);
  EXPECT_EQ(FvfVertexSize(0x1C4), 32u);  // XYZRHW, diffuse, specular, one texture set
  // A position and a normal take 12 bytes each and a default texture set two floats: 12 + 12 + 8 =
  // 32.
  EXPECT_EQ(FvfVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), 32u);
  // Two steps above XYZB1 is XYZB2, a position with two blend weights: 12 + 8. The bit at 16 gives
  // texture set 0 three floats (12 bytes), while set 1 keeps the default two (8 bytes), 40 in all.
  EXPECT_EQ(FvfVertexSize((D3DFVF_XYZB1 + 2) | D3DFVF_TEX2 | (1u << 16)), 12u + 8 + 12 + 8);
  // A list needs three vertices for each triangle. A strip shares them, so 4 triangles need 4 + 2
  // vertices and 4 lines need 4 + 1.
  EXPECT_EQ(VertexCountFor(D3DPT_TRIANGLELIST, 4), 12u);
  EXPECT_EQ(VertexCountFor(D3DPT_TRIANGLESTRIP, 4), 6u);
  EXPECT_EQ(VertexCountFor(D3DPT_LINESTRIP, 4), 5u);
}

TEST_F(RefDeviceTest, CallLogOfASmallDraw) {
  ColouredVertex quad[4] = {{0, 0, 0, 1, 0xFFFF0000}, {10, 0, 0, 1, 0xFF00FF00},
                            {0, 10, 0, 1, 0xFF0000FF}, {10, 10, 0, 1, 0xFFFFFFFF}};
  // The whole log is compared below, so whatever was recorded before this point has to go first.
  Ref().ClearLog();
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->SetVertexShader(kColouredFvf), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColouredVertex)), D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  // The log prints values as numbers: 0x44 is XYZRHW (0x4) with diffuse (0x40), 137 is
  // D3DRS_LIGHTING, and 5,2,20 are the strip type, the primitive count and the stride.
  std::vector<std::string> expected = {"BeginScene", "SetVertexShader(0x44)", "SetRenderState(137,0x0)",
                                       "DrawPrimitiveUP(5,2,20)", "EndScene", "Present"};
  EXPECT_EQ(Ref().Calls(), expected);
  ASSERT_EQ(Ref().Draws().size(), 1u);
  const DrawRecord& draw = Ref().Draws()[0];
  EXPECT_EQ(draw.type, D3DPT_TRIANGLESTRIP);
  EXPECT_EQ(draw.primitiveCount, 2u);
  EXPECT_EQ(draw.vertexShader, kColouredFvf);
  // The record holds raw bytes: a strip of 2 triangles reads 4 vertices of 20 bytes, so 80. The
  // size is asserted first because memcmp would otherwise read past a shorter record.
  ASSERT_EQ(draw.vertices.size(), sizeof quad);
  EXPECT_EQ(std::memcmp(draw.vertices.data(), quad, sizeof quad), 0);
}

TEST_F(RefDeviceTest, DrawsAreCheckedAgainstTheirBuffers) {
  IDirect3DDevice8* d = device_.Get();
  ColouredVertex v[3] = {};
  // Outside a scene, with no primitives, or with a bad type: refused.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 20), D3DERR_INVALIDCALL);
  ASSERT_EQ(d->BeginScene(), D3D_OK);
  // Scenes do not nest. The refused second call leaves the first scene open, and the draws below
  // rely on that.
  EXPECT_EQ(d->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, 20), D3DERR_INVALIDCALL);
  // The primitive types run from 1 to 6, so 7 is the first value past the triangle fan.
  EXPECT_EQ(d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(7), 1, v, 20), D3DERR_INVALIDCALL);

  ComPtr<IDirect3DVertexBuffer8> vb;
  // Room for exactly four vertices. Their contents are never set, as only the ranges and the byte
  // count matter here.
  ASSERT_EQ(d->CreateVertexBuffer(4 * 20, 0, kColouredFvf, D3DPOOL_MANAGED, vb.Put()), D3D_OK);
  ComPtr<IDirect3DIndexBuffer8> ib;
  ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.Put()), D3D_OK);
  uint8_t* p;
  // A size of 0 locks the whole buffer.
  ib->Lock(0, 0, &p, 0);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(p, indices, sizeof indices);
  ib->Unlock();
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
  ASSERT_EQ(d->SetStreamSource(0, vb.Get(), 20), D3D_OK);
  // Two strip triangles from vertex 0 read vertices 0 to 3, exactly filling the buffer. Starting
  // at 1, as in the next draw, would need vertex 4.
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);  // runs past the end
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no indices
  ASSERT_EQ(d->SetIndices(ib.Get(), 0), D3D_OK);
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  // Starting at index 3, two triangles need indices 3 to 8, but the buffer holds only 0 to 5.
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  // The second argument is a base added to each index, so the same index data now reaches vertex
  // 4. The draw is refused although SetIndices itself succeeds.
  ASSERT_EQ(d->SetIndices(ib.Get(), 1), D3D_OK);  // index 3 + 1 is past the last vertex
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);

  // The draw declares 3 vertices from 0, so index 5 lies outside that range even though the index
  // array itself is long enough.
  const uint16_t userIndices[3] = {0, 1, 5};
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, userIndices, D3DFMT_INDEX16, v, 20),
            D3DERR_INVALIDCALL);
  const uint16_t good[3] = {0, 1, 2};
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, good, D3DFMT_INDEX16, v, 20), D3D_OK);
  ASSERT_EQ(d->EndScene(), D3D_OK);
  const auto& draws = Ref().Draws();
  // Only the three accepted draws are recorded: the strip, the indexed list and the indexed draw
  // from user memory.
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[1].call, "DrawIndexedPrimitive");
  // The 16-bit indices are recorded widened to 32 bits, in drawing order.
  EXPECT_EQ(draws[1].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  // Each vertex is stored once: 4 x 20 = 80 bytes, where expanding the six indices would give 120.
  EXPECT_EQ(draws[1].vertices.size(), 80u);
}

TEST_F(RefDeviceTest, ClearAndPresentUseTheBackBuffer) {
  IDirect3DDevice8* d = device_.Get();
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
  // The right and bottom edges are exclusive: this covers x 10 and 11 and y 5 and 6. Pixel (11, 6)
  // is therefore the last one inside and (12, 6) the first one outside.
  D3DRECT r{10, 5, 12, 7};
  ASSERT_EQ(d->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 0, 0), D3D_OK);
  RefSurface* bb = Ref().BackBufferSurface();
  EXPECT_EQ(bb->PixelAt(0, 0), 0xFF102030u);
  EXPECT_EQ(bb->PixelAt(11, 6), 0xFFFFFFFFu);
  EXPECT_EQ(bb->PixelAt(12, 6), 0xFF102030u);

  // The clear keeps to the viewport.
  D3DVIEWPORT8 vp{0, 0, 8, 8, 0, 1};
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0, 0), D3D_OK);
  EXPECT_EQ(bb->PixelAt(7, 7), 0xFF000000u);
  EXPECT_EQ(bb->PixelAt(8, 7), 0xFF102030u);
  // 60 + 8 = 68 runs past the 64-pixel width.
  D3DVIEWPORT8 tooWide{60, 0, 8, 8, 0, 1};
  EXPECT_EQ(d->SetViewport(&tooWide), D3DERR_INVALIDCALL);
  // In 32 bits 0xFFFFFFF0 + 0x20 gives 0x10, which would pass a plain comparison with the width of
  // 64.
  D3DVIEWPORT8 wraps{0xFFFFFFF0u, 0, 0x20, 8, 0, 1};  // X + Width wraps round in 32 bits
  EXPECT_EQ(d->SetViewport(&wraps), D3DERR_INVALIDCALL);

  // There is no presented frame until the first Present.
  EXPECT_EQ(Ref().PresentedFrame(), nullptr);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_NE(Ref().PresentedFrame(), nullptr);
  // The white rectangle lies outside the 8 x 8 viewport, so it survived the last clear and must
  // show up in the frame.
  EXPECT_EQ(Ref().PresentedFrame()->PixelAt(11, 6), 0xFFFFFFFFu);
  EXPECT_EQ(Ref().PresentCount(), 1u);

  // A 16-bit back buffer stores the converted colour; no depth buffer, no z clear.
  MakeDevice(4, 4, D3DFMT_R5G6B5, false);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
  uint16_t pixel;
  std::memcpy(&pixel, Ref().BackBufferSurface()->Bits(), 2);
  // Full red fills the top five bits of R5G6B5: 31 << 11 = 0xF800.
  EXPECT_EQ(pixel, 0xF800);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL);
}

// Walks the device through its states in order: working, lost, regained but not reset, and working
// again. Reset is refused while the device is lost, and again while a default-pool resource is
// alive.
TEST_F(RefDeviceTest, LostDeviceAndReset) {
  IDirect3DDevice8* d = device_.Get();
  ComPtr<IDirect3DTexture8> managed, defaultPool;
  ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.Put()), D3D_OK);
  ASSERT_EQ(d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, defaultPool.Put()),
            D3D_OK);
  // A value other than the default, so that the check after the reset can tell whether render
  // states went back.
  d->SetRenderState(D3DRS_FOGCOLOR, 7);

  Ref().SimulateDeviceLost();
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(d->Reset(&params_), D3DERR_DEVICELOST);
  Ref().SimulateDeviceRegained();
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Default-pool resources must go before a reset.
  EXPECT_EQ(d->Reset(&params_), D3DERR_INVALIDCALL);
  defaultPool.Reset();
  params_.BackBufferWidth = 32;
  ASSERT_EQ(d->Reset(&params_), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(Ref().BackBufferSurface()->Width(), 32u);
  // Starts at 1 so that the 0 expected below has to come from GetRenderState.
  DWORD fog = 1;
  d->GetRenderState(D3DRS_FOGCOLOR, &fog);
  EXPECT_EQ(fog, 0u);
  D3DSURFACE_DESC desc;
  EXPECT_EQ(managed->GetLevelDesc(0, &desc), D3D_OK);  // managed resources survive
}

TEST_F(RefDeviceTest, RenderTargetsAndBackBuffer) {
  IDirect3DDevice8* d = device_.Get();
  ComPtr<IDirect3DSurface8> bb, target, current;
  ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, bb.Put()), D3D_OK);
  // The device has a single back buffer, so 0 is the only valid index.
  EXPECT_EQ(d->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, current.Put()), D3DERR_INVALIDCALL);
  ComPtr<IDirect3DTexture8> tex;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, tex.Put()),
            D3D_OK);
  ASSERT_EQ(tex->GetSurfaceLevel(0, target.Put()), D3D_OK);
  // Passing null for the depth surface unbinds the depth buffer as well, which is why asking for
  // it below gives D3DERR_NOTFOUND.
  ASSERT_EQ(d->SetRenderTarget(target.Get(), nullptr), D3D_OK);
  ASSERT_EQ(d->GetRenderTarget(current.Put()), D3D_OK);
  EXPECT_EQ(current.Get(), target.Get());
  EXPECT_EQ(d->GetDepthStencilSurface(current.Put()), D3DERR_NOTFOUND);
  ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
  EXPECT_EQ(static_cast<RefSurface*>(target.Get())->PixelAt(15, 15), 0xFF00FF00u);
  EXPECT_EQ(Ref().BackBufferSurface()->PixelAt(0, 0), 0xFF000000u);  // untouched
  // A plain image surface cannot be a render target.
  ComPtr<IDirect3DSurface8> image;
  ASSERT_EQ(d->CreateImageSurface(16, 16, D3DFMT_X8R8G8B8, image.Put()), D3D_OK);
  EXPECT_EQ(d->SetRenderTarget(image.Get(), nullptr), D3DERR_INVALIDCALL);
}

TEST(RefDirect3D, AdaptersAreInjectable) {
  RefAdapter a = MakeRefAdapter(0x1002, 0x4E44, "Injected");
  // Lowered so that the 1024-wide texture at the end is refused, showing that the device obeys the
  // injected caps.
  a.halCaps.MaxTextureWidth = a.halCaps.MaxTextureHeight = 512;
  RefAdapter b = MakeRefAdapter(0x104A, 0x0010, "Second");
  b.halAvailable = false;
  SetRefAdapters({a, b});
  auto d3d = ComPtr<IDirect3D8>::Adopt(Direct3DCreate8(D3D_SDK_VERSION));
  // The object keeps the adapters it was created with, so the global list can be put back at once,
  // before an assertion could leave the test early.
  ResetRefAdapters();
  ASSERT_TRUE(d3d);
  EXPECT_EQ(Direct3DCreate8(120), nullptr);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);
  D3DADAPTER_IDENTIFIER8 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
  EXPECT_EQ(id.VendorId, 0x1002u);
  EXPECT_EQ(id.DeviceId, 0x4E44u);
  EXPECT_STREQ(id.Description, "Injected");
  EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
  D3DCAPS8 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.MaxTextureWidth, 512u);
  // Without HAL support adapter 1 refuses only the HAL device type. The reference type still
  // reports caps.
  EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
  ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3D_OK);
  EXPECT_EQ(caps.AdapterOrdinal, 1u);

  ASSERT_EQ(d3d->GetAdapterModeCount(0), 8u);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->EnumAdapterModes(0, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 800u);
  // With 8 modes the valid indices are 0 to 7.
  EXPECT_EQ(d3d->EnumAdapterModes(0, 8, &mode), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_P8, D3DFMT_P8, FALSE), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   D3DFMT_D24S8),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                            static_cast<D3DMULTISAMPLE_TYPE>(3)),
            D3DERR_NOTAVAILABLE);

  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  IDirect3DDevice8* dev = nullptr;
  // The behaviour flags must name a kind of vertex processing, so 0 is refused.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3DERR_INVALIDCALL);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  // The zero size in pp is filled in by CreateDevice and written back to the caller.
  EXPECT_EQ(pp.BackBufferWidth, 1024u);  // windowed: the desktop size
  ComPtr<IDirect3DTexture8> tex;
  EXPECT_EQ(dev->CreateTexture(1024, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.Put()), D3DERR_INVALIDCALL);
  // dev is a raw pointer that owns its reference, so it has to be released by hand.
  dev->Release();
}

TEST(RefDirect3D, AdapterIdsFromDrm) {
  testsupport::TempDir folder("drm-test-");
  const auto root = folder / "drm";
  // A connector entry without ID files, which the search has to pass over to reach card1.
  std::filesystem::create_directories(root / "card0-HDMI-A-1");
  std::filesystem::create_directories(root / "card1" / "device");
  // Each temporary stream closes at the end of its statement, so the text is on disk before it is
  // read. The parser has to cope with the 0x prefix and the newline.
  std::ofstream(root / "card1" / "device" / "vendor") << "0x10de\n";
  std::ofstream(root / "card1" / "device" / "device") << "0x1c82\n";
  DWORD vendor = 0, device = 0;
  EXPECT_TRUE(ReadDrmAdapterIds(root.c_str(), &vendor, &device));
  EXPECT_EQ(vendor, 0x10DEu);
  EXPECT_EQ(device, 0x1C82u);
  std::filesystem::remove_all(root);
  // A missing folder is reported as false.
  EXPECT_FALSE(ReadDrmAdapterIds(root.c_str(), &vendor, &device));
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

TEST_F(RefDeviceTest, CursorKeepsACopyOfItsImage) {
  ComPtr<IDirect3DSurface8> image, wrong;
  ASSERT_EQ(device_->CreateImageSurface(32, 32, D3DFMT_A8R8G8B8, image.Put()), D3D_OK);
  ASSERT_EQ(device_->CreateImageSurface(32, 32, D3DFMT_R5G6B5, wrong.Put()), D3D_OK);
  static_cast<RefSurface*>(image.Get())->Bits()[0] = 0x7F;
  EXPECT_EQ(device_->SetCursorProperties(0, 0, wrong.Get()), D3DERR_INVALIDCALL);
  // The hot spot must lie inside the image: for a width of 32, x may be 0 to 31.
  EXPECT_EQ(device_->SetCursorProperties(32, 0, image.Get()), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->SetCursorProperties(3, 4, image.Get()), D3D_OK);
  // Changes the source after the cursor was set. The 0x7F expected below can then only come from a
  // separate copy.
  static_cast<RefSurface*>(image.Get())->Bits()[0] = 0;
  device_->SetCursorPosition(100, 50, 0);
  // ShowCursor returns the previous visibility: hidden at first, shown on the second call.
  EXPECT_EQ(device_->ShowCursor(TRUE), FALSE);
  EXPECT_EQ(device_->ShowCursor(TRUE), TRUE);
  const auto& cursor = Ref().CursorState();
  EXPECT_EQ(cursor.image->Bits()[0], 0x7F);
  EXPECT_EQ(cursor.hotSpotY, 4u);
  EXPECT_EQ(cursor.x, 100);
}

}  // namespace
}  // namespace gfx

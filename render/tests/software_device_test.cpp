// The software path's framework and device over a scripted DirectDraw layer:
// the framework's code for each failing step, the vertex counts per
// primitive type, the vertex sizes per format, and the buffer draws.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_ddraw7.h"
#include "platform/message_box.h"
#include "platform/window/input_device.h"
#include "platform/window/window.h"
#include "prismor/d3d_application7.h"
#include "prismor/direct3d_device7.h"
#include "prismor/display.h"

namespace {

using namespace gfx;

// The value only has to differ from null, because InitializeFramework answers a null window with
// E_INVALIDARG.
HWND FakeWindow() { return reinterpret_cast<HWND>(uintptr_t(0x1000)); }

// Fields not set here stay zero. The 32-bit format matches the first of the two modes that SetUp
// gives the adapter.
DDSURFACEDESC2 Mode640x480x32() {
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  mode.dwWidth = 640;
  mode.dwHeight = 480;
  PixelFormatOf(D3DFMT_X8R8G8B8, &mode.ddpfPixelFormat);
  return mode;
}

// The adapter list and the faults live outside the fixture, so SetUp installs them and TearDown
// puts them back. Otherwise a fault set by one test could fail a step in the next.
class SoftwareFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    RefAdapter adapter = MakeRefAdapter(0x10DE, 0x0175, "Test adapter");
    // The two modes differ in depth only, and the 32-bit one comes first. The application test
    // depends on that order, since it expects the 16-bit mode to be sorted to the front.
    adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_R5G6B5}};
    SetRefAdapters({adapter});
    ClearRefDD7Faults();
  }
  void TearDown() override {
    ClearRefDD7Faults();
    ResetRefAdapters();
  }
  // The default flags ask for a depth buffer because the last rows of the fault table are about
  // the steps that make one.
  HRESULT Initialize(CDDFramework7& framework, uint32_t flags = D3DFW_FULLSCREEN | D3DFW_ZBUFFER) {
    DDSURFACEDESC2 mode = Mode640x480x32();
    return framework.InitializeFramework(FakeWindow(), nullptr, &IID_IDirect3DRefDevice, &mode, flags);
  }
};

// Each row makes one named call fail. A general error becomes the code of the step it happened in,
// and four different depth buffer steps share D3DFWERR_NOZBUFFER. DDERR_OUTOFVIDEOMEMORY is the
// exception: from either CreateSurface step it comes back unchanged, so a caller can tell lack of
// memory from a missing feature.
TEST_F(SoftwareFramework, EachFailingStepHasItsOwnCode) {
  const struct {
    const char* call;
    HRESULT fault;
    HRESULT expected;
  } cases[] = {
      {"DirectDrawCreateEx", DDERR_GENERIC, D3DFWERR_NODIRECTDRAW},
      {"SetCooperativeLevel", DDERR_GENERIC, D3DFWERR_COULDNTSETCOOPLEVEL},
      {"SetDisplayMode", DDERR_INVALIDMODE, D3DFWERR_BADDISPLAYMODE},
      {"CreateSurface:primary", DDERR_GENERIC, D3DFWERR_NOPRIMARY},
      {"CreateSurface:primary", DDERR_OUTOFVIDEOMEMORY, DDERR_OUTOFVIDEOMEMORY},
      {"GetAttachedSurface", DDERR_NOTFOUND, D3DFWERR_NOBACKBUFFER},
      {"QueryInterface", DDERR_NOINTERFACE, D3DFWERR_NODIRECT3D},
      {"CreateDevice", DDERR_GENERIC, D3DFWERR_NO3DDEVICE},
      {"SetViewport", DDERR_GENERIC, D3DFWERR_NOVIEWPORT},
      {"EnumZBufferFormats", DDERR_GENERIC, D3DFWERR_NOZBUFFER},
      {"CreateSurface:zbuffer", DDERR_GENERIC, D3DFWERR_NOZBUFFER},
      {"CreateSurface:zbuffer", DDERR_OUTOFVIDEOMEMORY, DDERR_OUTOFVIDEOMEMORY},
      {"AddAttachedSurface", DDERR_GENERIC, D3DFWERR_NOZBUFFER},
      {"SetRenderTarget", DDERR_GENERIC, D3DFWERR_NOZBUFFER},
  };
  for (const auto& c : cases) {
    // Every row starts without faults and with a new framework, so the code it checks can come
    // from its own step only.
    ClearRefDD7Faults();
    SetRefDD7Fault(c.call, c.fault);
    CDDFramework7 framework;
    EXPECT_EQ(Initialize(framework), c.expected) << c.call;
    // A failed step gives everything back.
    EXPECT_EQ(framework.GetDirectDraw(), nullptr) << c.call;
    EXPECT_EQ(framework.GetD3DDevice(), nullptr) << c.call;
  }
  // The last row's fault must go before the successful initialization below.
  ClearRefDD7Faults();
  CDDFramework7 framework;
  DDSURFACEDESC2 mode = Mode640x480x32();
  // A null window and a null mode are each refused. The null second argument is not the reason,
  // since Initialize passes the same and succeeds. A refused call also leaves the framework fit
  // for a later, valid one.
  EXPECT_EQ(framework.InitializeFramework(nullptr, nullptr, &IID_IDirect3DRefDevice, &mode, 1), platform::E_INVALIDARG);
  EXPECT_EQ(framework.InitializeFramework(FakeWindow(), nullptr, &IID_IDirect3DRefDevice, nullptr, 1),
            platform::E_INVALIDARG);
  ASSERT_EQ(Initialize(framework), 0);
  EXPECT_NE(framework.GetDepthBuffer(), nullptr);
  EXPECT_EQ(framework.PresentFrame(), 0);
  EXPECT_EQ(framework.ReleaseObjects(), 0);
  // Once its objects are released the framework reports that it is not initialized, so presenting
  // late is an error code and not a use of released surfaces.
  EXPECT_EQ(framework.PresentFrame(), D3DFWERR_NOTINITIALIZED);
}

// The only depth format left is D24X8, which takes 32 bits. The framework does not fall back to it
// and ends with the same code as when the enumeration itself fails.
TEST_F(SoftwareFramework, NoSixteenBitDepthFormatMeansNoZBuffer) {
  RefAdapter adapter = GetRefAdapters()[0];
  adapter.depthFormats = {D3DFMT_D24X8};
  SetRefAdapters({adapter});
  CDDFramework7 framework;
  EXPECT_EQ(Initialize(framework), D3DFWERR_NOZBUFFER);
  EXPECT_EQ(ErrorText7(D3DFWERR_NOZBUFFER, 0), "No ZBuffer");
}

TEST_F(SoftwareFramework, ApplicationPicksTheSoftwareDeviceAndTheRequestedMode) {
  // Failures are shown in a message box, so this handler answers OK at once and the test never
  // waits for a user.
  platform::ScopedMessageBoxHandler boxes([](void*, const char*, const char*, uint32_t) { return platform::IDOK; });
  platform::WNDCLASS windowClass;
  windowClass.proc = &platform::DefWindowProc;
  windowClass.className = "Software path test";
  platform::RegisterClass(windowClass);
  HWND window = platform::CreateWindowEx(0, "Software path test", "", 0, 0, 0, 640, 480, nullptr);
  ASSERT_NE(window, nullptr);
  platform::SetMainWindow(window);
  Render3D* renderer = nullptr;
  // 800 x 600 is not among the modes: shown and refused.
  EXPECT_EQ(Create7(nullptr, renderer, 800, 600, 32), platform::E_FAIL);
  EXPECT_EQ(renderer, nullptr);
  D3D7DeviceEntry* entry = nullptr;
  ASSERT_EQ(SelectDefaultDevice7(&entry, 1), 0);
  EXPECT_EQ(entry->deviceGuid, IID_IDirect3DRefDevice);
  // The modes sort by width, height and depth: 16 bits first.
  ASSERT_EQ(entry->modeCount, 2u);
  EXPECT_EQ(entry->modes[0].ddpfPixelFormat.dwRGBBitCount, 16u);
  EXPECT_EQ(entry->currentMode, 0u);  // the last 640 x 480 x 16 mode
  // A failing step is shown and the application answers E_FAIL.
  std::string shown;
  // The handler writes to shown by reference. Because shown is declared first, it is destroyed
  // after the handler and the reference stays valid.
  platform::ScopedMessageBoxHandler capture([&](void*, const char* text, const char*, uint32_t) {
    shown = text;
    return platform::IDOK;
  });
  SetRefDD7Fault("CreateDevice", DDERR_GENERIC);
  EXPECT_EQ(Create7(nullptr, renderer, 640, 480, 32), platform::E_FAIL);
  EXPECT_EQ(shown, "Could not create the Direct3DDevice object.\n\nThis sample will now exit.");
  ClearRefDD7Faults();
  // The same call succeeds once the fault is gone, so the failed attempt left nothing behind that
  // blocks a second one.
  ASSERT_EQ(Create7(nullptr, renderer, 640, 480, 32), 0);
  ASSERT_NE(dynamic_cast<CDirect3DDevice7*>(renderer), nullptr);
  EXPECT_EQ(renderer->GetAvailableTextureMem(), 0u);
  // The renderer goes first because it draws through the framework's device. ReleaseEnvironment7
  // then gives up the framework, which is why GetFramework7 answers null afterwards.
  delete renderer;
  EXPECT_EQ(GetApplication7().ReleaseEnvironment7(), 0);
  EXPECT_EQ(GetFramework7(), nullptr);
  // The main window is cleared before the window is destroyed, so the global setting never names a
  // dead window.
  platform::SetMainWindow(nullptr);
  platform::DestroyWindow(window);
}

// Without an adapter, enumerating and selecting fail with different codes. A null result pointer
// has its own answer, E_INVALIDARG, even though there is no device to select either.
TEST_F(SoftwareFramework, NoDriverMeansTheEnumerationFailed) {
  SetRefAdapters({});
  D3D7DeviceEntry* entry = nullptr;
  EXPECT_EQ(EnumerateDevices7(nullptr), D3DAPPERR_ENUMERATIONFAILED);
  EXPECT_EQ(SelectDefaultDevice7(&entry, 1), D3DAPPERR_NODESKTOPHAL);
  EXPECT_EQ(SelectDefaultDevice7(nullptr, 1), platform::E_INVALIDARG);
  // Starting from 1 shows that the failing query still writes its output: the 0 below can only
  // come from the call.
  unsigned long memory = 1;
  EXPECT_NE(QueryTotalVideoMemory(&memory), 0);
  EXPECT_EQ(memory, 0u);
}

// Adds a framework that is already initialized and the renderer built on its Direct3D device. If
// Initialize fails, the assertion in SetUp keeps the test body from running.
class SoftwareDevice : public SoftwareFramework {
 protected:
  void SetUp() override {
    SoftwareFramework::SetUp();
    ASSERT_EQ(Initialize(framework_), 0);
    device_ = std::make_unique<CDirect3DDevice7>(framework_.GetD3DDevice());
  }
  void TearDown() override {
    // The renderer is dropped before anything else because it uses the framework's device. The
    // framework itself lasts until the fixture is destroyed.
    device_.reset();
    SoftwareFramework::TearDown();
  }
  // Gives access to the engine under the Direct3D 7 interface, whose log shows what a draw really
  // handed over. The cast is unchecked, so it holds only while the framework's device is a
  // RefDevice7.
  RefDevice* Engine() { return static_cast<RefDevice7*>(framework_.GetD3DDevice())->Engine(); }

  CDDFramework7 framework_;
  std::unique_ptr<CDirect3DDevice7> device_;
};

// For n primitives, lists take n, 2n or 3n vertices, a line strip n + 1, and triangle strips and
// fans n + 2. With n = 4 that gives 4, 8, 12, 5 and 6. The largest, 12, fits in the 16 vertices of
// the array.
TEST_F(SoftwareDevice, PrimitiveCountsBecomeVertexCounts) {
  struct V {
    float x, y, z, rhw;
  } vertices[16] = {};
  const struct {
    D3DPRIMITIVETYPE type;
    DWORD primitives;
    size_t vertices;
  } cases[] = {{D3DPT_POINTLIST, 4, 4},     {D3DPT_LINELIST, 4, 8},      {D3DPT_LINESTRIP, 4, 5},
               {D3DPT_TRIANGLELIST, 4, 12}, {D3DPT_TRIANGLESTRIP, 4, 6}, {D3DPT_TRIANGLEFAN, 4, 6}};
  ASSERT_EQ(device_->BeginSceneBase(), 0);
  for (const auto& c : cases) {
    Engine()->ClearLog();
    ASSERT_EQ(device_->DrawPrimitive(c.type, D3DFVF_XYZRHW, vertices, c.primitives, sizeof(V)), 0) << c.type;
    ASSERT_EQ(Engine()->Draws().size(), 1u);
    // The logged vertices are counted in bytes. For the triangle list that is 12 vertices of 16
    // bytes, 192 in all.
    EXPECT_EQ(Engine()->Draws()[0].vertices.size(), c.vertices * sizeof(V)) << c.type;
    EXPECT_EQ(Engine()->Draws()[0].primitiveCount, c.primitives) << c.type;
  }
  device_->EndSceneBase();
}

// A position takes 12 bytes, or 16 with rhw, a normal 12, each colour 4 and each texture
// coordinate set 8. The last row adds up to 12 + 4 + 3 * 8 = 40.
TEST_F(SoftwareDevice, VertexSizesFollowTheFormat) {
  const struct {
    DWORD fvf;
    UINT size;
  } cases[] = {
      {D3DFVF_XYZ, 12},
      {D3DFVF_XYZRHW, 16},
      {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 24},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32},
      {D3DFVF_XYZ | D3DFVF_TEX2, 28},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX3, 40},
  };
  for (const auto& c : cases) {
    CVertexBuffer buffer;
    // No vertex size is passed, so the device must work it out from the format to know how many
    // vertices fit. The last row asks for 400 bytes: at 40 each that is 10 vertices, while a size
    // of 36 would give 11.
    ASSERT_EQ(device_->CreateVertexBuffer(0, c.size * 10, c.fvf, buffer, 0, D3DPOOL_MANAGED), 0);
    D3DVERTEXBUFFERDESC desc{};
    static_cast<IDirect3DVertexBuffer7*>(*buffer.Get())->GetVertexBufferDesc(&desc);
    EXPECT_EQ(desc.dwNumVertices, 10u) << std::hex << c.fvf;
    D3DVERTEXBUFFER_DESC desc8{};
    ASSERT_EQ(buffer.Get()->GetDesc(&desc8), 0);
    EXPECT_EQ(desc8.Size, c.size * 10) << std::hex << c.fvf;
  }
}

TEST_F(SoftwareDevice, BufferDrawsCheckStreamsAndIndicesAndCount) {
  int primitives = 0, vertices = 0;
  // These first values are thrown away. The call is here so that the totals at the end cover this
  // test's draws alone.
  CDisplay::GetStats(primitives, vertices);
  // Without a stream nothing is drawn and nothing counted.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), platform::E_INVALIDARG);
  CVertexBuffer buffer;
  // 128 bytes hold eight vertices of 16 bytes, numbered 0 to 7.
  ASSERT_EQ(device_->CreateVertexBuffer(0, 16 * 8, D3DFVF_XYZRHW, buffer, 0, D3DPOOL_MANAGED), 0);
  // Streams are numbered from 0, so kStreams itself is the first number out of range.
  EXPECT_EQ(device_->SetStreamSource(buffer, 16, CDirect3DDevice7::kStreams), platform::E_INVALIDARG);
  ASSERT_EQ(device_->SetStreamSource(buffer, 16, 0), 0);
  ASSERT_EQ(device_->BeginSceneBase(), 0);
  // The non-indexed draw needs no index data.
  Engine()->ClearLog();
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), 0);
  EXPECT_EQ(Engine()->Draws().size(), 1u);
  // The triangle needs vertices 6, 7 and 8, and the last one in the buffer is 7.
  EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 1), platform::E_INVALIDARG);  // beyond the buffer
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), platform::E_INVALIDARG);  // no indices
  CIndexBuffer indices;
  ASSERT_EQ(device_->CreateIndexBuffer(8, indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED), 0);
  unsigned char* bytes = nullptr;
  // The first argument is an offset, so the pointer that comes back lies 8 bytes past the start.
  // That is already the end of this buffer, which is why the four indices are copied to the start
  // and not to the locked address.
  ASSERT_EQ(indices.Get()->Lock(8, 0, &bytes, 0), 0);
  EXPECT_EQ(bytes, static_cast<unsigned char*>(*indices.Get()) + 8);
  const uint16_t order[4] = {0, 1, 2, 3};
  std::memcpy(static_cast<unsigned char*>(*indices.Get()), order, sizeof order);
  ASSERT_EQ(device_->SetIndices(indices, 0), 0);
  Engine()->ClearLog();
  // A strip of two triangles takes four indices, all inside the buffer.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 0, 2), 0);
  ASSERT_EQ(Engine()->Draws().size(), 1u);
  EXPECT_EQ(Engine()->Draws()[0].indices.size(), 4u);
  // One triangle from index 2 needs indices 2, 3 and 4, but the 8 bytes hold only indices 0 to 3.
  EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 2, 1), platform::E_INVALIDARG);
  device_->EndSceneBase();
  CDisplay::GetStats(primitives, vertices);
  // Two draws were accepted, each with two triangles from four vertices: 2 + 2 primitives and 4 +
  // 4 vertices. The refused draws add nothing.
  EXPECT_EQ(primitives, 4);
  EXPECT_EQ(vertices, 8);
}

TEST_F(SoftwareDevice, WorldMatricesAndCapsAndCopies) {
  D3DXMATRIX world;
  world.m[3][0] = 7.0f;
  // The matrix set under 256 is read back under D3DTRANSFORMSTATE_WORLD, so the device has to
  // translate the number and cannot just pass it on.
  ASSERT_EQ(device_->SetTransformBase(static_cast<D3DTRANSFORMSTATETYPE>(256), &world), 0);
  D3DXMATRIX read;
  ASSERT_EQ(device_->GetTransform(D3DTRANSFORMSTATE_WORLD, &read), 0);
  EXPECT_EQ(read.m[3][0], 7.0f);
  CD3DDeviceDesc caps;
  // The fill pattern shows which fields GetDeviceCaps writes: MaxTextureWidth gets the adapter's
  // value, while MaxAnisotropy keeps its 0xFFFFFFFF. Callers that need such a field must set it
  // themselves beforehand.
  std::memset(static_cast<void*>(&caps), 0xFF, sizeof caps);
  ASSERT_EQ(device_->GetDeviceCaps(caps), 0);
  EXPECT_EQ(caps.MaxTextureWidth, GetRefAdapters()[0].refCaps.MaxTextureWidth);
  EXPECT_EQ(caps.MaxAnisotropy, 0xFFFFFFFFu);
  // A blit that cannot be made is reported.
  const RECT outside{600, 400, 700, 500};
  EXPECT_NE(device_->CopyRects(*device_->GetSurface(), *device_->GetSurface(), &outside, 1, nullptr), 0);
  EXPECT_EQ(device_->CreateVertexShader(nullptr, nullptr, nullptr, 0), platform::E_FAIL);
}

}  // namespace

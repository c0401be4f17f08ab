// Device set-up (CreateFromDD) against the reference device's call log and
// state, with the adapter rules it applies.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/tests/fake_renderer.h"
#include "testsupport/render/reference_renderer.h"

namespace {

using namespace gfx;
using testsupport::ReferenceRenderer;

ReferenceRenderer::Options NotSetUp(UINT width = 64, UINT height = 48) {
  ReferenceRenderer::Options options;
  options.width = width;
  options.height = height;
  options.setUp = false;
  return options;
}

TEST(DeviceSetup, CallSequenceOnTheDevice) {
  ReferenceRenderer ref(NotSetUp());
  ASSERT_TRUE(ref);
  ref.Renderer().SetBackgroundColor(0x12, 0x34, 0x56);
  ref.Device().ClearLog();
  ASSERT_TRUE(ref.Renderer().CreateFromDD(ref.Display(), 64, 48));
  const std::vector<std::string> expected = {
      "SetTransform(3)",  // the projection, as SetProjection sends it
      "SetTransform(3)",  // and again through the transform cache
      "SetTransform(2)",
      "SetRenderState(139,0x9c9c9c9c)",
      "SetViewport",
      "SetLight(0)",
      "LightEnable(0,1)",
      "SetRenderState(137,0x1)",
      "Clear(1,0x3,0xff123456)",
      "Present",
      "CreateStateBlock(2)",
      "CreateStateBlock(3)",
  };
  EXPECT_EQ(ref.Device().Calls(), expected);
  // Present turned the front-buffer flag over once.
  EXPECT_FALSE(ref.Renderer().IsUsingFrontBuffer());
  EXPECT_EQ(ref.Device().PresentCount(), 1u);
  EXPECT_EQ(ref.BackBufferPixel(10, 10), 0xFF123456u);
}

TEST(DeviceSetup, StatesTheDeviceIsLeftIn) {
  ReferenceRenderer ref;
  ASSERT_TRUE(ref);
  const DeviceState& state = ref.Device().State();
  EXPECT_EQ(state.viewport.X, 0u);
  EXPECT_EQ(state.viewport.Width, 64u);
  EXPECT_EQ(state.viewport.Height, 48u);
  EXPECT_EQ(state.viewport.MaxZ, 1.0f);
  ASSERT_TRUE(state.lights.count(0));
  const LightSlot& sun = state.lights.at(0);
  EXPECT_TRUE(sun.enabled);
  EXPECT_EQ(sun.light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(sun.light.Diffuse.r, 1.0f);
  EXPECT_EQ(sun.light.Specular.g, 0.0f);
  EXPECT_EQ(sun.light.Ambient.b, 0.85f);
  EXPECT_EQ(sun.light.Direction.y, -0.70710677f);
  EXPECT_EQ(sun.light.Direction.z, 0.70710677f);
  EXPECT_EQ(sun.light.Range, std::sqrt(FLT_MAX));
  EXPECT_EQ(sun.light.Attenuation0, 1.0f);
  EXPECT_EQ(state.renderStates[D3DRS_LIGHTING], 1u);
  EXPECT_EQ(state.renderStates[D3DRS_AMBIENT], 0x9C9C9C9Cu);
  // The projection sent is the one built for the render size.
  const int projection = TransformSlot(D3DTS_PROJECTION);
  EXPECT_EQ(std::memcmp(&state.transforms[projection], &ref.Renderer().GetProjectionMatrix(), sizeof(D3DMATRIX)), 0);
  // The caps are the device's.
  D3DCAPS8 caps;
  ref.DeviceInterface()->GetDeviceCaps(&caps);
  EXPECT_EQ(ref.Renderer().GetCaps().MaxTextureWidth, caps.MaxTextureWidth);
  EXPECT_EQ(ref.Renderer().GetCaps().TextureOpCaps, caps.TextureOpCaps);
  EXPECT_FALSE(ref.Renderer().IsZBiasDisabled());
}

TEST(DeviceSetup, WidthZeroStoresOneButSetsAViewportOfZero) {
  prismor_test::FakeRenderer r;
  ASSERT_TRUE(r.CreateFromDD(nullptr, 0, 48));
  EXPECT_EQ(r.Width(), 1);
  EXPECT_EQ(r.lastViewport.Width, 0u);
  EXPECT_EQ(r.lastViewport.Height, 48u);
}

TEST(DeviceSetup, AdapterRules) {
  struct {
    DWORD vendor, device;
    bool bumpOpsRemoved, zBiasDisabled;
  } cases[] = {
      {0x104A, 0x0010, true, false},
      {0x1002, 0x4E44, false, true},
      {0x1002, 0x4E45, false, false},
      {0x10DE, 0x4E44, false, false},
  };
  for (auto c : cases) {
    ReferenceRenderer::Options options;
    options.vendorId = c.vendor;
    options.deviceId = c.device;
    ReferenceRenderer ref(options);
    ASSERT_TRUE(ref);
    D3DCAPS8 caps;
    ref.DeviceInterface()->GetDeviceCaps(&caps);
    const DWORD expected = c.bumpOpsRemoved ? caps.TextureOpCaps & 0xFF9FFFFF : caps.TextureOpCaps;
    EXPECT_EQ(ref.Renderer().GetCaps().TextureOpCaps, expected) << std::hex << c.vendor;
    EXPECT_EQ(ref.Renderer().IsZBiasDisabled(), c.zBiasDisabled) << std::hex << c.vendor << " " << c.device;
  }
}

// Defaults are whatever the device reports after creation or reset: a state
// restored after a change goes back to the device's value.
TEST(DeviceSetup, DefaultsAreCapturedFromTheDevice) {
  ReferenceRenderer ref;
  ASSERT_TRUE(ref);
  CDirect3DDevice8& r = ref.Renderer();
  const DeviceState before = ref.Device().State();
  r.SetRenderStateBase(D3DRS_FOGCOLOR, 0x123456);
  r.SetRenderStateBase(D3DRS_BLENDOP, 3);
  r.SetTextureStageStateBase(7, D3DTSS_RESULTARG, 2);
  r.RestoreRenderState(D3DRS_FOGCOLOR);
  r.RestoreRenderState(D3DRS_BLENDOP);
  r.RestoreTextureStageState(7, D3DTSS_RESULTARG);
  EXPECT_EQ(ref.Device().State().renderStates[D3DRS_FOGCOLOR], before.renderStates[D3DRS_FOGCOLOR]);
  EXPECT_EQ(ref.Device().State().renderStates[D3DRS_BLENDOP], before.renderStates[D3DRS_BLENDOP]);
  EXPECT_EQ(ref.Device().State().stageStates[7][D3DTSS_RESULTARG], before.stageStates[7][D3DTSS_RESULTARG]);
  // Outside the arrays nothing is read or sent.
  ref.Device().ClearLog();
  EXPECT_EQ(r.RestoreRenderState(static_cast<D3DRENDERSTATETYPE>(172)), D3DERR_INVALIDCALL);
  EXPECT_EQ(r.RestoreTextureStageState(8, D3DTSS_COLOROP), D3DERR_INVALIDCALL);
  EXPECT_EQ(r.RestoreTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(29)), D3DERR_INVALIDCALL);
  EXPECT_TRUE(ref.Device().Calls().empty());
}

// The software path reads render states 0 to 152 only; the rest stay unknown.
TEST(DeviceSetup, SoftwarePathCapturesFewerRenderStates) {
  ReferenceRenderer::Options options;
  options.hardware = false;
  ReferenceRenderer ref(options);
  ASSERT_TRUE(ref);
  ref.Device().ClearLog();
  ref.Renderer().RestoreRenderState(D3DRS_SOFTWAREVERTEXPROCESSING);
  ref.Renderer().RestoreRenderState(D3DRS_CLIPPLANEENABLE);
  ASSERT_EQ(ref.Device().Calls().size(), 2u);
  EXPECT_EQ(ref.Device().Calls()[0], "SetRenderState(153,0xffffffff)");
  EXPECT_EQ(ref.Device().Calls()[1], "SetRenderState(152,0x0)");
}

// After a reset the display sets the same renderer up again; the back-buffer
// object gives up its reference first and is refilled afterwards.
TEST(DeviceSetup, ResetWithTheBackBufferReleased) {
  ReferenceRenderer ref;
  ASSERT_TRUE(ref);
  CDirect3DDevice8& r = ref.Renderer();
  ASSERT_EQ(static_cast<int>(*r.GetSurface()), 1);
  IDirect3DSurface8* before = *r.GetSurface();
  const uint32_t held = before->AddRef() - 1;
  before->Release();
  r.GetSurface()->Release();
  // The wrapper's reference is gone.
  EXPECT_EQ(before->AddRef(), held);
  before->Release();
  EXPECT_EQ(static_cast<int>(*r.GetSurface()), 0);
  D3DPRESENT_PARAMETERS params = ref.Device().PresentParameters();
  ASSERT_EQ(ref.DeviceInterface()->Reset(&params), D3D_OK);
  ASSERT_TRUE(r.CreateFromDD(ref.Display(), 64, 48));
  ASSERT_EQ(r.GetBackBuffer(*r.GetSurface()), D3D_OK);
  EXPECT_EQ(static_cast<IDirect3DSurface8*>(*r.GetSurface()), ref.Device().BackBufferSurface());
}

}  // namespace

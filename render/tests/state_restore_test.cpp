// The state shadow: what a scope records, the order of the restore, the
// fog states it leaves, nesting, and the state groups set on top of it.
#include "prismor/state_restore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "render/tests/fake_renderer.h"
#include "testsupport/render/reference_renderer.h"

namespace {

using namespace gfx;
using testsupport::ReferenceRenderer;

// Writes a value the way the device log does, in lower case and without leading zeros. The longest
// result is 10 characters, so 16 are enough.
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Creating the renderer makes device calls of its own, so SetUp clears the log and Calls() starts
// with those of the test.
class StateRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ref_);
    ref_.Device().ClearLog();
  }
  CDirect3DDevice8& R() { return ref_.Renderer(); }
  const std::vector<std::string>& Calls() { return ref_.Device().Calls(); }
  // Reads the device's own state and not the renderer's shadow of it, so it shows what really
  // arrived.
  DWORD DeviceState(D3DRENDERSTATETYPE s) { return ref_.Device().State().renderStates[s]; }
  DWORD DeviceStage(DWORD stage, D3DTEXTURESTAGESTATETYPE t) { return ref_.Device().State().stageStates[stage][t]; }

  ReferenceRenderer ref_;
};

TEST_F(StateRestoreTest, RestoresChangedStatesLastChangeFirst) {
  // Read before the scope opens, since these are the values the restore has to bring back.
  const DWORD blend = DeviceState(D3DRS_ALPHABLENDENABLE), cull = DeviceState(D3DRS_CULLMODE);
  const DWORD fog = DeviceState(D3DRS_FOGCOLOR), colourOp = DeviceStage(1, D3DTSS_COLOROP);
  const DWORD magFilter = DeviceStage(0, D3DTSS_MAGFILTER);
  {
    StateRestoreC scope(&R());
    R().SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    R().SetRenderState(D3DRS_CULLMODE, 1);
    // The restore must go back to the value from before the first change. Recording this call as
    // well would save the 1 set two lines earlier.
    R().SetRenderState(D3DRS_ALPHABLENDENABLE, 0);  // recorded once only
    R().SetRenderState(D3DRS_ZENABLE, DeviceState(D3DRS_ZENABLE));  // the default: not recorded
    R().SetRenderState(D3DRS_FOGCOLOR, 0x00FF00);
    R().SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    R().SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    // Cleared as the last step inside the braces, so the log holds only what the scope's
    // destructor sends.
    ref_.Device().ClearLog();
  }
  // Render states are undone first, then stage states, each group from the last change back to the
  // first. That puts culling (22) before blending (27), and stage 0 before stage 1.
  const std::vector<std::string> expected = {
      "SetRenderState(22," + Hex(cull) + ")",
      "SetRenderState(27," + Hex(blend) + ")",
      "SetTextureStageState(0,16," + Hex(magFilter) + ")",
      "SetTextureStageState(1,1," + Hex(colourOp) + ")",
  };
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(DeviceState(D3DRS_FOGCOLOR), 0x00FF00u);  // fog states keep their last value
  EXPECT_NE(DeviceState(D3DRS_FOGCOLOR), fog);
  // Outside a scope nothing is recorded.
  R().SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // The 1 was set while no scope was open, so the empty scope that follows has nothing to undo and
  // must not touch it.
  ref_.Device().ClearLog();
  { StateRestoreC scope(&R()); }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
}

TEST_F(StateRestoreTest, OnlyTheOutermostScopeRestores) {
  const DWORD blend = DeviceState(D3DRS_ALPHABLENDENABLE);
  const DWORD alphaTest = DeviceState(D3DRS_ALPHATESTENABLE);
  {
    StateRestoreC outer(&R());
    R().SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    {
      // The inner scope finds no renderer of its own and clears nothing.
      StateRestoreC inner;
      // Changed inside the inner scope but recorded for the outer one: the value survives the
      // inner closing brace and is undone at the outer.
      R().SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    }
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 1u);
  }
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), blend);
  EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), alphaTest);
}

// Without an argument the scope has to find the renderer by itself, here the one that ref_
// created.
TEST_F(StateRestoreTest, DefaultConstructedScopeUsesTheCurrentRenderer) {
  const DWORD blend = DeviceState(D3DRS_ALPHABLENDENABLE);
  {
    StateRestoreC scope;
    R().SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  }
  EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), blend);
}

TEST(StateRestore, WithoutAnyRendererDoesNothing) {
  // A precondition: a renderer left over from an earlier test would be picked up by the default
  // scope and make this test meaningless.
  ASSERT_EQ(GetGlobalRenderer(), nullptr);
  { StateRestoreC scope; }
  { StateRestoreC scope(nullptr); }
  // Nesting still balances: a later scope on a renderer is the outermost again.
  prismor_test::FakeRenderer r;
  {
    StateRestoreC scope(&r);
    // If the two scopes without a renderer had upset the nesting count, this one would not be the
    // outermost and recording would stay off.
    EXPECT_TRUE(r.m_recording);
  }
  EXPECT_FALSE(r.m_recording);
}

// With this adapter the renderer suppresses the depth bias: the call succeeds but the device sees
// nothing. The change is recorded all the same, and the restore writes the old 0 past the
// suppression, which is the single call expected at the end.
TEST(StateRestore, SuppressedZBiasIsRecordedAndRestored) {
  ReferenceRenderer::Options options;
  options.vendorId = 0x1002;
  options.deviceId = 0x4E44;
  ReferenceRenderer ref(options);
  ASSERT_TRUE(ref);
  ASSERT_TRUE(ref.Renderer().IsZBiasDisabled());
  ref.Device().ClearLog();
  {
    StateRestoreC scope(&ref.Renderer());
    EXPECT_EQ(ref.Renderer().SetRenderState(D3DRS_ZBIAS, 5), 0);
    EXPECT_TRUE(ref.Device().Calls().empty());
  }
  // The restore goes straight to the device.
  EXPECT_EQ(ref.Device().Calls(), (std::vector<std::string>{"SetRenderState(47,0x0)"}));
}

TEST(StateRestore, StatesOutsideTheArraysAreNotRecorded) {
  prismor_test::FakeRenderer r;
  r.CreateFromDD(nullptr, 8, 8);
  // The scope has to be open, because without recording the counts would be 0 whatever the range
  // checks did.
  StateRestoreC scope(&r);
  r.SetRenderState(static_cast<D3DRENDERSTATETYPE>(172), 1);
  // Read as a signed number this is -1, which would slip through a check of the upper limit alone
  // and index in front of the array.
  r.SetRenderState(static_cast<D3DRENDERSTATETYPE>(0xFFFFFFFF), 1);
  r.SetTextureStageState(8, D3DTSS_COLOROP, 1);
  r.SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(29), 1);
  EXPECT_EQ(r.m_renderStateCount, 0);
  EXPECT_EQ(r.m_stageStateCount, 0);
}

TEST_F(StateRestoreTest, AlphaFactorAndCurrentTexture) {
  // The factor is scaled to the full 32 bits: 0.5 * 0xFFFFFFFF, cut to a whole number, is
  // 0x7fffffff.
  EXPECT_EQ(R().SetAlphaFactor(0.5f, 1), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(60,0x7fffffff)", "SetTextureStageState(1,5,0x2)",
                                               "SetTextureStageState(1,4,0x4)", "SetTextureStageState(1,6,0x1)",
                                               "SetRenderState(27,0x1)"}));
  ref_.Device().ClearLog();
  // Null arguments do not leave the old material in place. A default one is set, with full
  // emissive red and no specular part.
  R().SetCurrentTexture(nullptr, nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetTexture(0,null)", "SetMaterial"}));
  const D3DMATERIAL8& m = ref_.Device().State().material;
  EXPECT_EQ(m.Diffuse.a, 1.0f);
  EXPECT_EQ(m.Emissive.r, 1.0f);
  EXPECT_EQ(m.Specular.r, 0.0f);
  EXPECT_EQ(m.Power, 0.0f);
}

TEST_F(StateRestoreTest, RestoreDefaultStatesAppliesThePixelBlock) {
  // A request for the vertex states is accepted but does nothing.
  EXPECT_EQ(R().RestoreDefaultStates(D3DSBT_VERTEXSTATE), 0);
  EXPECT_TRUE(Calls().empty());
  const DWORD blend = DeviceState(D3DRS_SRCBLEND);
  R().SetRenderStateBase(D3DRS_SRCBLEND, 5);
  ref_.Device().ClearLog();
  EXPECT_EQ(R().RestoreDefaultStates(D3DSBT_PIXELSTATE), 0);
  ASSERT_EQ(Calls().size(), 2u);
  // Only the start of the text is compared, because the block's handle is part of it and is not
  // fixed.
  EXPECT_EQ(Calls()[0].rfind("ApplyStateBlock(", 0), 0u);
  EXPECT_EQ(Calls()[1], "SetMaterial");
  EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), blend);
}

TEST_F(StateRestoreTest, VertexShaderFromTheHostsResources) {
  const DWORD declaration[] = {0x20000000, 0x40020000, 0xFFFFFFFF};
  const DWORD function[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};  // vs.1.1, mov oPos, v0
  platform::ResourceModule host("render-test-host");
  auto bytes = [](const void* p, size_t n) {
    std::vector<uint8_t> v(n);
    std::memcpy(v.data(), p, n);
    return v;
  };
  ASSERT_TRUE(host.AddResource("VERTEX_SHADER", "WATER", bytes(function, sizeof function)));
  // Only the first two DWORDs are stored, so the end token 0x0000FFFF is cut off.
  ASSERT_TRUE(host.AddResource("VERTEX_SHADER", "BROKEN", bytes(function, 2 * sizeof(DWORD))));
  DWORD decl[3];
  std::memcpy(decl, declaration, sizeof decl);
  // The resource was added as WATER and is asked for in lower case, so the lookup must ignore
  // case. Failure is reported as 0xFFFFFFFF, not as 0.
  const DWORD handle = R().CreateVSFromResource("water", decl);
  ASSERT_NE(handle, 0xFFFFFFFFu);
  DWORD size = 0;
  // A null buffer asks for the size alone. It must be the whole function, 5 DWORDs or 20 bytes.
  ASSERT_EQ(R().GetVertexShaderFunction(handle, nullptr, &size), D3D_OK);
  EXPECT_EQ(size, sizeof function);
  // A missing resource, one without the end token, and a renderer of another path.
  EXPECT_EQ(R().CreateVSFromResource("NOSUCH", decl), 0xFFFFFFFFu);
  EXPECT_EQ(R().CreateVSFromResource("BROKEN", decl), 0xFFFFFFFFu);
  prismor_test::FakeRenderer other;
  EXPECT_EQ(other.CreateVSFromResource("WATER", decl), 0xFFFFFFFFu);
}

}  // namespace

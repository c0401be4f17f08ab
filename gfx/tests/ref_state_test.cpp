/*
 * Drives an IDirect3DDevice8 through its state interface and checks what the getters give back,
 * with no drawing. Each test takes a raw pointer from the fixture's device_, and the two small
 * readers below fetch one state value at a time for the comparisons. Order matters within a test:
 * defaults are read before anything is set, and state blocks are created or recorded before the
 * changes they are meant to undo or replay. Refused calls are mixed in with accepted ones, so
 * later checks also show that a refusal left earlier state usable.
 */
#include <bit>

#include "gfx/tests/ref_fixture.h"

namespace gfx {
namespace {

using testing::RefDeviceTest;

// The marker value makes a getter that returns D3D_OK without writing show up as a mismatch.
// EXPECT is used because ASSERT cannot return from a function that has a result.
DWORD RS(IDirect3DDevice8* d, D3DRENDERSTATETYPE s) {
  DWORD v = 0xDEADBEEF;
  EXPECT_EQ(d->GetRenderState(s, &v), D3D_OK);
  return v;
}

DWORD TSS(IDirect3DDevice8* d, DWORD stage, D3DTEXTURESTAGESTATETYPE t) {
  DWORD v = 0xDEADBEEF;
  EXPECT_EQ(d->GetTextureStageState(stage, t, &v), D3D_OK);
  return v;
}

TEST_F(RefDeviceTest, StateDefaults) {
  IDirect3DDevice8* d = device_.Get();
  struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } renderDefaults[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},         {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZWRITEENABLE, 1},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},    {D3DRS_ALPHABLENDENABLE, 0},
      {D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f)},
      {D3DRS_STENCILMASK, 0xFFFFFFFF},     {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
      {D3DRS_LIGHTING, 1},                 {D3DRS_AMBIENT, 0},
      {D3DRS_COLORVERTEX, 1},              {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_POINTSIZE_MAX, std::bit_cast<DWORD>(64.0f)},
      {D3DRS_COLORWRITEENABLE, 0xF},       {D3DRS_BLENDOP, D3DBLENDOP_ADD},
  };
  // The state number is printed on a mismatch, since the loop gives one source position for the
  // whole table.
  for (auto [state, value] : renderDefaults) EXPECT_EQ(RS(d, state), value) << state;

  EXPECT_EQ(TSS(d, 0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
  EXPECT_EQ(TSS(d, 1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
  EXPECT_EQ(TSS(d, 0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
  // The default coordinate index is the stage's own number, so stage 5 is expected to give 5 where
  // a blanket default of 0 would fail.
  EXPECT_EQ(TSS(d, 5, D3DTSS_TEXCOORDINDEX), 5u);
  EXPECT_EQ(TSS(d, 7, D3DTSS_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
  EXPECT_EQ(TSS(d, 3, D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));

  D3DVIEWPORT8 vp;
  ASSERT_EQ(d->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.Width, 64u);
  EXPECT_EQ(vp.Height, 32u);
  EXPECT_EQ(vp.MaxZ, 1.0f);
  D3DMATRIX m;
  // World matrices occupy types 256 to 511, so index 255 is the last one.
  ASSERT_EQ(d->GetTransform(D3DTS_WORLDMATRIX(255), &m), D3D_OK);
  EXPECT_EQ(m.m[3][3], 1.0f);

  // Without a depth buffer z starts disabled.
  MakeDevice(16, 16, D3DFMT_R5G6B5, false);
  // The pointer is fetched from device_ again because d was taken before MakeDevice.
  EXPECT_EQ(RS(device_.Get(), D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
}

TEST_F(RefDeviceTest, IndexArgumentsAreRangeChecked) {
  IDirect3DDevice8* d = device_.Get();
  DWORD v;
  D3DMATRIX m{};
  // D3DRS_BLENDOP is 171, so 172 is the first number past the render states; the largest DWORD
  // below would slip through a signed comparison.
  EXPECT_EQ(d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(172), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(0xFFFFFFFF), &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(29), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->GetTextureStageState(99, D3DTSS_COLOROP, &v), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetTexture(8, nullptr), D3DERR_INVALIDCALL);
  // These values sit at the edges of the gaps: view and projection are 2 and 3, textures 16 to 23,
  // world matrices 256 to 511. A single upper bound would wrongly let 4, 15, 24 and 255 through.
  for (DWORD type : {0u, 1u, 4u, 15u, 24u, 255u, 512u, 0xFFFFFFFFu})
    EXPECT_EQ(d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(type), &m), D3DERR_INVALIDCALL) << type;
  EXPECT_EQ(d->SetStreamSource(16, nullptr, 0), D3DERR_INVALIDCALL);
  float c[8] = {};
  // There are 96 vertex constants, so 95 plus 2 ends one past the last. With start 0xFFFFFFFF the
  // 32-bit sum wraps to 1, so a check made on that sum alone would accept it.
  EXPECT_EQ(d->SetVertexShaderConstant(95, c, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetVertexShaderConstant(0xFFFFFFFF, c, 2), D3DERR_INVALIDCALL);
  // Eight pixel constants exist: one from register 7 just fits, two do not.
  EXPECT_EQ(d->SetPixelShaderConstant(7, c, 1), D3D_OK);
  EXPECT_EQ(d->SetPixelShaderConstant(7, c, 2), D3DERR_INVALIDCALL);
  // Valid edges work.
  EXPECT_EQ(d->SetRenderState(D3DRS_BLENDOP, 2), D3D_OK);
  EXPECT_EQ(d->SetTextureStageState(7, D3DTSS_RESULTARG, 2), D3D_OK);
  EXPECT_EQ(d->SetTransform(D3DTS_TEXTURE7, &m), D3D_OK);
}

TEST_F(RefDeviceTest, LightsAndMaterial) {
  IDirect3DDevice8* d = device_.Get();
  D3DLIGHT8 light{}, out{};
  // Starting from -1 proves that the 0 expected later was written by the device.
  BOOL on = -1;
  EXPECT_EQ(d->GetLight(3, &out), D3DERR_INVALIDCALL);
  light.Type = D3DLIGHT_POINT;
  light.Range = 50;
  ASSERT_EQ(d->SetLight(3, &light), D3D_OK);
  ASSERT_EQ(d->GetLight(3, &out), D3D_OK);
  EXPECT_EQ(out.Range, 50.0f);
  // Setting a light does not switch it on; enabling is a separate state.
  ASSERT_EQ(d->GetLightEnable(3, &on), D3D_OK);
  EXPECT_EQ(on, 0);
  light.Type = static_cast<D3DLIGHTTYPE>(9);
  EXPECT_EQ(d->SetLight(3, &light), D3DERR_INVALIDCALL);
  // Enabling a light never set gives the default directional light.
  ASSERT_EQ(d->LightEnable(7, TRUE), D3D_OK);
  // LightEnable alone has to create light 7, whereas GetLight on the untouched light 3 was refused
  // above.
  ASSERT_EQ(d->GetLight(7, &out), D3D_OK);
  EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(out.Direction.z, 1.0f);

  D3DMATERIAL8 mat{};
  mat.Power = 12;
  ASSERT_EQ(d->SetMaterial(&mat), D3D_OK);
  D3DMATERIAL8 back{};
  ASSERT_EQ(d->GetMaterial(&back), D3D_OK);
  EXPECT_EQ(back.Power, 12.0f);
  D3DCLIPSTATUS8 clip{1, 2}, clipBack{};
  ASSERT_EQ(d->SetClipStatus(&clip), D3D_OK);
  ASSERT_EQ(d->GetClipStatus(&clipBack), D3D_OK);
  EXPECT_EQ(clipBack.ClipIntersection, 2u);
}

TEST_F(RefDeviceTest, RecordedStateBlock) {
  IDirect3DDevice8* d = device_.Get();
  ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
  // The refused nested call must leave the first recording open, because the states set next
  // belong to it.
  EXPECT_EQ(d->BeginStateBlock(), D3DERR_INVALIDCALL);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->LightEnable(0, TRUE);
  // Recording does not change the device.
  EXPECT_EQ(RS(d, D3DRS_ALPHABLENDENABLE), 0u);
  DWORD block = 0;
  ASSERT_EQ(d->EndStateBlock(&block), D3D_OK);
  EXPECT_NE(block, 0u);
  EXPECT_EQ(d->EndStateBlock(&block), D3DERR_INVALIDCALL);

  // Recording has ended, so this goes to the device and stays out of the block.
  d->SetRenderState(D3DRS_FOGCOLOR, 0x123456);
  ASSERT_EQ(d->ApplyStateBlock(block), D3D_OK);
  EXPECT_EQ(RS(d, D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(TSS(d, 1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
  BOOL on = 0;
  ASSERT_EQ(d->GetLightEnable(0, &on), D3D_OK);
  EXPECT_TRUE(on);
  // States the block never touched keep their values.
  EXPECT_EQ(RS(d, D3DRS_FOGCOLOR), 0x123456u);

  // Capture refreshes only what the block holds.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  // The block was recorded with blending 1 and now takes the current 0. Blending is then set to 1
  // once more, so the 0 read after applying can come only from this capture.
  ASSERT_EQ(d->CaptureStateBlock(block), D3D_OK);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  ASSERT_EQ(d->ApplyStateBlock(block), D3D_OK);
  EXPECT_EQ(RS(d, D3DRS_ALPHABLENDENABLE), 0u);

  ASSERT_EQ(d->DeleteStateBlock(block), D3D_OK);
  EXPECT_EQ(d->ApplyStateBlock(block), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DeleteStateBlock(block), D3DERR_INVALIDCALL);
}

TEST_F(RefDeviceTest, CreatedStateBlocksByType) {
  IDirect3DDevice8* d = device_.Get();
  // Each block takes the device's values at creation, so the three must be made before the changes
  // below to hold the defaults.
  DWORD pixel = 0, vertex = 0, all = 0;
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_PIXELSTATE, &pixel), D3D_OK);
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_VERTEXSTATE, &vertex), D3D_OK);
  D3DMATRIX world{};
  world.m[3][0] = 5;
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
  // The refused call is given the same variable that holds the good handle, and the last
  // ApplyStateBlock works only if that handle was left alone.
  EXPECT_EQ(d->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(4), &all), D3DERR_INVALIDCALL);

  // Change a pixel state (blend), a vertex state (lighting) and a transform.
  d->SetRenderState(D3DRS_SRCBLEND, 5);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetTransform(D3DTS_WORLD, &world);

  ASSERT_EQ(d->ApplyStateBlock(pixel), D3D_OK);
  EXPECT_EQ(RS(d, D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
  EXPECT_EQ(RS(d, D3DRS_LIGHTING), 0u);
  ASSERT_EQ(d->ApplyStateBlock(vertex), D3D_OK);
  EXPECT_EQ(RS(d, D3DRS_LIGHTING), 1u);
  D3DMATRIX m;
  d->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m.m[3][0], 5.0f);  // neither block holds transforms
  // The full block was made before world was set, so it brings back the earlier matrix, whose
  // m[3][0] is 0.
  ASSERT_EQ(d->ApplyStateBlock(all), D3D_OK);
  d->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m.m[3][0], 0.0f);
}

TEST_F(RefDeviceTest, ShadersKeptAsTokens) {
  IDirect3DDevice8* d = device_.Get();
  const DWORD declaration[] = {0x20000000, 0x40020000, 0xFFFFFFFF};
  const DWORD function[] = {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};  // vs.1.1, mov r0, v0
  DWORD vs = 0;
  ASSERT_EQ(d->CreateVertexShader(declaration, function, &vs, 0), D3D_OK);
  // A set low bit tells a shader handle from an FVF code, as SetVertexShader takes both in the
  // same argument.
  EXPECT_EQ(vs & 1, 1u);
  DWORD size = 0;
  // A null buffer asks for the size alone, here 3 tokens or 12 bytes.
  ASSERT_EQ(d->GetVertexShaderDeclaration(vs, nullptr, &size), D3D_OK);
  EXPECT_EQ(size, sizeof declaration);
  DWORD tokens[5] = {};
  // Eight bytes cannot hold the 20-byte function. The refused call writes the needed size back,
  // and the next call passes that value on unchanged.
  size = 8;
  EXPECT_EQ(d->GetVertexShaderFunction(vs, tokens, &size), D3DERR_MOREDATA);
  EXPECT_EQ(size, sizeof function);
  ASSERT_EQ(d->GetVertexShaderFunction(vs, tokens, &size), D3D_OK);
  EXPECT_EQ(tokens[4], 0x0000FFFFu);

  ASSERT_EQ(d->SetVertexShader(vs), D3D_OK);
  DWORD current = 0;
  d->GetVertexShader(&current);
  EXPECT_EQ(current, vs);
  EXPECT_EQ(d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
  // The low bit marks this as a shader handle, but no such shader was created.
  EXPECT_EQ(d->SetVertexShader(0xFFFFFFFF), D3DERR_INVALIDCALL);
  ASSERT_EQ(d->DeleteVertexShader(vs), D3D_OK);
  EXPECT_EQ(d->SetVertexShader(vs), D3DERR_INVALIDCALL);

  const DWORD pixel[] = {0xFFFF0101, 0x0000FFFF};
  DWORD ps = 0;
  ASSERT_EQ(d->CreatePixelShader(pixel, &ps), D3D_OK);
  ASSERT_EQ(d->SetPixelShader(ps), D3D_OK);
  EXPECT_EQ(d->SetPixelShader(ps + 100), D3DERR_INVALIDCALL);
  float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
  ASSERT_EQ(d->SetPixelShaderConstant(2, constants, 2), D3D_OK);
  // Two registers were written from 2 on, so register 3 holds 5, 6, 7, 8.
  ASSERT_EQ(d->GetPixelShaderConstant(3, back, 1), D3D_OK);
  EXPECT_EQ(back[0], 5.0f);
  ASSERT_EQ(d->DeletePixelShader(ps), D3D_OK);
  // The deleted pixel shader was the current one, and the device is expected to fall back to 0,
  // meaning none.
  d->GetPixelShader(&current);
  EXPECT_EQ(current, 0u);
}

}  // namespace
}  // namespace gfx

// Vertex shader programs: the device runs a created shader's token program
// in place of fixed-function transform and lighting, and refuses a stream it
// cannot run when the shader is created.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/core/raster/vertex_shader_program.h"
#include "gfx/tests/raster_fixture.h"
#include "gfx/tests/vertex_shader_assembler.h"

namespace gfx::testing {
namespace {

// Positions already in clip space, with one more float input.
struct ClipVertex {
  // The shader input is declared as three floats, so the device fills w with 1 and the position
  // needs no divide. The fourth float is read as a separate input, and the order here must match
  // the declaration.
  float x, y, z, extra;
};

// Supplies the steps the tests share: assemble and create a shader, load constants, draw from
// memory, and read the frame back. Constants belong to the device and not to a shader, so they may
// be set before or after the shader is made, but before the draw that uses them.
class VertexShaderTest : public RasterTest {
 protected:
  // The device gets bare pointers without lengths, so the declaration must finish with D3DVSD_END.
  // If creation fails, the test is marked failed and the initial 0 is returned.
  DWORD MakeShader(const std::vector<DWORD>& declaration, const std::string& text) {
    std::vector<DWORD> function = AssembleVertexShader(text);
    DWORD shader = 0;
    EXPECT_EQ(Device()->CreateVertexShader(declaration.data(), function.data(), &shader, 0), D3D_OK) << text;
    return shader;
  }
  // A failed ASSERT here leaves this helper alone; the calling test carries on.
  void SetConstant(UINT reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    ASSERT_EQ(Device()->SetVertexShaderConstant(reg, v, 1), D3D_OK);
  }
  template <class Vertex>
  void DrawWith(DWORD shader, D3DPRIMITIVETYPE type, UINT count, const Vertex* vertices) {
    ASSERT_EQ(Device()->SetVertexShader(shader), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    // The stride is the size of the C++ type, so a padded vertex, or one laid out unlike the
    // shader's declaration, would feed the wrong floats.
    ASSERT_EQ(Device()->DrawPrimitiveUP(type, count, vertices, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
  }
  // A quad from x0 to x1 across the whole height, its extra input e.
  static std::vector<ClipVertex> Band(float x0, float x1, float e = 0) {
    // Both triangles run clockwise on screen, which the default D3DCULL_CCW keeps. One band is two
    // triangles, and that is where the counts 2, 4 and 6 in the draws come from.
    return {{x0, 1, 0.5f, e}, {x1, 1, 0.5f, e}, {x0, -1, 0.5f, e}, {x1, 1, 0.5f, e}, {x1, -1, 0.5f, e},
            {x0, -1, 0.5f, e}};
  }
  // Pixels are gathered row by row from the top, so two frames can be compared as whole vectors.
  std::vector<uint32_t> Frame() {
    CheckMirroredFrame();
    std::vector<uint32_t> pixels;
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) pixels.push_back(Ref().BackBufferSurface()->PixelAt(x, y));
    return pixels;
  }
};

// Matches ClipVertex: x, y, z arrive in v0 and the extra float in v1.x.
const std::vector<DWORD> kPositionAndExtra = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                              D3DVSD_REG(1, D3DVSDT_FLOAT1), D3DVSD_END()};

// m4x4 with the transposed world x view x projection in c0 .. c3 gives the
// fixed-function frame of the same matrix, clipped where it leaves the view.
TEST_F(VertexShaderTest, MatrixTransformMatchesFixedFunction) {
  D3DXMATRIX world, viewProjection = SetCamera({0.5f, 1, -3}, {0, 0, 0}, 1.0f, 1, 10), wvp, transposed;
  D3DXMatrixRotationY(&world, 0.4f);
  // D3DX matrices act on row vectors, so the world matrix is the left factor.
  D3DXMatrixMultiply(&wvp, &world, &viewProjection);
  // One corner reaches far out of the view to the right and behind the eye.
  const WorldVertex tri[3] = {{-1.2f, -1, 0, 0xFFFF8000}, {1.5f, -0.8f, 0.5f, 0xFF00FF80},
                              {9.0f, 1.5f, -6.0f, 0xFF4060FF}};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  Device()->SetTransform(D3DTS_WORLD, &identity);
  Device()->SetTransform(D3DTS_VIEW, &identity);
  // The finished product goes into the projection slot with identity in the other two. Fixed
  // function then works from the same sixteen numbers the shader gets, which the exact comparison
  // at the end depends on.
  Device()->SetTransform(D3DTS_PROJECTION, &wvp);
  Draw(D3DPT_TRIANGLELIST, 1, tri, kWorldFvf);
  std::vector<uint32_t> fixed = Frame();

  ClearTo(0xFF000000);
  // m4x4 takes the dot product of the vertex with one constant per output component, while the
  // D3DX form needs the matrix's columns for that. Transposing puts column 0 into c0, and so on.
  D3DXMatrixTranspose(&transposed, &wvp);
  ASSERT_EQ(Device()->SetVertexShaderConstant(0, &transposed, 4), D3D_OK);
  DWORD shader = MakeShader({D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                             D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()},
                            "vs.1.1; m4x4 oPos, v0, c0; mov oD0, v5");
  DrawWith(shader, D3DPT_TRIANGLELIST, 1, tri);
  std::vector<uint32_t> shaded = Frame();
  // Two empty frames would also be equal, so the fixed one must show a fair number of drawn pixels
  // and still leave some background uncovered.
  size_t drawn = 0;
  for (uint32_t p : fixed) drawn += p != 0xFF000000u;
  EXPECT_GT(drawn, 100u);
  EXPECT_LT(drawn, kSize * kSize);
  EXPECT_EQ(shaded, fixed);
}

// A directional light by dp3, max and mul: n . l clamped at 0 times the colour.
TEST_F(VertexShaderTest, LitColourFromDotProduct) {
  struct NormalVertex {
    float x, y, z, nx, ny, nz;
  };
  std::vector<NormalVertex> quads;
  // The left half faces along +y and the right half along -y, giving dot products of 0.5 and -0.5
  // with the light in c4.
  for (const ClipVertex& v : Band(-1, 0)) quads.push_back({v.x, v.y, v.z, 0, 1, 0});
  for (const ClipVertex& v : Band(0, 1)) quads.push_back({v.x, v.y, v.z, 0, -1, 0});
  DWORD shader = MakeShader({D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(3, D3DVSDT_FLOAT3),
                             D3DVSD_END()},
                            "vs.1.1\nmov oPos, v0\ndp3 r0, v3, c4\nmax r0, r0, c6.x\nmul oD0, r0, c5");
  SetConstant(4, 0, 0.5f, 0.3f, 0);
  SetConstant(5, 1, 0.8f, 0.4f, 1);
  // Only c6.x is read: the swizzle spreads this 0 over all four components as the lower bound for
  // max.
  SetConstant(6, 0, 0, 0, 0);
  DrawWith(shader, D3DPT_TRIANGLELIST, 4, quads.data());
  // Lit: 0.5 x (1, 0.8, 0.4, 1); turned away: nothing, alpha too.
  EXPECT_TRUE(Near(Pixel(8, 16), Argb(128, 128, 102, 51))) << std::hex << Pixel(8, 16);
  EXPECT_EQ(Pixel(24, 16), 0x00000000u);
}

// The program makes the texture coordinates from the position: the screen
// shows the texture's four texels in its quarters.
TEST_F(VertexShaderTest, TextureCoordinatesFromTheProgram) {
  // The texels are listed row by row from the top: red and green, then blue and white.
  auto t = MakeArgbTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  Device()->SetTexture(0, t.Get());
  DWORD shader = MakeShader(kPositionAndExtra, "vs.1.1; mov oPos, v0; mad oT0.xy, v0, c7, c8; mov oD0, c9");
  // The factor for y is negative because clip y points up and texture v points down. With the
  // offset in c8, x from -1 to 1 gives u from 0.015625 to 1.015625, and the top edge y = 1 gives v
  // = 0.015625.
  SetConstant(7, 0.5f, -0.5f, 0, 0);
  // Half a pixel's worth past the middle: no pixel centre falls on the texels' boundary.
  SetConstant(8, 0.515625f, 0.515625f, 0, 0);
  // A white diffuse colour leaves the texel unchanged when the texture stage multiplies the two.
  SetConstant(9, 1, 1, 1, 1);
  std::vector<ClipVertex> quad = Band(-1, 1);
  DrawWith(shader, D3DPT_TRIANGLELIST, 2, quad.data());
  EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
  EXPECT_EQ(Pixel(27, 4), 0xFF00FF00u);
  EXPECT_EQ(Pixel(4, 27), 0xFF0000FFu);
  EXPECT_EQ(Pixel(27, 27), 0xFFFFFFFFu);
}

// a0.x (floored from the vertex's input) picks a constant of the
// declaration's; swizzles, masks and negation shape the colour. An index
// past the constants reads zeros.
TEST_F(VertexShaderTest, RelativeAddressingSwizzlesAndMasks) {
  // Eight floats fill two registers, c10 = (1, 0, 0.5, 0.25) and c11 = (0.5, 1, 0, 0.75).
  const float c10[8] = {1, 0, 0.5f, 0.25f, 0.5f, 1, 0, 0.75f};
  std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT1),
                                    D3DVSD_CONST(10, 2)};
  // The constants' words sit inside the declaration right after their token, as raw float bits.
  // Their number must match the two registers announced, or the reader would take data for tokens.
  for (float f : c10) declaration.push_back(std::bit_cast<DWORD>(f));
  declaration.push_back(D3DVSD_END());
  DWORD shader = MakeShader(declaration,
                            "vs.1.1\nmov oPos, v0\nmov a0.x, v1.x\nmov r0, c[a0.x+10]\nmov r1, c20\n"
                            "mov r1.xz, r0.wzyx\nmov r1.w, -c21.x\nmov oD0, r1");
  // c20 supplies the green that the .xz mask leaves alone, and -c21.x turns -1 into an alpha of 1.
  SetConstant(20, 0.9f, 0.6f, 0.3f, 0);
  SetConstant(21, -1, 0, 0, 0);
  // The inputs 0, 1.7 and 90 choose c10, c11 and c100. Rounding 1.7 to the nearest whole number
  // would pick c12, so the middle band tells flooring from rounding.
  std::vector<ClipVertex> bands = Band(-1, -0.25f, 0);
  for (const ClipVertex& v : Band(-0.25f, 0.25f, 1.7f)) bands.push_back(v);
  for (const ClipVertex& v : Band(0.25f, 1, 90)) bands.push_back(v);
  DrawWith(shader, D3DPT_TRIANGLELIST, 6, bands.data());
  // c10.wzyx into x and z: (0.25, 0.6, 0, 1); c11's: (0.75, 0.6, 1, 1); c100 is none: (0, 0.6, 0, 1).
  EXPECT_TRUE(Near(Pixel(4, 16), Argb(255, 64, 153, 0))) << std::hex << Pixel(4, 16);
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, 191, 153, 255))) << std::hex << Pixel(16, 16);
  EXPECT_TRUE(Near(Pixel(28, 16), Argb(255, 0, 153, 0))) << std::hex << Pixel(28, 16);
  // The declaration's constants were loaded when the shader was set.
  float loaded[8] = {};
  // The values were only copied, never computed with, so they are compared exactly.
  ASSERT_EQ(Device()->GetVertexShaderConstant(10, loaded, 2), D3D_OK);
  EXPECT_EQ(std::vector<float>(loaded, loaded + 8), std::vector<float>(c10, c10 + 8));
}

// With fog on and no table fog, oFog.x is the fog factor.
TEST_F(VertexShaderTest, FogFactorFromTheProgram) {
  Device()->SetRenderState(D3DRS_FOGENABLE, 1);
  Device()->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  DWORD shader = MakeShader(kPositionAndExtra, "vs.1.1; mov oPos, v0; mov oD0, c0; mov oFog.x, c1.x");
  SetConstant(0, 1, 1, 1, 1);
  // A factor of 0.25 keeps a quarter of the white and adds three quarters of the blue fog: (0.25,
  // 0.25, 1), or 64, 64, 255. Alpha is not fogged.
  SetConstant(1, 0.25f, 0, 0, 0);
  std::vector<ClipVertex> quad = Band(-1, 1);
  DrawWith(shader, D3DPT_TRIANGLELIST, 2, quad.data());
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, 64, 64, 255))) << std::hex << Pixel(16, 16);
}

// Each instruction's result in r0, shown as the colour (r, g, b, a = x, y, z, w, clamped to 0..1).
TEST_F(VertexShaderTest, InstructionResults) {
  struct Case {
    const char* body;
    float x, y, z, w;
  };
  // Expected values are what is left after clamping: c0 - c1 is (0.25, -0.25, -0.625, 3.5) and
  // shows as (0.25, 0, 0, 1). Results above 1 are scaled first where the number matters: log2 of 4
  // is 2, and times c0.y = 0.25 it becomes 0.5. Components an instruction does not write, such as
  // w after m3x3, are expected to be 0.
  const Case cases[] = {
      {"mov r0, c0", 0.5f, 0.25f, 0.125f, 1},
      {"add r0, c0, -c1", 0.25f, 0, 0, 1},
      {"sub r0, c1, c0", 0, 0.25f, 0.625f, 0},
      {"mul r0, c0, c1", 0.125f, 0.125f, 0.09375f, 1},
      {"mad r0, c0, c1, c1", 0.375f, 0.625f, 0.84375f, 1},
      {"dp3 r0, c0, c1", 0.34375f, 0.34375f, 0.34375f, 0.34375f},
      {"dp4 r0, c0, c3", 0.6875f, 0.6875f, 0.6875f, 0.6875f},
      {"rcp r0, c2.y", 0.125f, 0.125f, 0.125f, 0.125f},
      {"rsq r0, -c2.w", 0.25f, 0.25f, 0.25f, 0.25f},
      {"min r0, c0, c1", 0.25f, 0.25f, 0.125f, 0.5f},
      {"max r0, c0, c1.yxzw", 0.5f, 0.25f, 0.75f, 1},
      {"slt r0, c0, c1", 0, 1, 1, 0},
      {"sge r0, c0, c1", 1, 0, 0, 1},
      {"exp r0, -c2.x", 0.25f, 0.25f, 0.25f, 0.25f},
      {"log r0, c0.w; mul r0, r0, c0.y", 0.5f, 0.5f, 0.5f, 0.5f},
      {"expp r0, c5.x; mul r0, r0, c0.y", 0.5f, 0.125f, 0.70710678f, 0.25f},
      {"logp r0, c5.y; mul r0, r0, c0.y", 0.5f, 0.375f, 0.64624063f, 0.25f},
      {"lit r0, c6", 1, 0.5f, 0.0625f, 1},
      {"lit r0, -c6", 1, 0, 0, 1},
      {"dst r0, c0, c1", 1, 0.125f, 0.125f, 0.5f},
      {"frc r0, c8", 0.25f, 0.75f, 0.75f, 0.5f},
      {"m3x3 r0, c0, c10", 0.5f, 0.125f, 0.25f, 0},
      {"m3x2 r0, c0, c10", 0.5f, 0.125f, 0, 0},
      {"m3x4 r0, c0, c10", 0.5f, 0.125f, 0.25f, 0.875f},
      {"m4x3 r0, c3, c10", 0.5f, 0.5f, 0.5f, 0},
  };
  SetConstant(0, 0.5f, 0.25f, 0.125f, 4);
  SetConstant(1, 0.25f, 0.5f, 0.75f, 0.5f);
  SetConstant(2, 2, 8, 0.0625f, 16);
  SetConstant(3, 0.5f, 0.5f, 0.5f, 0.0625f);
  // For expp, 1.5 splits into 2^1 = 2 and the fraction 0.5, with 2^1.5 in z. For logp, 6 is 1.5
  // times 2^2, giving exponent 2, mantissa 1.5 and log2 of 6 in z.
  SetConstant(5, 1.5f, 6, 0, 0);
  // lit reads x and y as the two dot products and w as the power: y passes 0.5 on and z is 0.25^2
  // = 0.0625. Negated, x falls below 0 and both terms vanish.
  SetConstant(6, 0.5f, 0.25f, 0, 2);
  // The negative component checks that frc subtracts the floor: -0.25 - (-1) = 0.75.
  SetConstant(8, 1.25f, -0.25f, 2.75f, 3.5f);
  // These rows pick x, then z, then y, so a matrix instruction that mixed up rows or columns would
  // show swapped values. The fourth row adds up x, y and z, giving 0.875 for c0.
  SetConstant(10, 1, 0, 0, 0);
  SetConstant(11, 0, 0, 1, 0);
  SetConstant(12, 0, 1, 0, 0);
  SetConstant(13, 1, 1, 1, 0);
  std::vector<ClipVertex> quad = Band(-1, 1);
  for (const Case& c : cases) {
    // Clearing before each case keeps a draw that produced nothing from passing on the previous
    // case's pixels.
    ClearTo(0xFF000000);
    DWORD shader = MakeShader(kPositionAndExtra, std::string("vs.1.1; mov oPos, v0; ") + c.body + "; mov oD0, r0");
    DrawWith(shader, D3DPT_TRIANGLELIST, 2, quad.data());
    uint32_t expected = Argb(Byte(c.w), Byte(c.x), Byte(c.y), Byte(c.z));
    EXPECT_TRUE(Near(Pixel(16, 16), expected)) << c.body << ": " << std::hex << Pixel(16, 16) << " not " << expected;
    // The device is moved to an FVF code first, so the shader being deleted is no longer the
    // current one.
    Device()->SetVertexShader(kScreenFvf);
    Device()->DeleteVertexShader(shader);
  }
}

// Streams the device does not run are refused when the shader is made, and
// the device goes on drawing.
TEST_F(VertexShaderTest, StreamsTheDeviceCannotRunAreRefused) {
  const DWORD version = D3DVS_VERSION(1, 1);
  const DWORD pos = ShaderParameter(D3DSPR_RASTOUT, D3DSRO_POSITION) | D3DSP_WRITEMASK_ALL;
  const DWORD r0 = ShaderParameter(D3DSPR_TEMP, 0) | D3DSP_WRITEMASK_ALL;
  const DWORD v0 = ShaderParameter(D3DSPR_INPUT, 0) | D3DVS_NOSWIZZLE;
  // These build single operands straight from type and index, bypassing the assembler's text, so
  // registers and masks it cannot spell can be tested too.
  auto src = [](DWORD type, DWORD index) { return ShaderParameter(type, index) | D3DVS_NOSWIZZLE; };
  auto dst = [](DWORD type, DWORD index, DWORD mask = 0xF) { return ShaderParameter(type, index) | mask << 16; };
  // A case that gives no declaration gets a good one, so its refusal must come from the function.
  // The last two cases turn this round, with a good function and a bad declaration.
  struct Case {
    const char* what;
    std::vector<DWORD> function;
    std::vector<DWORD> declaration = kPositionAndExtra;
  };
  // Register cases sit one past the end: r12, v16, c96, oT8 and oD2. Matrix instructions read
  // several rows from their second source, so m4x4 from c93 would need c93 to c96, and m3x3 from
  // r10 would need r12. Likewise, two declared constants from 95 would reach c96.
  const Case cases[] = {
      {"version 2.0", {D3DVS_VERSION(2, 0), D3DSIO_MOV, pos, v0, D3DSIO_END}},
      {"a pixel shader's version", {D3DPS_VERSION(1, 1), D3DSIO_MOV, pos, v0, D3DSIO_END}},
      {"no version token", {D3DSIO_MOV, pos, v0, D3DSIO_END}},
      {"an opcode outside vs.1.1 (lrp)", {version, 18, r0, v0, v0, v0, D3DSIO_END}},
      {"an unknown opcode", {version, 0x1234, pos, v0, D3DSIO_END}},
      {"controls in the instruction token", {version, D3DSIO_MOV | 0x00010000, pos, v0, D3DSIO_END}},
      {"r12", {version, D3DSIO_MOV, dst(D3DSPR_TEMP, 12), v0, D3DSIO_END}},
      {"v16", {version, D3DSIO_MOV, pos, src(D3DSPR_INPUT, 16), D3DSIO_END}},
      {"c96", {version, D3DSIO_MOV, pos, src(D3DSPR_CONST, 96), D3DSIO_END}},
      {"matrix rows past c95", {version, D3DSIO_M4x4, pos, v0, src(D3DSPR_CONST, 93), D3DSIO_END}},
      {"matrix rows past r11", {version, D3DSIO_M3x3, r0, v0, src(D3DSPR_TEMP, 10), D3DSIO_END}},
      {"oT8", {version, D3DSIO_MOV, dst(D3DSPR_TEXCRDOUT, 8), v0, D3DSIO_END}},
      {"oD2", {version, D3DSIO_MOV, dst(D3DSPR_ATTROUT, 2), v0, D3DSIO_END}},
      {"raster output 3", {version, D3DSIO_MOV, dst(D3DSPR_RASTOUT, 3), v0, D3DSIO_END}},
      {"a register type past the last", {version, D3DSIO_MOV, dst(7, 0), v0, D3DSIO_END}},
      {"a constant written", {version, D3DSIO_MOV, dst(D3DSPR_CONST, 0), v0, D3DSIO_END}},
      {"an output read", {version, D3DSIO_MOV, r0, src(D3DSPR_RASTOUT, 0), D3DSIO_END}},
      {"a0 written by add", {version, D3DSIO_ADD, dst(D3DSPR_ADDR, 0, 1), v0, v0, D3DSIO_END}},
      {"a0.y", {version, D3DSIO_MOV, dst(D3DSPR_ADDR, 0, 2), v0, D3DSIO_END}},
      {"a0 read", {version, D3DSIO_MOV, r0, src(D3DSPR_ADDR, 0), D3DSIO_END}},
      {"a temporary addressed relatively", {version, D3DSIO_MOV, r0, v0 | D3DVS_ADDRMODE_RELATIVE, D3DSIO_END}},
      {"a relative destination", {version, D3DSIO_MOV, r0 | D3DVS_ADDRMODE_RELATIVE, v0, D3DSIO_END}},
      {"an empty write mask", {version, D3DSIO_MOV, dst(D3DSPR_TEMP, 0, 0), v0, D3DSIO_END}},
      {"a saturating destination", {version, D3DSIO_MOV, r0 | 0x00100000, v0, D3DSIO_END}},
      {"a biased source", {version, D3DSIO_MOV, r0, v0 | 2u << 24, D3DSIO_END}},
      {"a missing source", {version, D3DSIO_MOV, pos, D3DSIO_END}},
      {"a missing destination", {version, D3DSIO_MOV, D3DSIO_END}},
      {"a declared register past v15",
       {version, D3DSIO_MOV, pos, v0, D3DSIO_END},
       {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(16, D3DVSDT_FLOAT1), D3DVSD_END()}},
      {"declared constants past c95",
       {version, D3DSIO_MOV, pos, v0, D3DSIO_END},
       {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(95, 2), 0, 0, 0, 0, 0, 0, 0, 0, D3DVSD_END()}},
  };
  for (const Case& c : cases) {
    // A recognisable start value shows whether a refused creation wrote to the handle.
    DWORD shader = 0x1234;
    EXPECT_EQ(Device()->CreateVertexShader(c.declaration.data(), c.function.data(), &shader, 0), D3DERR_INVALIDCALL)
        << c.what;
    EXPECT_EQ(shader, 0x1234u) << c.what;
  }
  // Comments (whose words may hold the end token's value) and nop are stepped over.
  const DWORD accepted[] = {version, D3DSIO_COMMENT | 2u << 16, D3DSIO_END, 0x12345678, D3DSIO_NOP, D3DSIO_MOV, pos,
                            v0, D3DSIO_MOV, dst(D3DSPR_ATTROUT, 0), src(D3DSPR_CONST, 0), D3DSIO_END};
  // The comment token carries its length, 2, in the bits from 16 up, so the end value right after
  // it is skipped as data. A reader that stopped there would find no instructions.
  DWORD shader = 0;
  ASSERT_EQ(Device()->CreateVertexShader(kPositionAndExtra.data(), accepted, &shader, 0), D3D_OK);
  DWORD size = 0;
  ASSERT_EQ(Device()->GetVertexShaderFunction(shader, nullptr, &size), D3D_OK);
  // The comment and nop are still part of the stored function: 12 tokens, 48 bytes.
  EXPECT_EQ(size, sizeof accepted);
  // This green reaches the screen only if the second mov, after the comment and nop, was run.
  SetConstant(0, 0, 1, 0, 1);
  std::vector<ClipVertex> quad = Band(-1, 1);
  DrawWith(shader, D3DPT_TRIANGLELIST, 2, quad.data());
  EXPECT_EQ(Pixel(16, 16), 0xFF00FF00u);
}

// The reader never reads past the tokens it is given.
TEST(VertexShaderReadTest, StreamsCutShortAreRefused) {
  // Calls the reader directly, without a device, because CreateVertexShader takes no length and so
  // cannot be given a stream that just stops.
  const DWORD version = D3DVS_VERSION(1, 1);
  const DWORD pos = ShaderParameter(D3DSPR_RASTOUT, D3DSRO_POSITION) | D3DSP_WRITEMASK_ALL;
  const DWORD v0 = ShaderParameter(D3DSPR_INPUT, 0) | D3DVS_NOSWIZZLE;
  // None of these reaches an end token that counts. The last one announces three comment words but
  // holds two, so both end tokens belong to the comment and the skip would run past the data.
  const std::vector<std::vector<DWORD>> cut = {
      {},
      {version},
      {version, D3DSIO_MOV, pos, v0},
      {version, D3DSIO_MOV, pos},
      {version, D3DSIO_COMMENT | 3u << 16, D3DSIO_END, D3DSIO_END},
  };
  for (const auto& tokens : cut) {
    // A new string for each stream keeps an earlier message from satisfying the check below.
    std::string error;
    EXPECT_EQ(raster::ReadVertexShader(tokens.data(), tokens.size(), error), nullptr) << tokens.size();
    EXPECT_NE(error, "");
  }
  // The third cut stream with its end token added is accepted, so the missing end was the reason
  // for that refusal. The version and end tokens do not count as instructions but stay in the kept
  // tokens.
  const std::vector<DWORD> whole = {version, D3DSIO_MOV, pos, v0, D3DSIO_END};
  std::string error;
  auto program = raster::ReadVertexShader(whole.data(), whole.size(), error);
  ASSERT_NE(program, nullptr) << error;
  EXPECT_EQ(program->instructions.size(), 1u);
  EXPECT_EQ(program->tokens, whole);
}

}  // namespace
}  // namespace gfx::testing

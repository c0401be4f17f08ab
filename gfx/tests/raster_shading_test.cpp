// Texture stages, blending, alpha test, fog and lighting of the reference
// rasteriser, each against colours worked out here.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "gfx/d3dx/d3dx_math.h"
#include "gfx/tests/raster_fixture.h"

namespace gfx {
namespace {

using testing::Argb;
using testing::Byte;
using testing::Near;
using testing::RasterTest;
using testing::ScreenVertex;
using testing::kScreenFvf;

// The tests set device state, draw a few triangles or a sphere, and compare pixels with colours
// computed in double precision from the same inputs. ShadingTest supplies a full-target quad and
// turns depth testing off; LightingTest builds on it with a camera, a white material, lighting and
// depth testing on. Render and stage states persist between draws, so the order of state changes,
// clears and draws within a test matters. Float-valued render states travel as raw bits in a
// DWORD, which is what Bits produces.
DWORD Bits(float f) { return std::bit_cast<DWORD>(f); }

// The shift picks the channel of an ARGB word: 24 alpha, 16 red, 8 green, 0 blue. For example 0x80
// in a channel gives 128 / 255 = 0.502, not exactly one half.
double Channel(uint32_t argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0; }

class ShadingTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    // With depth testing off, a later fill covers an earlier one whatever its z. Tests that depend
    // on depth turn it back on themselves.
    Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  }
  // The vertices are already in screen space with rhw 1, so no matrix touches them. The literal 32
  // has to agree with the target size. z matters only to tests that use the depth buffer or table
  // fog.
  void FillScreen(DWORD colour, float z = 0) {
    const ScreenVertex quad[4] = {{0, 0, z, 1, colour}, {32, 0, z, 1, colour}, {0, 32, z, 1, colour}, {32, 32, z, 1, colour}};
    Draw(D3DPT_TRIANGLESTRIP, 2, quad, kScreenFvf);
  }
};

TEST_F(ShadingTest, StageOperationsAndArguments) {
  // The three sources have different alphas, so taking a blend weight from the wrong one changes
  // the result. These must stay constants, because the captureless lambda below reads them.
  const uint32_t texel = 0x80C04020, diffuse = 0x40808080, factor = 0xC0204060;
  // With a single texel the sampled colour does not depend on texture coordinates.
  auto t = MakeArgbTexture(1, 1, {texel});
  Device()->SetTexture(0, t.Get());
  Device()->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  // Colour and alpha by the operation's formula on each channel (alpha from
  // the same formula on the arguments' alpha).
  using Formula = double (*)(double a1, double a2, double diffuseAlpha, double textureAlpha);
  // The formula receives arguments already selected and complemented. It does not clamp: ADD on
  // alpha gives 0x80 + 0xC0 = 0x140, and bringing that back to 255 is left to Byte.
  struct Case {
    DWORD op, arg1, arg2;
    Formula f;
  };
  // The two blend operations take their weight from a source that need not be an argument:
  // BLENDTEXTUREALPHA mixes factor and diffuse by the texture's alpha, although the texture is
  // neither argument.
  const Case cases[] = {
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](double a, double, double, double) { return a; }},
      {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](double, double b, double, double) { return b; }},
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](double a, double b, double, double) { return a * b; }},
      {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](double a, double b, double, double) { return 2 * a * b; }},
      {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](double a, double b, double, double) { return 4 * a * b; }},
      {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, [](double a, double b, double, double) { return a + b; }},
      {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE,
       [](double a, double b, double, double ta) { return a * ta + b * (1 - ta); }},
      {D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
       [](double a, double b, double da, double) { return a * da + b * (1 - da); }},
      {D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
       [](double a, double b, double, double) { return a * b; }},  // a arrives complemented
  };
  double ta = Channel(texel, 24), da = Channel(diffuse, 24);
  // Masking first lets an argument with a modifier still find its source. Whatever is neither
  // texture nor factor falls through to diffuse, so a new source in the table needs a branch here.
  auto value = [](DWORD arg, int shift) {
    uint32_t c = (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE ? texel
                 : (arg & D3DTA_SELECTMASK) == D3DTA_TFACTOR ? factor : diffuse;
    double v = Channel(c, shift);
    // The complement applies per channel, alpha included: red 0xC0 becomes 255 - 192 = 63.
    return arg & D3DTA_COMPLEMENT ? 1 - v : v;
  };
  // Colour and alpha get the same operation and arguments, so one formula serves all four
  // channels. All six states are written on each pass, so nothing carries over from the previous
  // case.
  for (const Case& c : cases) {
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, c.op);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg1);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.arg2);
    ClearTo(0);
    FillScreen(diffuse);
    int out[4];
    for (int i = 0; i < 4; ++i) {
      // Shifts run 24, 16, 8, 0, which puts alpha first, in the order Argb takes its parameters.
      int shift = 24 - 8 * i;
      out[i] = Byte(c.f(value(c.arg1, shift), value(c.arg2, shift), da, ta));
    }
    EXPECT_TRUE(Near(Pixel(5, 5), Argb(out[0], out[1], out[2], out[3])))
        << "op " << c.op << std::hex << " got " << Pixel(5, 5) << " expected " << Argb(out[0], out[1], out[2], out[3]);
  }
}

TEST_F(ShadingTest, StagesCascadeThroughCurrent) {
  // Stage 0 modulates texture by diffuse; stage 1 adds the factor to it with
  // alpha replicated from the texture; stage 2 is disabled and ends the cascade.
  const uint32_t texel = 0x80402010, diffuse = 0xFF808080, factor = 0xFF102030;
  auto t = MakeArgbTexture(1, 1, {texel});
  Device()->SetTexture(0, t.Get());
  Device()->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  // COLORARG1 of stage 0 stays at its Direct3D default, the texture.
  Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  Device()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  Device()->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  Device()->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // If the cascade did not stop at stage 2, this would replace the colour with twice the factor,
  // 0x204060, well away from the expected value.
  Device()->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_ADD);  // after a disabled stage: ignored
  Device()->SetTextureStageState(3, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  Device()->SetTextureStageState(3, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  FillScreen(diffuse);
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    int shift = 16 - 8 * i;
    // Red works out as 64 * 128 / 255 + 16 = 48, green as 16 + 32 = 48 and blue as 8 + 48 = 56.
    rgb[i] = Byte(Channel(texel, shift) * Channel(diffuse, shift) + Channel(factor, shift));
  }
  // Alpha: stage 0 takes the texture's (SELECTARG1 by default), stage 1's
  // alpha operation is disabled and passes it on.
  EXPECT_TRUE(Near(Pixel(3, 3), Argb(0x80, rgb[0], rgb[1], rgb[2]))) << std::hex << Pixel(3, 3);
  // Alpha replicate: stage 1 selects the texture's alpha as a colour.
  Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Device()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
  // A stage's texture argument reads the texture bound to that same stage, so the texture must be
  // bound here too. Alpha still comes from stage 0, hence 0x80 in all four channels.
  Device()->SetTexture(1, t.Get());
  FillScreen(diffuse);
  EXPECT_TRUE(Near(Pixel(3, 3), 0x80808080u)) << std::hex << Pixel(3, 3);
}

TEST_F(ShadingTest, SourceAlphaBlendingOverAClearedTarget) {
  const uint32_t background = 0xFF2040C0;
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  struct Case {
    DWORD src, dest;
    uint32_t colour;
  };
  // In the first case red is 255 * 64 / 255 + 32 * 191 / 255 = 88. ONE with ONE overflows in blue,
  // 0x60 + 0xC0, and in alpha, so that case also covers saturation.
  const Case cases[] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x40FF8000},
                        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xC0FF8000},
                        {D3DBLEND_ONE, D3DBLEND_ONE, 0x40405060},
                        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF808080},
                        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0xFF804020}};
  for (const Case& c : cases) {
    Device()->SetRenderState(D3DRS_SRCBLEND, c.src);
    Device()->SetRenderState(D3DRS_DESTBLEND, c.dest);
    // Blending reads the target, so without a fresh clear the previous case's result would become
    // the destination colour.
    ClearTo(background);
    FillScreen(c.colour);
    double a = Channel(c.colour, 24);
    int out[4];
    for (int i = 0; i < 4; ++i) {
      int shift = 24 - 8 * i;
      double s = Channel(c.colour, shift), d = Channel(background, shift);
      // Source alpha is one weight for all channels, while the colour factors differ per channel.
      // The final 0 stands for D3DBLEND_ZERO, so another factor in the table needs its own branch
      // here and below.
      double fs = c.src == D3DBLEND_SRCALPHA ? a : c.src == D3DBLEND_ONE ? 1 : c.src == D3DBLEND_DESTCOLOR ? d : 0;
      double fd = c.dest == D3DBLEND_INVSRCALPHA ? 1 - a : c.dest == D3DBLEND_ONE ? 1 : c.dest == D3DBLEND_INVSRCCOLOR ? 1 - s : 0;
      out[i] = Byte(s * fs + d * fd);
    }
    EXPECT_TRUE(Near(Pixel(7, 7), Argb(out[0], out[1], out[2], out[3])))
        << c.src << "/" << c.dest << std::hex << " got " << Pixel(7, 7);
  }
}

TEST_F(ShadingTest, AlphaTestDropsPixelsAndTheirDepth) {
  // The second half of the test looks at what was written to the depth buffer, so the depth
  // testing that SetUp disabled has to be on.
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  Device()->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  Device()->SetRenderState(D3DRS_ALPHAREF, 0x80);
  Device()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // Alpha rises from 0 at the left to 255 at the right.
  const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0x00FFFFFF}, {32, 0, 0.5f, 1, 0xFFFFFFFF},
                                {0, 32, 0.5f, 1, 0x00FFFFFF}, {32, 32, 0.5f, 1, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, kScreenFvf);
  for (UINT x = 0; x < kSize; ++x) {
    int alpha = Byte(x / 32.0);
    // Column 16 lands on 127.5, right at the reference, where rounding decides the outcome. Its
    // neighbours are about 8 levels away and are compared.
    if (std::abs(alpha - 0x80) <= 1) continue;
    EXPECT_EQ((Pixel(x, 9) & 0xFFFFFF) == 0xFFFFFF, alpha >= 0x80) << x;
  }
  // A dropped pixel left the depth alone: a farther triangle still shows there.
  Device()->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  // At 0.75 this fill lies behind the first quad's 0.5. It can show on the left only if the
  // dropped pixels wrote no depth, and must stay hidden on the right, where they were kept.
  FillScreen(0xFF00FF00, 0.75f);
  EXPECT_EQ(Pixel(2, 9), 0xFF00FF00u);
  EXPECT_EQ(Pixel(30, 9) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ShadingTest, LinearTableFogFollowsDepth) {
  Device()->SetRenderState(D3DRS_FOGENABLE, 1);
  Device()->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  Device()->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  // The state takes a DWORD, so passing 0.2f directly would convert it to the integer 0.
  Device()->SetRenderState(D3DRS_FOGSTART, Bits(0.2f));
  Device()->SetRenderState(D3DRS_FOGEND, Bits(0.8f));
  for (float z : {0.1f, 0.35f, 0.5f, 0.65f, 0.9f}) {
    ClearTo(0xFF000000);
    FillScreen(0xFFFFFFFF, z);
    // At z = 0.35 the factor is 0.45 / 0.6 = 0.75, giving red and green 191. The depths 0.1 and
    // 0.9 lie outside the fog range and test the clamp at both ends.
    double f = std::clamp((0.8 - z) / (0.8 - 0.2), 0.0, 1.0);
    // Surface and fog both have full blue, so blue must stay at 255 whatever the factor; a drop
    // would mean the two weights do not add up to one.
    uint32_t expected = Argb(255, Byte(f), Byte(f), Byte(f + (1 - f)));
    EXPECT_TRUE(Near(Pixel(10, 10), expected)) << z << std::hex << " got " << Pixel(10, 10);
  }
}

TEST_F(ShadingTest, VertexFogFromEyeDistanceAndFromSpecularAlpha) {
  // Transformed vertices: linear vertex fog on the eye-space depth.
  SetCamera({0, 0, 0}, {0, 0, 1}, 3.14159265f / 2, 1.0f, 100.0f);
  Device()->SetRenderState(D3DRS_FOGENABLE, 1);
  Device()->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
  Device()->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  Device()->SetRenderState(D3DRS_FOGSTART, Bits(10.0f));
  Device()->SetRenderState(D3DRS_FOGEND, Bits(30.0f));
  // At depth 25 a 90 degree view reaches 25 units to each side, so the wall fills it. The corners
  // are about 144 units from the eye, past the fog end; only fog by depth gives the expected 0.25.
  const testing::WorldVertex wall[4] = {{-100, 100, 25, 0xFFFFFFFF}, {100, 100, 25, 0xFFFFFFFF},
                                        {-100, -100, 25, 0xFFFFFFFF}, {100, -100, 25, 0xFFFFFFFF}};
  Draw(D3DPT_TRIANGLESTRIP, 2, wall, testing::kWorldFvf);
  int f = Byte((30.0 - 25.0) / 20.0);
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, f, f, f))) << std::hex << Pixel(16, 16);
  // Pretransformed vertices carry their fog factor in the specular alpha.
  struct FogVertex {
    // The members follow the order in which the vertex format lays out position, diffuse and
    // specular; reordering them would feed the wrong data to the draw.
    float x, y, z, rhw;
    DWORD diffuse, specular;
  };
  ClearTo(0xFF000000);
  Device()->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  // Linear vertex fog is still set, and z = 0 would give it a factor of 1, no fog. The expected
  // mix, about 64 blue and 191 red, therefore shows that the specular alpha is used.
  const FogVertex quad[4] = {{0, 0, 0, 1, 0xFF0000FF, 0x40000000}, {32, 0, 0, 1, 0xFF0000FF, 0x40000000},
                             {0, 32, 0, 1, 0xFF0000FF, 0x40000000}, {32, 32, 0, 1, 0xFF0000FF, 0x40000000}};
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  double k = 0x40 / 255.0;
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, Byte(1 - k), 0, Byte(k)))) << std::hex << Pixel(16, 16);
}

// A unit sphere at the origin, seen from (0, 0, -3), as a lit triangle list.
struct LitVertex {
  // Position then normal, tightly packed, matches D3DFVF_XYZ | D3DFVF_NORMAL, so the array can be
  // drawn directly.
  float x, y, z, nx, ny, nz;
};
// Rings run from the top pole to the bottom and segments go round the y axis. Each cell gives two
// triangles, so 24 by 48 yields 6912 vertices. At the poles one triangle of each cell collapses to
// no area.
std::vector<LitVertex> Sphere(int rings, int segments) {
  auto at = [&](int r, int s) {
    // Multiplying by the double first keeps the division out of integers; r / rings alone would be
    // 0 for every ring but the last.
    double theta = 3.14159265358979 * r / rings, phi = 2 * 3.14159265358979 * s / segments;
    float x = static_cast<float>(std::sin(theta) * std::cos(phi)), y = static_cast<float>(std::cos(theta));
    float z = static_cast<float>(std::sin(theta) * std::sin(phi));
    // On a unit sphere at the origin the outward normal equals the position.
    return LitVertex{x, y, z, x, y, z};
  };
  std::vector<LitVertex> v;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      LitVertex a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
      // Both triangles run clockwise seen from outside, the front-facing order under Direct3D's
      // default culling.
      v.insert(v.end(), {a, b, c, b, d, c});
    }
  return v;
}

class LightingTest : public ShadingTest {
 protected:
  void SetUp() override {
    // This has to come first: the parent turns depth testing off, and the lines below turn it on
    // again.
    ShadingTest::SetUp();
    // The 60 degree view and the eye at z = -3 are repeated as constants in ExpectedBrightness;
    // change both together.
    SetCamera({0, 0, -3}, {0, 0, 0}, 3.14159265f / 3, 0.5f, 10.0f);
    Device()->SetRenderState(D3DRS_LIGHTING, 1);
    Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    D3DMATERIAL8 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    Device()->SetMaterial(&m);
    // With no global ambient, a surface facing away from the light is black. The white ambient
    // material matters only once a test raises this state.
    Device()->SetRenderState(D3DRS_AMBIENT, 0);
  }
  // The vector is the way the light travels, not the way towards it, and need not have unit
  // length. Calling again replaces light 0.
  void Sun(float x, float y, float z) {
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {x, y, z};
    Device()->SetLight(0, &light);
    Device()->LightEnable(0, TRUE);
  }
  void DrawSphere() {
    auto v = Sphere(24, 48);
    ClearTo(0xFF000000);
    Draw(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), D3DFVF_XYZ | D3DFVF_NORMAL);
  }
  // Light and material are white, so one channel, blue, stands for all three.
  int Brightness(UINT x, UINT y) { return static_cast<int>(Pixel(x, y) & 0xFF); }
};

// The brightness a pixel should show: the sphere point its centre's ray
// meets, lit by N . L; -1 when the ray misses the sphere.
double ExpectedBrightness(UINT x, UINT y, double lx, double ly, double lz) {
  double t = std::tan(3.14159265358979 / 6);
  // The half-pixel terms cancel because Direct3D 8 puts pixel centres at integer coordinates:
  // pixel 16 looks straight along the axis. The ray is not normalised; the quadratic's a accounts
  // for its length.
  double dx = ((x + 0.5 - 0.5) / 16 - 1) * t, dy = (1 - (y + 0.5 - 0.5) / 16) * t, dz = 1;
  // |(0, 0, -3) + s d|^2 = 1
  double a = dx * dx + dy * dy + dz * dz, b = 2 * (-3 * dz), c = 9 - 1;
  double disc = b * b - 4 * a * c;
  if (disc < 0) return -1;
  // The smaller root is the hit nearer the eye. For pixel (16, 16), a = 1, b = -6, c = 8 give s =
  // 2, the point (0, 0, -1).
  double s = (-b - std::sqrt(disc)) / (2 * a);
  double nx = s * dx, ny = s * dy, nz = -3 + s * dz;
  double len = std::sqrt(lx * lx + ly * ly + lz * lz);
  // The minus sign turns the light's travel direction into one towards the light. Unlit points
  // clamp to 0, which keeps them distinct from the -1 of a miss.
  return std::max(0.0, -(nx * lx + ny * ly + nz * lz) / len) * 255;
}

TEST_F(LightingTest, LitSphereFollowsTheLightDirection) {
  const double directions[][3] = {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 1}, {0.866, 0, 0.5}};
  for (const auto& l : directions) {
    Sun(static_cast<float>(l[0]), static_cast<float>(l[1]), static_cast<float>(l[2]));
    DrawSphere();
    int checked = 0;
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) {
        double expected = ExpectedBrightness(x, y, l[0], l[1], l[2]);
        // Near the silhouette the facets of the tessellation stand out; test inside it.
        if (expected < 0 || ExpectedBrightness(x + 2, y, 0, 0, 1) < 0 || ExpectedBrightness(x - 2, y, 0, 0, 1) < 0 ||
            ExpectedBrightness(x, y + 2, 0, 0, 1) < 0 || ExpectedBrightness(x, y - 2, 0, 0, 1) < 0) {
          if (expected < 0) {
            // The flat facets lie inside the true sphere, so a ray that misses the sphere must
            // show untouched background.
            ASSERT_EQ(Pixel(x, y), 0xFF000000u) << x << "," << y;
          }
          continue;
        }
        // The tolerance covers lighting computed at vertices and interpolated across facets,
        // against the exact value here.
        ASSERT_NEAR(Brightness(x, y), expected, 10) << "light " << l[0] << "," << l[1] << "," << l[2] << " at " << x
                                                    << "," << y;
        ++checked;
      }
    // The silhouette has a radius of about 9.8 pixels, some 300 pixels in area. This bound catches
    // a run in which nearly everything was skipped.
    EXPECT_GT(checked, 150);
  }
}

TEST_F(LightingTest, NormalsGoThroughTheInverseTransposeOfTheWorldMatrix) {
  // A normal tilted 45 degrees up, under a world scaling of (1, 3, 0.25):
  // the inverse transpose scales it by (1, 1/3, 4), giving N . L =
  // 4 / sqrt(1/9 + 16) for light shining along +z.
  Sun(0, 0, 1);
  D3DXMATRIX squash, identity;
  D3DXMatrixScaling(&squash, 1, 3, 0.25f);
  Device()->SetTransform(D3DTS_WORLD, &squash);
  const float n = 0.70710678f;
  const LitVertex quad[4] = {{-0.1f, 0.03f, 0, 0, n, -n}, {0.1f, 0.03f, 0, 0, n, -n}, {-0.1f, -0.03f, 0, 0, n, -n},
                             {0.1f, -0.03f, 0, 0, n, -n}};
  ClearTo(0xFF000000);
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, D3DFVF_XYZ | D3DFVF_NORMAL);
  // This comes to about 254. Sending the normal through the world matrix itself would give 0.25 /
  // sqrt(9 + 1/16), about 21, so the two cannot be confused.
  int grey = Byte(4 / std::sqrt(1.0 / 9 + 16));
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, grey, grey, grey))) << std::hex << Pixel(16, 16);
  Device()->SetTransform(D3DTS_WORLD, D3DXMatrixIdentity(&identity));
}

TEST_F(LightingTest, AmbientPointLightAndColourSources) {
  // A quad facing the eye at z = 0 with normals towards it; a point light 2
  // in front of its centre with attenuation 1 / (1 + d) and global ambient.
  struct V {
    float x, y, z, nx, ny, nz;
    DWORD colour;
  };
  // Less than one pixel reaches to each side of the axis, so the quad covers just pixel (16, 16),
  // and its corners are nearly as far from the light as its centre.
  const V quad[4] = {{-0.1f, 0.1f, 0, 0, 0, -1, 0xFF00FF00}, {0.1f, 0.1f, 0, 0, 0, -1, 0xFF00FF00},
                     {-0.1f, -0.1f, 0, 0, 0, -1, 0xFF00FF00}, {0.1f, -0.1f, 0, 0, 0, -1, 0xFF00FF00}};
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = {1, 1, 1, 1};
  light.Position = {0, 0, -2};
  light.Range = 100;
  light.Attenuation0 = 1;
  light.Attenuation1 = 1;
  Device()->SetLight(1, &light);
  // Light 0 is not enabled in this test, so the point light is the sole direct source.
  Device()->LightEnable(1, TRUE);
  Device()->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  // Material colours (colour vertex off): diffuse white; ambient white.
  Device()->SetRenderState(D3DRS_COLORVERTEX, 0);
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  // At the corners d = sqrt(4 + 0.02), N . L = 2 / d; every vertex is lit alike.
  double d = std::sqrt(4.02), lit = (2 / d) / (1 + d), ambient = 0x20 / 255.0;
  int grey = Byte(ambient + lit);
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, grey, grey, grey))) << std::hex << Pixel(16, 16);
  // With colour vertex on, the diffuse material comes from the vertex colour (green).
  Device()->SetRenderState(D3DRS_COLORVERTEX, 1);
  ClearTo(0xFF000000);
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, Byte(ambient), Byte(ambient + lit), Byte(ambient))))
      << std::hex << Pixel(16, 16);
  // Out of range, only the ambient term is left.
  light.Range = 1;
  // The device keeps its own copy of the light, so the new range takes effect only through this
  // call. The corners, at 2.005, now lie beyond it.
  Device()->SetLight(1, &light);
  ClearTo(0xFF000000);
  Draw(D3DPT_TRIANGLESTRIP, 2, quad, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  EXPECT_TRUE(Near(Pixel(16, 16), Argb(255, 0x20, 0x20, 0x20))) << std::hex << Pixel(16, 16);
}

}  // namespace
}  // namespace gfx

// Camera, projection, letter-box, cached transforms and world-to-screen
// conversions, against matrices worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/d3dx/d3dx_math.h"
#include "render/tests/fake_renderer.h"
#include "testsupport/render/reference_renderer.h"

namespace {

using namespace gfx;
using prismor_test::FakeRenderer;
using testsupport::ReferenceRenderer;

CDisplay* SomeDisplay() {
  static int marker;
  return reinterpret_cast<CDisplay*>(&marker);
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const float (&expected)[4][4], float tolerance = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual(r, c), expected[r][c], tolerance) << r << "," << c;
}

TEST(Camera, ProjectionIsTheLeftHandedPerspective) {
  FakeRenderer r;
  r.SetWidth(800);
  r.SetHeight(400);
  r.SetProjection(1.0f, 101.0f, 1.5707964f);  // 90 degrees: cot(45) = 1
  // yScale 1, xScale 1 / aspect 2, z: far / (far - near) and -near * far / (far - near).
  const float expected[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -1.01f, 0}};
  ExpectMatrixNear(r.GetProjectionMatrix(), expected);
  EXPECT_TRUE(r.calls.empty());  // no display yet
  EXPECT_EQ(r.GetFieldOfView(), 1.5707964f);
  // SetFOV keeps the planes and always answers 0.
  EXPECT_EQ(r.SetFOV(0.5f), 0);
  EXPECT_EQ(r.GetNearPlane(), 1.0f);
  EXPECT_NEAR(r.GetProjectionMatrix()(1, 1), 1 / std::tan(0.25f), 1e-4f);
}

TEST(Camera, ProjectionAndViewAreSentOnceADisplayIsSet) {
  FakeRenderer r;
  r.CreateFromDD(SomeDisplay(), 640, 480);
  r.calls.clear();
  r.SetProjection(10, 1000, 1.0f);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  r.SetProjectionMatrix(m);
  r.SetViewer(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetTransformBase(3)", "SetTransformBase(3)", "SetTransformBase(2)"}));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&r.GetProjectionMatrix()));
  EXPECT_EQ(r.m_transformIndex[1], 1);
  EXPECT_EQ(r.m_transformIndex[2], 2);
}

TEST(Camera, ViewerLookingAlongX) {
  FakeRenderer r;
  r.SetViewer(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(5, 1, 0), 0);
  // Looking along +x with y up: camera right is -z, forward is +x.
  const float view[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -1, -5, 1}};
  ExpectMatrixNear(r.GetViewMatrix(), view);
  const float nonTranslated[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}};
  ExpectMatrixNear(r.GetNonTranslatedViewMatrix(), nonTranslated);
  EXPECT_NEAR(r.GetHeading(), 1.5707964f, 1e-5f);
}

TEST(Camera, BearingsAndDistanceFromTheCamera) {
  FakeRenderer r;
  r.SetViewer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 2, 3), 0);
  EXPECT_NEAR(r.AngleToVector(2, 3), 1.5707964f, 1e-5f);   // to the right of a camera facing +z
  EXPECT_NEAR(r.LocalizeDirection(0, -1), 3.1415927f, 1e-5f);
  EXPECT_NEAR(r.DistanceToPoint(4, 6, 3), 5.0f, 1e-5f);
}

TEST(Camera, HdtvModeNarrowsTheViewport) {
  ReferenceRenderer::Options options;
  options.width = 800;
  options.height = 600;
  ReferenceRenderer ref(options);
  ASSERT_TRUE(ref);
  CDirect3DDevice8& r = ref.Renderer();
  ref.Device().ClearLog();
  EXPECT_EQ(r.SetHDTVMode(16, 9), 0);
  EXPECT_EQ(r.Height(), 450);
  const D3DVIEWPORT8& v = ref.Device().State().viewport;
  EXPECT_EQ(v.X, 0u);
  EXPECT_EQ(v.Y, 75u);
  EXPECT_EQ(v.Width, 800u);
  EXPECT_EQ(v.Height, 450u);
  EXPECT_EQ(ref.Device().Calls(), (std::vector<std::string>{"Clear(1,0x3,0xff000000)", "SetViewport"}));
  // Narrower than tall, and no proportion at all, are refused without a change.
  ref.Device().ClearLog();
  EXPECT_EQ(r.SetHDTVMode(4, 5), platform::E_FAIL);
  EXPECT_EQ(r.SetHDTVMode(0, 0), platform::E_FAIL);
  EXPECT_EQ(r.SetHDTVMode(3, -1), platform::E_FAIL);
  EXPECT_EQ(r.Height(), 450);
  EXPECT_TRUE(ref.Device().Calls().empty());
}

TEST(Camera, TransformCache) {
  FakeRenderer r;
  D3DXMATRIX a;
  D3DXMatrixTranslation(&a, 1, 2, 3);
  const int ia = r.RegisterMatrix(&a);
  // Without a display only the world member follows.
  EXPECT_EQ(r.SetTransform(D3DTS_WORLD, ia), 0);
  EXPECT_EQ(r.GetWorldMatrix()(3, 1), 2.0f);
  EXPECT_TRUE(r.calls.empty());
  r.CreateFromDD(SomeDisplay(), 64, 48);
  r.calls.clear();
  EXPECT_EQ(r.SetTransform(D3DTS_VIEW, 1), 0);  // already sent by set-up
  EXPECT_EQ(r.SetTransform(D3DTS_WORLD, ia), 0);
  EXPECT_EQ(r.SetTransform(D3DTS_WORLD, ia), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetTransformBase(256)"}));
  // The pointer form forgets the cached index, so the next index form sends.
  r.SetTransform(D3DTS_WORLD, &a);
  r.SetTransform(D3DTS_WORLD, ia);
  EXPECT_EQ(r.calls.size(), 3u);
  // World matrices past the cache are sent every time and write nothing outside it.
  int before[Render3D::kTransformSlots];
  std::copy(std::begin(r.m_transformIndex), std::end(r.m_transformIndex), before);
  r.calls.clear();
  r.SetTransform(D3DTS_WORLDMATRIX(30), ia);
  r.SetTransform(D3DTS_WORLDMATRIX(30), ia);
  r.SetTransform(D3DTS_WORLDMATRIX(255), &a);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetTransformBase(286)", "SetTransformBase(286)",
                                               "SetTransformBase(511)"}));
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(r.m_transformIndex)));
  // An index outside the registry is refused without a device call.
  r.calls.clear();
  EXPECT_EQ(r.SetTransform(D3DTS_WORLD, 99), D3DERR_INVALIDCALL);
  EXPECT_EQ(r.SetTransform(D3DTS_VIEW, -1), D3DERR_INVALIDCALL);
  EXPECT_TRUE(r.calls.empty());
}

TEST(Camera, ScreenConversions) {
  FakeRenderer r;
  r.CreateFromDD(nullptr, 200, 100);
  r.SetViewer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0), 0);
  r.SetProjection(1, 100, 1.5707964f);
  // Straight ahead lands in the middle; one unit right at distance 2 lands a
  // quarter of the half-width right of it (x / z / aspect = 0.25).
  D3DXMATRIX g = r.GetGlobalToScreen(-1, -1);
  D3DXVECTOR3 p(0, 0, 10), q(1, 0, 2), out;
  D3DXVec3TransformCoord(&out, &p, &g);
  EXPECT_NEAR(out.x, 100, 1e-3f);
  EXPECT_NEAR(out.y, 50, 1e-3f);
  D3DXVec3TransformCoord(&out, &q, &g);
  EXPECT_NEAR(out.x, 100 + 0.25f * 100, 1e-3f);
  // GlobalToScreen reads the matrix its owner keeps.
  r.GetViewProjScreenMatrix() = g;
  float sx, sy, sz;
  r.GlobalToScreen(1, 0, 2, sx, sy, sz, false);
  EXPECT_NEAR(sx, 125, 1e-3f);
  EXPECT_NEAR(sz, (100.0f / 99) * (1 - 1 / 2.0f), 1e-4f);
  float x = 1, y = 0, z = 2;
  r.GlobalToScreen(x, y, z, false);
  EXPECT_NEAR(x, 125, 1e-3f);
  // The three vertex forms: by the registered view and projection with the
  // screen member, by a given matrix mapped to pixels, and by a request.
  D3DVERTEX in[2] = {{0, 0, 10, 0, 0, 0, 0, 0}, {1, 0, 2, 0, 0, 0, 0, 0}};
  D3DTLVERTEX tl[2] = {};
  tl[0].color = 0xABCDEF01;
  r.TransformVertices(in, tl, 2, static_cast<D3DXMATRIX*>(nullptr));
  EXPECT_NEAR(tl[0].sx, 100, 1e-3f);
  EXPECT_NEAR(tl[1].sx, 125, 1e-3f);
  EXPECT_EQ(tl[0].color, 0xABCDEF01u);  // the other fields stay
  D3DXMATRIX shift;
  D3DXMatrixTranslation(&shift, 5, 0, 0);
  r.TransformVertices(in, tl, 1, &shift);
  EXPECT_NEAR(tl[0].sx, 125, 1e-3f);
  D3DXMATRIX half;
  D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
  r.TransformVertices(in + 1, tl, 1, half);
  EXPECT_NEAR(tl[0].sx, (0.5f + 1) * 200 * 0.5f, 1e-4f);
  EXPECT_NEAR(tl[0].sy, 50, 1e-4f);
  CD3DTransformData request;
  request.lpIn = in;
  request.lpOut = tl;
  EXPECT_FALSE(r.TransformVertices(2, &request));
  EXPECT_NEAR(tl[1].sx, 125, 1e-3f);
  // Screen sizes other than the render size.
  D3DXMATRIX g2 = r.GetGlobalToScreen(400, -1);
  D3DXVec3TransformCoord(&out, &p, &g2);
  EXPECT_NEAR(out.x, 200, 1e-3f);
  // ViewHeight: y after view and projection, minus the y given.
  EXPECT_NEAR(r.ViewHeight(0, 1, 2), 1 / 2.0f - 1, 1e-5f);
  EXPECT_EQ(r.GetZValue(3, 4), 0);
}

TEST(Camera, AmbientSunAndClear) {
  FakeRenderer r;
  struct {
    float level;
    DWORD value;
  } ambient[] = {{1.0f, 0x9C9C9C9C}, {0.5f, 0xCECECECE}, {0.0f, 0}, {0.25f, 0xE7E7E7E7}};
  for (auto [level, value] : ambient) {
    r.calls.clear();
    r.SetAmbient(level);
    EXPECT_EQ(r.lastRenderState, value) << level;
  }
  EXPECT_EQ(r.GetAmbient(), 1.0f);  // the member is not changed
  r.calls.clear();
  EXPECT_TRUE(r.SetSunPosition(0, -1, 0, 0, 0));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(r.GetSunPosition().y, -1.0f);
  EXPECT_TRUE(r.SetSunPosition(0, 0, 0, 0, 0));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"LightEnable", "SetRenderStateBase"}));
  EXPECT_EQ(r.lastRenderState, 0x9C9C9C9Cu);
  EXPECT_EQ(r.GetSunPosition().y, -1.0f);
  // A refused clear is reported as false.
  r.result = D3DERR_INVALIDCALL;
  EXPECT_FALSE(r.Clear(nullptr, 1));
  r.result = 0;
  EXPECT_TRUE(r.Clear(nullptr, 1));
}

TEST(Camera, ClearUsesTheBackgroundColourAndTheFullScreenHeight) {
  ReferenceRenderer::Options options;
  options.width = 32;
  options.height = 32;
  options.fullScreen = {0, 0, 32, 16};
  ReferenceRenderer ref(options);
  ASSERT_TRUE(ref);
  ref.Renderer().SetBackgroundColor(10, 20, 30);
  ASSERT_TRUE(ref.Renderer().Clear(nullptr, D3DCLEAR_TARGET));
  EXPECT_EQ(ref.BackBufferPixel(31, 15), 0xFF0A141Eu);
  EXPECT_NE(ref.BackBufferPixel(31, 16), 0xFF0A141Eu);  // below the full-screen height
  CRect part(4, 20, 8, 24);
  ref.Renderer().SetBackgroundColor(255, 0, 0);
  ASSERT_TRUE(ref.Renderer().Clear(&part, D3DCLEAR_TARGET));
  EXPECT_EQ(ref.BackBufferPixel(4, 20), 0xFFFF0000u);
  EXPECT_NE(ref.BackBufferPixel(8, 20), 0xFFFF0000u);
}

TEST(Camera, SceneNesting) {
  FakeRenderer r;
  EXPECT_EQ(r.BeginScene(), 0);
  EXPECT_EQ(r.BeginScene(), 0);
  EXPECT_EQ(r.EndScene(), 0);
  EXPECT_EQ(r.EndScene(), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"BeginSceneBase", "EndSceneBase"}));
  // A failed begin leaves the depth at 0; an unmatched end still reaches the device.
  r.calls.clear();
  r.result = D3DERR_DEVICELOST;
  EXPECT_EQ(r.BeginScene(), D3DERR_DEVICELOST);
  r.result = 0;
  EXPECT_EQ(r.EndScene(), 0);
  EXPECT_EQ(r.BeginScene(), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"BeginSceneBase", "EndSceneBase", "BeginSceneBase"}));
}

}  // namespace

/*
 * Tests the renderer base class through FakeRenderer, which records device calls by name instead
 * of drawing. The tests cover the state after construction, the matrix registry, the mapping from
 * transform types to cache slots, the managed create calls and the view matrices built by
 * SetViewer. Registry and cache meet in SetViewer: once a display is set, it sends the view matrix
 * to the device and notes the matrix's registry index in the cache slot of the view transform.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/d3dx/d3dx_math.h"
#include "render/tests/fake_renderer.h"

namespace {

using namespace gfx;
using prismor_test::FakeRenderer;
using prismor_test::FakeVertexBuffer;

// Supplies a non-null display pointer and nothing more. It points at an int, so code reached with
// it must not dereference it.
CDisplay* SomeDisplay() {
  static int marker;
  return reinterpret_cast<CDisplay*>(&marker);
}

// Compares element by element and labels a failure with its row and column. The tolerance absorbs
// float rounding between two ways of computing the same matrix.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-5f) << r << "," << c;
}

// The registry starts with identity, view and projection at indices 0, 1 and 2, and an index
// outside it gives null. A transform slot of -1 means that no registered matrix is noted there,
// and the state tables start with all bits set.
TEST(Render3D, ConstructionState) {
  FakeRenderer r;
  ASSERT_EQ(r.m_matrices->size(), 3u);
  EXPECT_EQ(r.RegisteredMatrix(0), &r.GetIdentityMatrix());
  EXPECT_EQ(r.RegisteredMatrix(1), &r.GetViewMatrix());
  EXPECT_EQ(r.RegisteredMatrix(2), &r.GetProjectionMatrix());
  EXPECT_EQ(r.RegisteredMatrix(3), nullptr);
  EXPECT_EQ(r.RegisteredMatrix(-1), nullptr);
  for (int slot : r.m_transformIndex) EXPECT_EQ(slot, -1);
  EXPECT_EQ(r.Width(), 0);
  EXPECT_EQ(r.Height(), 0);
  EXPECT_FLOAT_EQ(r.GetNearPlane(), 10.0f);
  EXPECT_FLOAT_EQ(r.GetFarPlane(), 27000.0f);
  // A quarter of pi, so the default field of view is 45 degrees in radians.
  EXPECT_FLOAT_EQ(r.GetFieldOfView(), 0.78539819f);
  EXPECT_FLOAT_EQ(r.GetAmbient(), 1.0f);
  D3DXVECTOR3 sun = r.GetSunPosition();
  EXPECT_FLOAT_EQ(sun.y, -0.70710677f);
  EXPECT_FLOAT_EQ(sun.z, 0.70710677f);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&r.GetIdentityMatrix()));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&r.GetWorldMatrix()));
  EXPECT_TRUE(D3DXMatrixIsIdentity(&r.GetViewProjScreenMatrix()));
  EXPECT_EQ(r.GetViewMatrix()(3, 3), 0.0f);  // the others start zero
  for (DWORD v : r.m_defaultRenderStates) EXPECT_EQ(v, 0xFFFFFFFFu);
  for (DWORD v : r.m_defaultStageStates) EXPECT_EQ(v, 0xFFFFFFFFu);
  for (DWORD v : r.m_renderStateList) EXPECT_EQ(v, 0xFFFFFFFFu);
  for (unsigned char t : r.m_renderStateTouched) EXPECT_EQ(t, 0xFF);
  for (unsigned char t : r.m_stageStateTouched) EXPECT_EQ(t, 0xFF);
  EXPECT_EQ(r.m_renderStateCount, 0);
  EXPECT_EQ(r.m_stageStateCount, 0);
  EXPECT_FALSE(r.m_recording);
  EXPECT_FALSE(r.IsZBiasDisabled());
  EXPECT_EQ(r.GetCaps().MaxTextureWidth, 0u);
  EXPECT_EQ(r.Release(), 0);
}

TEST(Render3D, RegistryAndAccessors) {
  FakeRenderer r;
  D3DXMATRIX a, b;
  // New matrices follow the three built-in ones, so the first gets index 3. The registry keeps the
  // address rather than a copy, so a registered matrix must stay alive as long as it is used.
  EXPECT_EQ(r.RegisterMatrix(&a), 3);
  EXPECT_EQ(r.RegisterMatrix(&b), 4);
  EXPECT_EQ(r.RegisteredMatrix(4), &b);
  r.SetWidth(800);
  r.SetHeight(600);
  EXPECT_EQ(r.Width(), 800);
  EXPECT_EQ(r.Height(), 600);
  // The matrix accessors are references to the members.
  r.GetViewProjScreenMatrix()(0, 0) = 5.0f;
  EXPECT_EQ(r.GetViewProjScreenMatrix()(0, 0), 5.0f);
  // DDERR passes the error code through unchanged.
  EXPECT_EQ(r.DDERR(static_cast<HRESULT>(0x8876086C)), static_cast<HRESULT>(0x8876086C));
  EXPECT_TRUE(r.PointInHorizonDist(1e9f, -1e9f));
}

// Types 1 to 24 map to type - 1 and types 256 to 279 to type - 256, so both ranges share the 24
// slots: type 1 and type 256 both give slot 0. Everything else gives -1, which callers must not
// use as an index.
TEST(Render3D, TransformCacheSlotsStayInsideTheCache) {
  struct {
    DWORD type;
    int slot;
  } cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {16, 15}, {24, 23}, {25, -1}, {255, -1},
               {256, 0}, {279, 23}, {280, -1}, {511, -1}, {0xFFFFFFFF, -1}};
  for (auto [type, slot] : cases)
    EXPECT_EQ(FakeRenderer::TransformCacheSlot(static_cast<D3DTRANSFORMSTATETYPE>(type)), slot) << type;
}

// The managed variants forward to the ordinary create calls and only fix the pool, so the fake
// records the ordinary names.
TEST(Render3D, ManagedCreateSlotsUseTheManagedPool) {
  FakeRenderer r;
  CVertexBuffer vb;
  CIndexBuffer ib;
  CachableTextureC* tex = nullptr;
  EXPECT_EQ(r.CreateVertexBufferManaged(0, 64, D3DFVF_XYZ, vb, 0), 0);
  EXPECT_EQ(r.CreateIndexBufferManaged(64, ib, 0, D3DFMT_INDEX16), 0);
  EXPECT_EQ(r.D3DXCreateTextureManaged(16, 16, tex, 1, 0, D3DFMT_A8R8G8B8), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"CreateVertexBuffer", "CreateIndexBuffer", "D3DXCreateTexture"}));
  EXPECT_EQ(r.pools, (std::vector<D3DPOOL>{D3DPOOL_MANAGED, D3DPOOL_MANAGED, D3DPOOL_MANAGED}));
  // The slot's result comes back unchanged.
  r.result = static_cast<HRESULT>(0x8876017C);
  EXPECT_EQ(r.CreateVertexBufferManaged(0, 64, D3DFVF_XYZ, vb, 0), r.result);
}

TEST(Render3D, SetViewerBuildsTheViewMatrices) {
  FakeRenderer r;
  // Before a display is set nothing is sent to the device.
  r.SetViewer(D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(1, 2, 3), 0.0f);
  EXPECT_TRUE(r.calls.empty());
  D3DXMATRIX expected;
  ExpectMatrixNear(*D3DXMatrixTranslation(&expected, -1, -2, -3), r.GetViewMatrix());
  EXPECT_TRUE(D3DXMatrixIsIdentity(&r.GetNonTranslatedViewMatrix()));
  EXPECT_FLOAT_EQ(r.GetDirection().z, 1.0f);
  EXPECT_NEAR(r.GetPitch(), 6.2831855f, 1e-6f);
  EXPECT_NEAR(r.GetHeading(), 0.0f, 1e-6f);

  ASSERT_TRUE(r.CreateFromDD(SomeDisplay(), 0, 480));
  // The width of 0 passed to CreateFromDD is raised to 1.
  EXPECT_EQ(r.Width(), 1);
  // Clearing the log leaves only what SetViewer sends in the comparison below.
  r.calls.clear();
  // Looking straight down takes the quarter-turn branch; the roll turns about z.
  r.SetViewer(D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 10, 0), 0.5f);
  D3DXMATRIX rx, rz;
  D3DXMatrixRotationX(&rx, 3.14159265f / 2);
  D3DXMatrixRotationZ(&rz, -0.5f);
  // The order matters: the quarter turn about x is applied first and the roll second, with its
  // sign reversed.
  ExpectMatrixNear(*D3DXMatrixMultiply(&expected, &rx, &rz), r.GetNonTranslatedViewMatrix());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetTransformBase(2)"}));
  EXPECT_EQ(r.lastTransform, &r.GetViewMatrix());
  // The view transform has type 2, which maps to slot 1; the value there, also 1, is the registry
  // index of the view matrix.
  EXPECT_EQ(r.m_transformIndex[1], 1);
  // Just above the threshold the normal branch is taken.
  r.SetViewer(D3DXVECTOR3(0, -0.97f, 0.24f), D3DXVECTOR3(0, 0, 0), 0.0f);
  D3DXVECTOR3 ahead(0, -0.97f, 0.24f), at, origin, up(0, 1, 0);
  D3DXVec3Normalize(&at, &ahead);
  // The look-at target lies 100 units from an eye at the origin. The distance does not affect the
  // rotation, and the origin keeps translation out of the matrix.
  D3DXVec3Scale(&at, &at, 100);
  ExpectMatrixNear(*D3DXMatrixLookAtLH(&expected, &origin, &at, &up), r.GetNonTranslatedViewMatrix());
}

}  // namespace

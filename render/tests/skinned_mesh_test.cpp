// Skinned meshes loaded through the manager from the two-bone model, skinned
// against positions computed by hand; key interpolation; binding; regrouping
// by texture; the draw calls of both paths; bone-name normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fake_renderer.h"
#include "gfx/d3dx/d3dx_math.h"
#include "gfx/xfile/x_file.h"
#include "prismor/display_link.h"
#include "prismor/skinned_mesh_manager.h"
#include "testsupport/x_skin_model.h"

namespace {

using prismor_test::FakeRenderer;

// Buffers that hold their bytes, so that skinning can be read back.
struct MemoryVertexBuffer : prismor_test::FakeVertexBuffer {
  std::vector<unsigned char> bytes;
  HRESULT Lock(UINT, UINT, unsigned char** data, DWORD) override {
    *data = bytes.data();
    return 0;
  }
};

struct MemoryIndexBuffer : prismor_test::FakeIndexBuffer {
  std::vector<unsigned char> bytes;
  HRESULT Lock(UINT, UINT, unsigned char** data, DWORD) override {
    *data = bytes.data();
    return 0;
  }
};

struct Draw {
  UINT minIndex, vertexCount, startIndex, primitives;
};

class MemoryRenderer : public FakeRenderer {
 public:
  std::vector<Draw> draws;
  std::vector<CachableTextureC*> stage0;
  std::vector<DWORD> addressU;
  HRESULT CreateVertexBuffer(unsigned short, UINT length, DWORD, CVertexBuffer& out, DWORD, D3DPOOL) override {
    auto* buffer = new MemoryVertexBuffer;
    buffer->bytes.resize(length);
    out.Reset(buffer);
    return 0;
  }
  HRESULT CreateIndexBuffer(UINT length, CIndexBuffer& out, DWORD, D3DFORMAT, D3DPOOL) override {
    auto* buffer = new MemoryIndexBuffer;
    buffer->bytes.resize(length);
    out.Reset(buffer);
    return 0;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT minIndex, UINT vertexCount, UINT startIndex,
                               UINT primitives) override {
    draws.push_back({minIndex, vertexCount, startIndex, primitives});
    return 0;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD vertexCount, unsigned short*, DWORD indexCount,
                               DWORD) override {
    draws.push_back({0, vertexCount, 0, indexCount / 3});
    return 0;
  }
  HRESULT SetTexture(CachableTextureC* texture, DWORD stage) override {
    if (stage == 0) stage0.push_back(texture);
    return 0;
  }
  HRESULT SetTextureStageStateBase(DWORD, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    if (type == gfx::D3DTSS_ADDRESSU) addressU.push_back(value);
    return 0;
  }
};

MemoryRenderer* g_renderer = nullptr;
bool g_hardware = true;

class SkinnedMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_renderer = &renderer_;
    g_hardware = true;
    DisplayLink link;
    link.currentRenderer = [] { return static_cast<Render3D*>(g_renderer); };
    // Any non-null device: the meshes are built in memory.
    link.currentDevice = [] { return reinterpret_cast<gfx::IDirect3DDevice8*>(&g_renderer); };
    link.isHardware = [](const CDisplay*) { return g_hardware; };
    previous_ = SetDisplayLink(link);
    text_ = testsupport::WriteXText(testsupport::TwoBoneSkinModel());
    memory_ = {text_.data(), static_cast<uint32_t>(text_.size())};
  }
  void TearDown() override {
    SetDisplayLink(previous_);
    g_renderer = nullptr;
  }

  unsigned char* Source() { return reinterpret_cast<unsigned char*>(&memory_); }

  // Loads, generates and binds the model's mesh and motion.
  void LoadModel(unsigned long fvf) {
    SkinnedMeshManagerC manager(0);
    SkinnedMeshC* loaded = nullptr;
    ASSERT_EQ(manager.LoadMeshHierarchy(Source(), loaded, gfx::xfile::DXFILELOAD_FROMMEMORY), 0);
    mesh_.reset(loaded);
    ASSERT_EQ(manager.LoadAnimationFile(Source(), &motion_, gfx::xfile::DXFILELOAD_FROMMEMORY, nullptr), 0);
    ASSERT_EQ(manager.GenerateMesh(1, mesh_.get(), fvf), 0);
    ASSERT_EQ(mesh_->BindMotion(&motion_), 0);
  }

  // Skinned position of the generated vertex whose rest position is (x, y).
  D3DXVECTOR3 SkinnedAt(float x, float y) {
    CSkinMesh* skin = mesh_->GetFirstContainer()->m_mesh;
    unsigned char* data = nullptr;
    EXPECT_EQ(skin->LockVertexBuffer(0, 0, &data, 0), 0);
    const unsigned long stride = mesh_->GetFirstContainer()->m_vertexSize;
    for (unsigned long v = 0; v < skin->GetNumVertices(); ++v)
      if (skin->GetPoints()[v].position[0] == x && skin->GetPoints()[v].position[1] == y) {
        float p[3];
        std::memcpy(p, data + v * stride, 12);
        return D3DXVECTOR3(p[0], p[1], p[2]);
      }
    ADD_FAILURE() << "no vertex at " << x << ", " << y;
    return D3DXVECTOR3();
  }

  MemoryRenderer renderer_;
  DisplayLink previous_;
  std::string text_;
  gfx::xfile::DXFILELOADMEMORY memory_{};
  std::unique_ptr<SkinnedMeshC> mesh_;
  MotionC motion_;
};

void ExpectNear(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(SkinnedMeshTest, TwoBoneSkinningMatchesHandComputedPositions) {
  LoadModel(0x112);
  ASSERT_EQ(mesh_->GetContainerCount(), 1);
  SMeshContainer* container = mesh_->GetFirstContainer();
  EXPECT_EQ(container->m_vertexSize, 32u);
  EXPECT_EQ(container->m_subsetCount, 2u);
  EXPECT_EQ(container->m_materials[1].m_textureName, "leaf.dds");
  EXPECT_EQ(container->m_mesh->GetNumUsedBones(), 2u);
  // At time 5 the tip bone stands at (0,2,0): its skin matrix, offset (0,-1,0) then the bone, moves by (0,1,0).
  motion_.AnimateTime(5);
  ASSERT_EQ(mesh_->Update(&motion_), 0);
  ExpectNear(SkinnedAt(0, 0), 0, 0, 0);
  ExpectNear(SkinnedAt(1, 0), 1, 0, 0);
  ExpectNear(SkinnedAt(0, 1), 0, 1.5f, 0);  // half root, half tip
  ExpectNear(SkinnedAt(1, 1), 1, 2, 0);
  D3DXVECTOR3 minimum, maximum;
  mesh_->GetExtents(minimum, maximum);
  ExpectNear(minimum, 0, 0, 0);
  ExpectNear(maximum, 1, 2, 0);
}

TEST_F(SkinnedMeshTest, TerrainContainersUseTheirOwnStrideAndFlipV) {
  LoadModel(0x102);
  SMeshContainer* container = mesh_->GetFirstContainer();
  EXPECT_EQ(container->m_vertexSize, 20u);
  motion_.AnimateTime(7.5f);  // tip at (0, 2.5, 0)
  ASSERT_EQ(mesh_->Update(&motion_), 0);
  ExpectNear(SkinnedAt(1, 1), 1, 2.5f, 0);
  ASSERT_EQ(mesh_->ChangeToTerrainVertex(), 0);
  CSkinMesh* skin = container->m_mesh;
  unsigned char* data = nullptr;
  ASSERT_EQ(skin->LockVertexBuffer(0, 0, &data, 0), 0);
  for (unsigned long v = 0; v < skin->GetNumVertices(); ++v) {
    float vertex[5];
    std::memcpy(vertex, data + v * 20, 20);
    EXPECT_EQ(vertex[4], skin->GetPoints()[v].v);
    EXPECT_EQ(vertex[4], 1.0f - (skin->GetPoints()[v].position[1]));  // the model's v equals its y
  }
}

TEST_F(SkinnedMeshTest, ZeroBoneMeshesKeptOnlyWithMinimumZero) {
  const std::string text =
      "xof 0302txt 0032 Mesh plain { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 2;; }";
  gfx::xfile::DXFILELOADMEMORY memory{text.data(), static_cast<uint32_t>(text.size())};
  auto* source = reinterpret_cast<unsigned char*>(&memory);
  SkinnedMeshC* kept = nullptr;
  SkinnedMeshC* dropped = nullptr;
  SkinnedMeshManagerC keeping(0), defaults;
  EXPECT_EQ(keeping.LoadMeshHierarchy(source, kept, 2), 0);
  EXPECT_EQ(defaults.LoadMeshHierarchy(source, dropped, 2), 0);
  std::unique_ptr<SkinnedMeshC> a(kept), b(dropped);
  EXPECT_EQ(kept->GetContainerCount(), 1);
  EXPECT_EQ(dropped->GetContainerCount(), 0);
  EXPECT_EQ(defaults.GenerateMesh(1, dropped, 0x112), platform::E_FAIL);
  // A mesh without bones skins to its rest pose, with no frame table bound.
  ASSERT_EQ(keeping.GenerateMesh(1, kept, 0x112), 0);
  EXPECT_EQ(kept->UpdateSkinning(), 0);
  EXPECT_EQ(kept->BindMotion(&motion_), 0);
  EXPECT_EQ(kept->Update(&motion_), 0);
  // Without a display nothing loads, and the caller still gets a mesh.
  g_renderer = nullptr;
  SkinnedMeshC* none = nullptr;
  EXPECT_EQ(keeping.LoadMeshHierarchy(source, none, 2), platform::E_FAIL);
  std::unique_ptr<SkinnedMeshC> c(none);
  EXPECT_NE(none, nullptr);
}

TEST_F(SkinnedMeshTest, SortByTextureMakesOneContainerPerTextureName) {
  // The model with its square twice: two containers that use the same two textures.
  auto content = testsupport::TwoBoneSkinModel();
  content.objects[0].children.push_back(content.objects[0].children[1]);
  content.objects[0].children.back().name = "Copy";
  text_ = testsupport::WriteXText(content);
  memory_ = {text_.data(), static_cast<uint32_t>(text_.size())};
  LoadModel(0x112);
  ASSERT_EQ(mesh_->GetContainerCount(), 2);
  mesh_->SortByTexture();
  ASSERT_EQ(mesh_->GetContainerCount(), 2);
  std::vector<std::string> names;
  for (SMeshContainer* c = mesh_->GetFirstContainer(); c; c = c->m_next) {
    names.push_back(c->m_materials[0].m_textureName);
    ASSERT_EQ(c->m_subsetCount, 1u);
    EXPECT_EQ(c->m_attributes[0].FaceCount, 2u);
    EXPECT_EQ(c->m_attributes[0].VertexCount, 6u);
    unsigned char* data = nullptr;
    ASSERT_EQ(c->m_mesh->LockIndexBuffer(0, 0, &data, 0), 0);
    for (int k = 0; k < 6; ++k) EXPECT_LT(reinterpret_cast<unsigned short*>(data)[k], 6);
  }
  // The list ends in the reverse order of the groups.
  EXPECT_EQ(names, (std::vector<std::string>{"leaf.dds", "bark.dds"}));
  motion_.AnimateTime(5);
  ASSERT_EQ(mesh_->Update(&motion_), 0);
  ExpectNear(SkinnedAt(1, 1), 1, 2, 0);
  ExpectNear(SkinnedAt(0, 1), 0, 1.5f, 0);
}

TEST_F(SkinnedMeshTest, DrawingSkipsUntexturedSubsetsAndMirrorsForLefties) {
  LoadModel(0x112);
  CachableTextureC* bark = reinterpret_cast<CachableTextureC*>(0x1000);
  CachableTextureC* noTexture = nullptr;
  SMeshContainer* container = mesh_->GetFirstContainer();
  container->m_materials[0].m_textureRef = &bark;
  container->m_materials[1].m_textureRef = &noTexture;
  container->m_materials[0].m_mirrorWhenLefty = 1;
  mesh_->SetLefty(true);
  D3DXMATRIX world;
  for (bool hardware : {true, false}) {
    g_hardware = hardware;
    renderer_.draws.clear();
    renderer_.addressU.clear();
    ASSERT_EQ(mesh_->DrawFrames(&renderer_, world), 0);
    ASSERT_EQ(renderer_.draws.size(), 1u) << hardware;
    EXPECT_EQ(renderer_.draws[0].primitives, 1u);
    EXPECT_EQ(renderer_.addressU, (std::vector<DWORD>{2, 1}));
  }
  // Untextured drawing when texturing is off.
  const bool previous = SkinnedMeshC::UseTexture(false);
  renderer_.stage0.clear();
  mesh_->DrawFrames(&renderer_, world);
  SkinnedMeshC::UseTexture(previous);
  EXPECT_EQ(renderer_.stage0, (std::vector<CachableTextureC*>{nullptr}));
  // The single-subset draw sets the world matrix and draws subset 1 of each container.
  renderer_.draws.clear();
  renderer_.calls.clear();
  ASSERT_EQ(mesh_->DrawOriginalTree(&renderer_, world, 1), 0);
  ASSERT_EQ(renderer_.draws.size(), 1u);
  EXPECT_EQ(renderer_.draws[0].startIndex, 3u);
  EXPECT_EQ(mesh_->DrawOriginalTree(&renderer_, world, 2), 0);
  EXPECT_EQ(renderer_.draws.size(), 1u);
}

TEST(MotionTest, SlerpAndLerpAtAndBetweenKeys) {
  BoneJointC joint;
  MotionJointC track;
  track.m_joint = &joint;
  const float h = std::sqrt(0.5f);
  // Stored quaternions are used conjugated: the stored (0, 0, -h, h) turns +90 degrees about z.
  track.m_rotationKeys = new RotationKey[2]{{0, 0, 0, 0, 1}, {10, 0, 0, -h, h}};
  track.m_rotationKeyCount = 2;
  track.m_positionKeys = new PositionKey[2]{{0, 0, 0, 0}, {10, 10, 20, 30}};
  track.m_positionKeyCount = 2;
  track.m_keyCount = 2;
  auto apply = [&](float x, float y) {
    D3DXVECTOR3 in(x, y, 0), out;
    gfx::D3DXVec3TransformCoord(&out, &in, &joint.m_local);
    return out;
  };
  const struct {
    float time, cosine, sine, tx, ty, tz;
  } cases[] = {{0, 1, 0, 0, 0, 0},
               {10, 0, 1, 10, 20, 30},  // 10 wraps to 0 only past the last key's time
               {5, h, h, 5, 10, 15},
               {2.5f, std::cos(0.3926991f), std::sin(0.3926991f), 2.5f, 5, 7.5f}};
  for (const auto& c : cases) {
    if (c.time == 10) {
      track.AnimateFrame(1, 0.0f);
    } else {
      track.SetTime(c.time);
    }
    ExpectNear(apply(0, 0), c.tx, c.ty, c.tz);
    ExpectNear(apply(1, 0), c.tx + c.cosine, c.ty + c.sine, c.tz);
  }
  // Frame index past the last key shows the last key; a fraction between frames interpolates.
  track.AnimateFrame(7, 0.5f);
  ExpectNear(apply(0, 0), 10, 20, 30);
  track.AnimateFrame(0, 0.5f);
  ExpectNear(apply(1, 0), 5 + h, 10 + h, 15);
}

TEST(MotionTest, KeySearchUniformTracksAndSingleKeys) {
  BoneJointC joint;
  MotionJointC track;
  track.m_joint = &joint;
  track.m_positionKeys = new PositionKey[3]{{0, 0, 0, 0}, {10, 10, 0, 0}, {20, 30, 0, 0}};
  track.m_positionKeyCount = track.m_keyCount = 3;
  track.SetTime(25);  // f = 5: keys 0 and 1, fraction one half
  EXPECT_FLOAT_EQ(joint.m_local.m[3][0], 5);

  auto uniform = [](DWORD lastPosition, DWORD lastRotation) {
    MotionJointC t;
    t.m_positionKeys = new PositionKey[5]{};
    t.m_rotationKeys = new RotationKey[5]{};
    t.m_positionKeys[4].time = lastPosition;
    t.m_rotationKeys[4].time = lastRotation;
    t.m_positionKeyCount = t.m_rotationKeyCount = t.m_keyCount = 5;
    t.Normalize();
    return std::make_pair(t.m_uniform, t.m_frameInterval);
  };
  EXPECT_EQ(uniform(40, 40), (std::pair<unsigned char, float>(1, 10.0f)));
  EXPECT_EQ(uniform(40, 50).first, 0);

  // One key of each kind: no division by zero, the key shows at every time and frame.
  MotionJointC single;
  single.m_joint = &joint;
  single.m_positionKeys = new PositionKey[1]{{0, 7, 8, 9}};
  single.m_rotationKeys = new RotationKey[1]{{0, 0, 0, 0, 1}};
  single.m_positionKeyCount = single.m_rotationKeyCount = single.m_keyCount = 1;
  single.Normalize();
  for (float t : {0.0f, 3.0f, 100.0f}) {
    single.SetTime(t);
    EXPECT_FLOAT_EQ(joint.m_local.m[3][2], 9);
    single.SetTimeNormalized(t);
    EXPECT_FLOAT_EQ(joint.m_local.m[3][1], 8);
  }
}

TEST(MotionTest, AddJointOrderAndFindFrame) {
  BoneJointC parent;
  auto* p = new BoneJointC;
  auto* q = new BoneJointC;
  auto* r = new BoneJointC;
  char names[3][2] = {"p", "q", "r"};
  for (int i = 0; i < 3; ++i) {
    BoneJointC* joint = i == 0 ? p : i == 1 ? q : r;
    joint->m_name = new char[2];
    std::strcpy(joint->m_name, names[i]);
    parent.AddJoint(joint);
  }
  EXPECT_EQ(parent.m_child, p);
  EXPECT_EQ(p->m_sibling, r);
  EXPECT_EQ(r->m_sibling, q);
  EXPECT_EQ(parent.FindFrame(names[1]), q);
  char missing[] = "s";
  EXPECT_EQ(parent.FindFrame(missing), nullptr);
}

TEST_F(SkinnedMeshTest, BindingFallsBackAndShortensBarNames) {
  LoadModel(0x112);
  // The motion has both bones: "root" and "tip" after normalisation.
  D3DXMATRIX** table = mesh_->GetFrameMatrices();
  ASSERT_EQ(mesh_->GetFrameMatrixCount(), 2u);
  char root[] = "root", tip[] = "tip";
  EXPECT_EQ(table[0], &motion_.FindFrame(root)->m_combined);
  EXPECT_EQ(table[1], &motion_.FindFrame(tip)->m_combined);
  // A motion that knows only "tip": the first bone binds to identity; a motion
  // knowing only "root" gives the second bone the fallback of the first.
  MotionC onlyTip, onlyRoot;
  auto* t = new BoneJointC;
  t->m_name = new char[4];
  std::strcpy(t->m_name, "tip");
  onlyTip.GetRoot()->AddJoint(t);
  auto* r = new BoneJointC;
  r->m_name = new char[5];
  std::strcpy(r->m_name, "root");
  onlyRoot.GetRoot()->AddJoint(r);
  ASSERT_EQ(mesh_->BindMotion(&onlyTip), 0);
  EXPECT_TRUE(gfx::D3DXMatrixIsIdentity(table[0]));
  EXPECT_EQ(table[1], &t->m_combined);
  ASSERT_EQ(mesh_->BindMotion(&onlyRoot), 0);
  EXPECT_EQ(table[0], &r->m_combined);
  EXPECT_EQ(table[1], &r->m_combined);
}

TEST_F(SkinnedMeshTest, AnimationsThatNameNoBoneAddNoTrack) {
  auto content = testsupport::TwoBoneSkinModel();
  // A first animation set whose animation names a frame the motion lacks, then the good one.
  auto bad = content.objects[1];
  bad.children[0].references = {"Model"};
  content.objects.insert(content.objects.begin() + 1, bad);
  // Drop the Model frame from the bone tree by callback: its children attach one level up.
  text_ = testsupport::WriteXText(content);
  memory_ = {text_.data(), static_cast<uint32_t>(text_.size())};
  SkinnedMeshManagerC manager(0);
  static int calls = 0;
  calls = 0;
  ASSERT_EQ(manager.LoadAnimationFile(Source(), &motion_, 2,
                                      [](char* name) -> long {
                                        ++calls;
                                        return std::strcmp(name, "model") == 0 ? -1 : 0;
                                      }),
            0);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(motion_.GetTrackCount(), 1);
  char model[] = "model", root[] = "root";
  EXPECT_EQ(motion_.FindFrame(model), nullptr);
  EXPECT_EQ(motion_.GetRoot()->m_child, motion_.FindFrame(root));
}

TEST(BoneNameTest, NormalisedNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"Bip01:Driverhead", "clubhead"}, {"iron7end", "clubend"},          {"wedgeroot", "clubroot"},
               {"Bip01|Iron3Root", "clubroot"},  {"IGDriver", "clubroot"},         {"spine", "spine"},
               {"L_Driverhead", "clubhead"},     {"Bip01 R Hand", "bip01 r hand"}};
  for (const auto& c : cases) {
    char name[64];
    std::strcpy(name, c.in);
    SkinnedMeshManagerC::NormalizeBoneName(name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

}  // namespace

// The skinned vertices drawn on the reference device: the silhouette covers
// where the bones put the vertices, not the rest pose.
#include "gfx/core/ref_adapter.h"
#include "gfx/core/ref_device.h"
#include "gfx/d3d8/d3d8.h"

namespace {

TEST_F(SkinnedMeshTest, SkinnedMeshDrawnOnTheReferenceDevice) {
  using namespace gfx;
  LoadModel(0x112);
  motion_.AnimateTime(5);
  ASSERT_EQ(mesh_->Update(&motion_), 0);

  SetRefAdapters({MakeRefAdapter(0x10DE, 0x0110, "Test adapter")});
  auto d3d = ComPtr<IDirect3D8>::Adopt(Direct3DCreate8(D3D_SDK_VERSION));
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = params.BackBufferHeight = 32;
  params.BackBufferFormat = D3DFMT_A8R8G8B8;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  ComPtr<IDirect3DDevice8> device;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, device.Put()),
            D3D_OK);
  D3DXMATRIX identity, projection;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixOrthoLH(&projection, 4, 4, -1, 1);  // x and y from -2 to 2 over the 32 pixels
  device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(256), &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);

  CSkinMesh* skin = mesh_->GetFirstContainer()->m_mesh;
  unsigned char* vertices = nullptr;
  unsigned char* indices = nullptr;
  ASSERT_EQ(skin->LockVertexBuffer(0, 0, &vertices, 0), 0);
  ASSERT_EQ(skin->LockIndexBuffer(0, 0, &indices, 0), 0);
  ASSERT_EQ(device->SetVertexShader(0x112), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, skin->GetNumVertices(), skin->GetNumFaces(), indices,
                                           D3DFMT_INDEX16, vertices, 32),
            D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  auto pixel = [&](UINT x, UINT y) {
    return static_cast<RefDevice*>(device.Get())->BackBufferSurface()->PixelAt(x, y) & 0xFFFFFF;
  };
  EXPECT_NE(pixel(20, 10), 0u);  // (0.5, 1.25): inside the square and inside the skinned shape
  EXPECT_NE(pixel(23, 3), 0u);   // (0.94, 1.56): above the rest pose, below the moved top edge
  EXPECT_EQ(pixel(17, 3), 0u);   // (0.19, 1.81): above the edge from (0, 1.5) to (1, 2)
  EXPECT_EQ(pixel(12, 10), 0u);  // left of the mesh
  EXPECT_EQ(pixel(20, 20), 0u);  // below it
  device.Reset();
  d3d.Reset();
  ResetRefAdapters();
}

}  // namespace

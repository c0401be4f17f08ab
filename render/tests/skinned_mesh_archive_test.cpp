// The skinned-mesh and morph-target archives: records written by hand from
// the layout load into the fields they name and store back byte for byte;
// generated meshes survive a round trip; damaged records are refused whole;
// morphing and tweening against hand-computed blends.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/xfile/x_file.h"
#include "prismor/morph_target.h"
#include "prismor/skinned_mesh_manager.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/x_skin_model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian record builder for the expected archive bytes.
struct Record {
  Bytes bytes;
  Record& I32(int32_t v) { return Raw(&v, 4); }
  Record& U8(uint8_t v) { return Raw(&v, 1); }
  Record& I16(int16_t v) { return Raw(&v, 2); }
  Record& U16(uint16_t v) { return Raw(&v, 2); }
  Record& F(float v) { return Raw(&v, 4); }
  Record& Floats(std::initializer_list<float> values) {
    for (float v : values) F(v);
    return *this;
  }
  Record& Raw(const void* data, size_t size) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return *this;
  }
  Record& Text(const std::string& s) { return Raw(s.data(), s.size()); }
};

// One 48-byte point: position, normal, u, v, bones, count, weights.
void Point(Record& r, float x, float y, float z, float u, float v, uint8_t bone0, uint8_t count, float weight0) {
  r.Floats({x, y, z, 0, 0, 1, u, v});
  r.U8(bone0).U8(0).U8(0).U8(count);
  r.Floats({weight0, 0, 0});
}

// A mesh of one container: a triangle, then (with twoSubsets) a second
// triangle as its own subset at vertices 3 to 5; two skin bones with offsets
// and names "root" and "tip".
Bytes HandMesh(bool twoSubsets, int32_t firstSubsetCount = -1) {
  const int32_t subsets = twoSubsets ? 2 : 1;
  Record r;
  r.I32(1);
  r.Floats({1, 0.5f, 0.25f, 1, 0.2f, 0.2f, 0.2f, 1, 0, 0, 0, 0, 0.1f, 0.1f, 0.1f, 1, 8});  // material
  r.I32(firstSubsetCount >= 0 ? firstSubsetCount : subsets).I32(subsets).I32(0x112).I32(32);
  r.U8(8).Text("bark.dds").U8(7);
  if (twoSubsets) r.U8(8).Text("leaf.dds").U8(9);
  const int32_t vertices = twoSubsets ? 6 : 3, faces = twoSubsets ? 2 : 1;
  r.I32(vertices).I32(faces).I32(1).I32(2).I32(1);
  Point(r, 0, 0, 0, 0, 0, 0, 1, 1);
  Point(r, 2, 0, -1, 1, 0, 0, 1, 1);
  Point(r, 0, 3, 0, 0, 1, 0, 1, 1);
  if (twoSubsets) {
    Point(r, 5, 5, 5, 0.5f, 0.5f, 0, 1, 1);
    Point(r, 6, 5, 5, 0.75f, 0.5f, 0, 1, 1);
    Point(r, 5, 6, 5, 0.5f, 0.75f, 0, 1, 1);
  }
  r.I16(1);                   // bone map: used bone 0 is skin bone 1
  r.U16(0).U16(1).U16(2);     // face 0
  if (twoSubsets) r.U16(3).U16(4).U16(5);
  r.I32(0).I32(0).I32(1).I32(0).I32(3);  // attribute table
  if (twoSubsets) r.I32(1).I32(1).I32(1).I32(3).I32(3);
  r.I32(128);
  for (int bone = 0; bone < 2; ++bone)
    r.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, float(-bone), 0, 1});
  r.I32(2).I32(int32_t(4 + 5 + 3 + 5));
  r.I32(5).Text("root").U8(0);
  r.I32(4).Text("tip").U8(0);
  return r.bytes;
}

Bytes Store(SkinnedMeshC& mesh) {
  CArchive out;
  EXPECT_TRUE(mesh.Serialize(out)) << out.Error();
  return out.Bytes();
}

std::unique_ptr<SkinnedMeshC> Load(const Bytes& bytes, std::string* error = nullptr) {
  CArchive in(bytes.data(), bytes.size());
  auto mesh = std::make_unique<SkinnedMeshC>();
  const bool loaded = mesh->Serialize(in);
  if (error) *error = in.Error();
  if (!loaded) return nullptr;
  EXPECT_EQ(in.Remaining(), 0u);
  return mesh;
}

std::vector<uint16_t> LiveIndices(CSkinMesh* mesh) {
  unsigned char* data = nullptr;
  EXPECT_EQ(mesh->LockIndexBuffer(0, 0, &data, 0), 0);
  std::vector<uint16_t> indices(mesh->GetNumFaces() * 3);
  std::memcpy(indices.data(), data, indices.size() * 2);
  mesh->UnlockIndexBuffer();
  return indices;
}

class SkinnedMeshArchiveTest : public ::testing::Test {
 protected:
  testsupport::ReferenceRenderer renderer_;
};

TEST_F(SkinnedMeshArchiveTest, HandWrittenRecordLoadsIntoItsFieldsAndStoresBackByteForByte) {
  ASSERT_TRUE(renderer_);
  const Bytes bytes = HandMesh(false);
  auto mesh = Load(bytes);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->GetContainerCount(), 1);
  SMeshContainer* container = mesh->GetFirstContainer();
  EXPECT_EQ(container->m_subsetCount, 1u);
  EXPECT_EQ(container->m_materials[0].m_textureName, "bark.dds");
  EXPECT_EQ(container->m_materials[0].m_textureId, 7);
  EXPECT_EQ(container->m_attributes[0].VertexCount, 3u);
  CSkinMesh* skin = container->m_mesh;
  EXPECT_EQ(skin->GetNumVertices(), 3u);
  EXPECT_EQ(skin->GetNumOriginalBones(), 2u);
  EXPECT_EQ(skin->GetBoneMap()[0], 1);
  EXPECT_EQ(skin->GetPoints()[1].position[0], 2.0f);
  EXPECT_EQ(skin->GetPoints()[2].influences, 0x01000000u);
  EXPECT_EQ(LiveIndices(skin), (std::vector<uint16_t>{0, 1, 2}));
  // The vertex buffer holds the texture coordinates; positions wait for skinning.
  unsigned char* vertices = nullptr;
  ASSERT_EQ(skin->LockVertexBuffer(0, 0, &vertices, 0), 0);
  float vertex[8];
  std::memcpy(vertex, vertices + 2 * 32, 32);
  skin->UnlockVertexBuffer();
  EXPECT_EQ(vertex[0], 0.0f);
  EXPECT_EQ(vertex[6], 0.0f);
  EXPECT_EQ(vertex[7], 1.0f);
  // Model extents are the bounds of all points.
  D3DXVECTOR3 minimum, maximum;
  mesh->GetModelExtents(minimum, maximum);
  EXPECT_EQ(minimum.z, -1.0f);
  EXPECT_EQ(maximum.x, 2.0f);
  EXPECT_EQ(maximum.y, 3.0f);
  EXPECT_EQ(mesh->GetFrameMatrixCount(), 2u);
  // Skinning against an unbound table gives the rest pose through the bone offsets.
  EXPECT_EQ(mesh->UpdateSkinning(), 0);

  EXPECT_EQ(Store(*mesh), bytes);
}

TEST_F(SkinnedMeshArchiveTest, GeneratedMeshRoundTripsByteForByte) {
  ASSERT_TRUE(renderer_);
  // Mesh generation clones through the display's device.
  static gfx::IDirect3DDevice8* device;
  device = renderer_.DeviceInterface();
  DisplayLink link = GetDisplayLink();
  link.currentDevice = [] { return device; };
  SetDisplayLink(link);
  const std::string text = testsupport::WriteXText(testsupport::TwoBoneSkinModel());
  gfx::xfile::DXFILELOADMEMORY memory{text.data(), static_cast<uint32_t>(text.size())};
  SkinnedMeshManagerC manager(0);
  SkinnedMeshC* loaded = nullptr;
  ASSERT_EQ(manager.LoadMeshHierarchy(reinterpret_cast<unsigned char*>(&memory), loaded,
                                      gfx::xfile::DXFILELOAD_FROMMEMORY),
            0);
  std::unique_ptr<SkinnedMeshC> generated(loaded);
  ASSERT_EQ(manager.GenerateMesh(1, generated.get(), 0x112), 0);
  const Bytes first = Store(*generated);
  auto reloaded = Load(first);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(Store(*reloaded), first);
  SMeshContainer* container = reloaded->GetFirstContainer();
  EXPECT_EQ(container->m_subsetCount, 2u);
  EXPECT_EQ(container->m_materials[1].m_textureName, "leaf.dds");
  // The bone names came back in their own buffer.
  auto** names = static_cast<char**>(reloaded->GetBoneNames()->GetBufferPointer());
  ASSERT_GE(reloaded->GetBoneNames()->GetBufferSize(), 2 * sizeof(char*));
  EXPECT_STREQ(names[0], "root");
  EXPECT_STREQ(names[1], "tip");
}

TEST_F(SkinnedMeshArchiveTest, EmptyMeshSecondSubsetCountAndMissingNames) {
  ASSERT_TRUE(renderer_);
  SkinnedMeshC empty;
  const Bytes stored = Store(empty);
  ASSERT_EQ(stored.size(), 4u + 68u);
  EXPECT_EQ(stored[0], 0);
  auto back = Load(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetContainerCount(), 0);
  EXPECT_EQ(back->GetFirstContainer(), nullptr);

  // Subset counts 5 then 1: the second holds.
  auto second = Load(HandMesh(false, 5));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetFirstContainer()->m_subsetCount, 1u);

  // No names: N then T = 0, and no name buffer after loading.
  Bytes unnamed = HandMesh(false);
  unnamed.resize(unnamed.size() - (4 + 4 + 5 + 4 + 4));  // T and the two name entries
  const int32_t zero = 0;
  unnamed.insert(unnamed.end(), reinterpret_cast<const uint8_t*>(&zero), reinterpret_cast<const uint8_t*>(&zero) + 4);
  auto without = Load(unnamed);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->GetBoneNames(), nullptr);
  EXPECT_EQ(Store(*without), unnamed);
}

TEST_F(SkinnedMeshArchiveTest, EveryCutShortRecordIsRefusedWithoutAddingContainers) {
  ASSERT_TRUE(renderer_);
  const Bytes bytes = HandMesh(true);
  for (size_t length = 0; length < bytes.size(); ++length) {
    const Bytes cut(bytes.begin(), bytes.begin() + length);
    std::string error;
    EXPECT_FALSE(Load(cut, &error)) << length;
    EXPECT_FALSE(error.empty()) << length;
  }
}

TEST_F(SkinnedMeshArchiveTest, CountsBeyondTheDataAreRefused) {
  ASSERT_TRUE(renderer_);
  const Bytes good = HandMesh(false);
  auto patched = [&](size_t offset, int32_t value) {
    Bytes b = good;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
  };
  const size_t meshCounts = 4 + 68 + 16 + 1 + 8 + 1;  // after the container's counts and subset names
  const size_t names = good.size() - (4 + 4 + 4 + 5 + 4 + 4);  // where N stands
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"256 containers", patched(0, 256)},
      {"negative containers", patched(0, -1)},
      {"subset count beyond the data", patched(4 + 68 + 4, 100000)},
      {"65536 vertices", patched(meshCounts, 65536)},
      {"more faces than bytes", patched(meshCounts + 4, 1000)},
      {"bone offsets not whole matrices", patched(names - 4 - 128, 100)},
      {"name block of the wrong size", patched(names + 4, 99)},
      {"name longer than the data", patched(names + 8, 1000)},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Load(c.bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST_F(SkinnedMeshArchiveTest, SoftwarePathRebasesLaterSubsetsOnceAndStoresAbsoluteIndices) {
  renderer_.Settings().hardware = false;
  const Bytes bytes = HandMesh(true);
  auto mesh = Load(bytes);
  ASSERT_TRUE(mesh);
  CSkinMesh* skin = mesh->GetFirstContainer()->m_mesh;
  // The second subset starts at vertex 3: its indices become 0, 1, 2.
  EXPECT_EQ(LiveIndices(skin), (std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
  // Storing writes the archive's absolute indices and leaves the live buffer as it is, however often.
  EXPECT_EQ(Store(*mesh), bytes);
  EXPECT_EQ(Store(*mesh), bytes);
  EXPECT_EQ(LiveIndices(skin), (std::vector<uint16_t>{0, 1, 2, 0, 1, 2}));
  renderer_.Settings().hardware = true;
  auto hardware = Load(bytes);
  EXPECT_EQ(LiveIndices(hardware->GetFirstContainer()->m_mesh), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

// Morph targets.

class MorphTargetTest : public SkinnedMeshArchiveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renderer_);
    base_ = Load(HandMesh(false));
    result_ = Load(HandMesh(false));
    other_ = Load(HandMesh(false));
    ASSERT_TRUE(base_ && result_ && other_);
    target_ = std::make_unique<CMorphTarget>(base_.get());
    ASSERT_EQ(target_->GetSubTargetCount(), 1);
    SubTargetS* sub = target_->GetSubTarget(0);
    ASSERT_EQ(sub->m_vertexCount, 3);
    // The target moves every point by (10, 20, 30) and turns normals to +x.
    sub->m_normals = new D3DXVECTOR3[3];
    for (int v = 0; v < 3; ++v) {
      sub->m_positions[v] = D3DXVECTOR3(sub->m_positions[v].x + 10, sub->m_positions[v].y + 20,
                                        sub->m_positions[v].z + 30);
      sub->m_normals[v] = D3DXVECTOR3(1, 0, 0);
    }
    // The other mesh stands 100 above along x.
    for (int v = 0; v < 3; ++v) Skin(*other_)->GetPoints()[v].position[0] += 100;
  }
  static CSkinMesh* Skin(SkinnedMeshC& mesh) { return mesh.GetFirstContainer()->m_mesh; }
  const float* ResultPoint(int v) { return Skin(*result_)->GetPoints()[v].position; }
  const float* ResultNormal(int v) { return Skin(*result_)->GetPoints()[v].normal; }

  std::unique_ptr<SkinnedMeshC> base_, result_, other_;
  std::unique_ptr<CMorphTarget> target_;
};

TEST_F(MorphTargetTest, MorphBlendsAtZeroHalfAndOne) {
  // Base point 1 is (2, 0, -1) with normal (0, 0, 1); its target (12, 20, 29) with normal (1, 0, 0).
  const struct {
    float w, x, y, z, nx, nz;
  } cases[] = {{0, 2, 0, -1, 0, 1}, {0.5f, 7, 10, 14, 0.5f, 0.5f}, {1, 12, 20, 29, 1, 0}, {2, 22, 40, 59, 2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    target_->Morph(Skin(*result_), Skin(*base_), c.w);
    EXPECT_FLOAT_EQ(ResultPoint(1)[0], c.x);
    EXPECT_FLOAT_EQ(ResultPoint(1)[1], c.y);
    EXPECT_FLOAT_EQ(ResultPoint(1)[2], c.z);
    EXPECT_FLOAT_EQ(ResultNormal(1)[0], c.nx);
    EXPECT_FLOAT_EQ(ResultNormal(1)[2], c.nz);
  }
}

TEST_F(MorphTargetTest, SubTargetOfAnotherSizeAndShortOtherMeshChangeNothing) {
  auto big = Load(HandMesh(true));  // six points: no sub-target of six
  ASSERT_TRUE(big);
  const float before = Skin(*big)->GetPoints()[0].position[0];
  target_->Morph(Skin(*big), Skin(*big), 1);
  EXPECT_EQ(Skin(*big)->GetPoints()[0].position[0], before);
  target_->Morph(nullptr, Skin(*base_), 1);
  // Tween with an other mesh of too few points leaves the result alone.
  Record two;
  two.I32(2).I32(0).I32(0).I32(0).I32(1);
  Point(two, 50, 50, 50, 0, 0, 0, 0, 0);
  Point(two, 50, 50, 50, 0, 0, 0, 0, 0);
  CArchive in(two.bytes.data(), two.bytes.size());
  CSkinMesh shortMesh;
  ASSERT_TRUE(shortMesh.Serialize(in)) << in.Error();
  target_->Tween(Skin(*result_), Skin(*base_), &shortMesh, 1, 1);
  target_->Tween(Skin(*result_), Skin(*base_), nullptr, 1, 1);
  EXPECT_FLOAT_EQ(ResultPoint(1)[0], 2);
  EXPECT_FLOAT_EQ(ResultPoint(2)[1], 3);
}

TEST_F(MorphTargetTest, TweenClampsItsWeights) {
  // mid = other + a (target - other); result = base + b (mid - base). Point 1: base x 2, other 102, target 12.
  const struct {
    float a, b, x;
  } cases[] = {{0, 1, 102}, {1, 1, 12}, {2, 1, 12}, {0.5f, 0.5f, 2 + 0.5f * (57 - 2)}, {0.5f, 0, 2}, {0, -3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    target_->Tween(Skin(*result_), Skin(*base_), Skin(*other_), c.a, c.b);
    EXPECT_FLOAT_EQ(ResultPoint(1)[0], c.x);
  }
}

TEST_F(MorphTargetTest, ArchiveRoundTripLeavesTheNameAndCopiesOwnTheirTables) {
  target_->m_name = "smile";
  CArchive out;
  ASSERT_TRUE(target_->Serialize(out));
  // count, then v, 3 positions, the normals flag, 3 normals.
  ASSERT_EQ(out.Bytes().size(), 4u + 4 + 36 + 4 + 36);
  CArchive in(out.Bytes().data(), out.Bytes().size());
  CMorphTarget back;
  ASSERT_TRUE(back.Serialize(in));
  EXPECT_TRUE(back.m_name.empty());
  ASSERT_EQ(back.GetSubTargetCount(), 1);
  EXPECT_FLOAT_EQ(back.GetSubTarget(0)->m_positions[1].x, 12);
  EXPECT_FLOAT_EQ(back.GetSubTarget(0)->m_normals[2].x, 1);
  CArchive again;
  ASSERT_TRUE(back.Serialize(again));
  EXPECT_EQ(again.Bytes(), out.Bytes());
  EXPECT_EQ(back.GetSubTarget(1), nullptr);
  EXPECT_EQ(back.GetSubTarget(-1), nullptr);

  // A copy lives on after its source is gone.
  auto copy = std::make_unique<CMorphTarget>(back);
  back = CMorphTarget();
  EXPECT_FLOAT_EQ(copy->GetSubTarget(0)->m_positions[1].x, 12);

  // Cut short anywhere: refused, and the target keeps what it had.
  for (size_t length = 0; length < out.Bytes().size(); ++length) {
    CArchive cut(out.Bytes().data(), length);
    EXPECT_FALSE(copy->Serialize(cut)) << length;
    EXPECT_EQ(copy->GetSubTargetCount(), 1);
  }
}

}  // namespace

// X-file objects: one small model written in the text and the binary
// encodings, loaded into the tree the file describes, searched by name,
// walked with matrices, and drawn onto the reference device and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_renderer.h"
#include "gfx/d3dx/d3dx_math.h"
#include "prismor/d3d_file.h"
#include <fstream>

#include "testsupport/file_io.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/x_file_writer.h"

namespace {

using namespace testsupport;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

XNode Material(float r, float g, float b, float a, const std::string& texture = "") {
  XNode material{"Material", "", {XFloatTuples({r, g, b, a}, 4), XFloat(4), XFloatTuples({0.5f, 0.5f, 0.5f}, 3),
                                  XFloatTuples({0, 0, 0}, 3)}, {}, {}};
  if (!texture.empty()) material.children.push_back(XNode{"TextureFilename", "", {XString(texture)}, {}, {}});
  return material;
}

// "Body": a frame whose transform has _13 = 0.5 and a translation (2, 3, 4),
// holding the mesh "Quad": the square (-0.5, -0.5) to (0.5, 0.5) at z 0.5 as
// one face of four corners, then a face of two corners, then a triangle of
// material 1 (translucent). Beside the frame, the top-level mesh "Tri".
XNode QuadMesh(bool withMaterials) {
  XNode quad{"Mesh", "Quad",
             {XUint(5), XFloatTuples({-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f,
                                      0, 0, 0.5f}, 3),
              XUint(3), XFaces({{0, 1, 2, 3}, {0, 1}, {0, 1, 4}})},
             {},
             {}};
  if (withMaterials)
    quad.children.push_back(XNode{"MeshMaterialList", "",
                                  {XUint(2), XUint(3), XUintArray({0, 0, 1})},
                                  {Material(1, 0, 0, 1, "brick.png"), Material(0, 1, 0, 0.5f)},
                                  {}});
  return quad;
}

XFileContent Model(bool withMaterials = true) {
  XNode matrix{"FrameTransformMatrix", "",
               {XFloatArray({1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1})}, {}, {}};
  XNode body{"Frame", "Body", {}, {matrix, QuadMesh(withMaterials)}, {}};
  XNode tri{"Mesh", "Tri",
            {XUint(3), XFloatTuples({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3), XUint(1), XFaces({{0, 1, 2}})},
            {},
            {}};
  return XFileContent{{}, {body, tri}};
}

class D3DFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // Writes content in the encoding of the parameter (true: binary) and loads it.
  HRESULT LoadContent(const XFileContent& content) {
    path_ = (dir_.path() / (GetParam() ? "model_bin.x" : "model_txt.x")).string();
    WriteFile(path_, GetParam() ? WriteXBinary(content) : WriteXText(content));
    return file_.Load(path_.data());
  }
  TempDir dir_;
  std::string path_;
  CD3DFile file_;
};

TEST_P(D3DFileTest, LoadsFramesMeshesAndMaterialsIntoTheTree) {
  ASSERT_EQ(LoadContent(Model()), 0);
  CD3DFileObject* root = file_.FindObject(nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetName(), "D3DFile_Root");
  EXPECT_EQ(file_.FindObject(const_cast<char*>("d3dfile_root")), root);
  CD3DFileObject* body = root->GetChild();
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->GetName(), "Body");
  ASSERT_NE(body->GetNext(), nullptr);
  EXPECT_STREQ(body->GetNext()->GetName(), "Tri");
  // Handedness: _13, _23, _31, _32 and _43 change sign.
  EXPECT_FLOAT_EQ(body->GetMatrix()->m[0][2], -0.5f);
  EXPECT_FLOAT_EQ(body->GetMatrix()->m[3][2], -4.0f);
  EXPECT_FLOAT_EQ(body->GetMatrix()->m[3][0], 2.0f);

  CD3DFileObject* quad = file_.FindObject(const_cast<char*>("QUAD"));
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->GetNumMaterials(), 2u);
  EXPECT_TRUE(quad->GetHasAlpha());
  MeshMaterialData* materials = quad->GetMaterialList();
  EXPECT_STREQ(materials[0].m_textureName, "brick.png");
  EXPECT_EQ(materials[0].m_indexCount, 6u);  // the quad's two triangles; the two-corner face adds none
  EXPECT_EQ(materials[1].m_indexCount, 3u);
  EXPECT_FLOAT_EQ(materials[0].m_material.Ambient.r, 1.0f);
  EXPECT_FLOAT_EQ(materials[0].m_material.Specular.a, 0.0f);
  EXPECT_FLOAT_EQ(materials[1].m_material.Emissive.a, 1.0f);
  EXPECT_FLOAT_EQ(materials[2].m_material.Diffuse.r, 1.0f);  // unused slots keep their defaults

  unsigned short* indices = nullptr;
  unsigned long count = 0;
  ASSERT_EQ(file_.GetMeshIndices(const_cast<char*>("body"), &indices, &count), 0);
  ASSERT_EQ(count, 9u);
  EXPECT_EQ(std::vector<unsigned short>(indices, indices + 9), (std::vector<unsigned short>{0, 1, 2, 0, 2, 3, 0, 1, 4}));
  D3DVERTEX* vertices = nullptr;
  ASSERT_EQ(file_.GetMeshVertices(const_cast<char*>("Tri"), &vertices, &count), 0);
  EXPECT_EQ(count, 3u);
  // No normals in the file: computed, the triangle faces +z.
  EXPECT_FLOAT_EQ(vertices[1].nz, 1.0f);
  EXPECT_EQ(file_.GetMeshVertices(const_cast<char*>("nothing"), &vertices, &count), platform::E_FAIL);
  unsigned long vertexCount = 0, indexCount = 0;
  ASSERT_EQ(file_.GetMeshGeometry(&vertices, &vertexCount, &indices, &indexCount), 0);
  EXPECT_EQ(vertexCount, 5u);
  EXPECT_FLOAT_EQ(vertices[1].x, 0.5f);
}

TEST_P(D3DFileTest, WithoutMaterialListAllFacesGoToMaterialZeroAndNothingIsAlpha) {
  ASSERT_EQ(LoadContent(Model(false)), 0);
  CD3DFileObject* quad = file_.FindObject(const_cast<char*>("Quad"));
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->GetNumMaterials(), 1u);
  EXPECT_EQ(quad->GetMaterialList()[0].m_indexCount, 9u);
  EXPECT_FALSE(quad->GetHasAlpha());
}

TEST_P(D3DFileTest, EnumerationCarriesMatricesAndStopsAtOne) {
  ASSERT_EQ(LoadContent(Model()), 0);
  struct Seen {
    std::vector<std::string> names;
    std::vector<float> x;  // the _41 of the matrix each node is called with
  } seen;
  file_.EnumObjects(
      [](CD3DFileObject* node, D3DXMATRIX* m, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->names.push_back(node->GetName());
        s->x.push_back(m->m[3][0]);
        return 0;
      },
      nullptr, &seen);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"D3DFile_Root", "Body", "Quad", "Tri"}));
  EXPECT_EQ(seen.x, (std::vector<float>{0, 0, 2, 0}));  // Quad is called under Body's matrix
  int calls = 0;
  file_.EnumObjects([](CD3DFileObject*, D3DXMATRIX*, void* c) { return ++*static_cast<int*>(c) == 2 ? 1 : 0; },
                    nullptr, &calls);
  EXPECT_EQ(calls, 2);
}

TEST_P(D3DFileTest, BadFilesAreRefusedAndLeaveNothingLoaded) {
  ASSERT_EQ(LoadContent(Model()), 0);
  // A corner beyond the vertices.
  XFileContent bad = Model();
  bad.objects[1].fields[3] = XFaces({{0, 1, 7}});
  EXPECT_EQ(LoadContent(bad), platform::E_FAIL);
  EXPECT_EQ(file_.FindObject(nullptr), nullptr);
  char missing[] = "/nonexistent/model.x";
  EXPECT_EQ(file_.Load(missing), DXFILEERR_FILENOTFOUND);
  WriteFile(path_, "xof 0302txt 0032 Mesh broken { 3; 0;0;0;");
  EXPECT_EQ(file_.Load(path_.data()), DXFILEERR_PARSEERROR);
  EXPECT_EQ(file_.FindObject(nullptr), nullptr);
  D3DVERTEX* vertices = reinterpret_cast<D3DVERTEX*>(1);
  unsigned long count = 7;
  EXPECT_EQ(file_.GetMeshGeometry(&vertices, &count, nullptr, nullptr), platform::E_FAIL);
  EXPECT_EQ(vertices, nullptr);
  EXPECT_EQ(count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Encodings, D3DFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Binary" : "Text"; });

// Drawing, recorded: passes by alpha, the world transform per frame.
class RecordingRenderer : public prismor_test::FakeRenderer {
 public:
  struct Draw {
    DWORD indexCount;
    unsigned short firstIndex;
    float worldX;
  };
  std::vector<Draw> draws;
  D3DXMATRIX world;
  RecordingRenderer() { gfx::D3DXMatrixIdentity(&world); }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DXMATRIX* m) override {
    *m = world;
    return 0;
  }
  HRESULT SetTransformBase(D3DTRANSFORMSTATETYPE, D3DXMATRIX* m) override {
    world = *m;
    return 0;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void*, DWORD, unsigned short* indices,
                               DWORD indexCount, DWORD) override {
    EXPECT_EQ(type, 4);
    EXPECT_EQ(fvf, 0x112u);
    draws.push_back({indexCount, indices[0], world.m[3][0]});
    return 0;
  }
};

TEST(D3DFileDrawTest, OpaqueMaterialsFirstThenAlphaNodesUnderTheRootTransform) {
  TempDir dir;
  const std::string path = (dir.path() / "m.x").string();
  WriteFile(path, WriteXText(Model()));
  CD3DFile file;
  ASSERT_EQ(file.Load(const_cast<char*>(path.c_str())), 0);
  D3DXVECTOR3 move(3, 0, 0);
  file.SetTranslate(&move);
  RecordingRenderer renderer;
  ASSERT_EQ(file.Render(&renderer), 0);
  // Pass 0: Tri (opaque); pass 1: Quad's two materials (its node has alpha). The
  // root and Body both translate by 3; the file matrix is not used.
  ASSERT_EQ(renderer.draws.size(), 3u);
  EXPECT_EQ(renderer.draws[0].indexCount, 3u);
  EXPECT_FLOAT_EQ(renderer.draws[0].worldX, 3);
  EXPECT_EQ(renderer.draws[1].indexCount, 6u);
  EXPECT_FLOAT_EQ(renderer.draws[1].worldX, 6);
  EXPECT_EQ(renderer.draws[2].indexCount, 3u);
  EXPECT_EQ(renderer.draws[2].firstIndex, 0);
  EXPECT_FLOAT_EQ(renderer.world.m[3][0], 0);  // restored
}

TEST(D3DFileDrawTest, DrawnQuadReadsBackFromTheReferenceDevice) {
  ReferenceRenderer ref;
  ASSERT_TRUE(ref);
  CDirect3DDevice8& r = ref.Renderer();
  TempDir dir;
  const std::string path = (dir.path() / "quad.x").string();
  WriteFile(path, WriteXBinary(XFileContent{{}, {QuadMesh(false)}}));
  CD3DFile file;
  ASSERT_EQ(file.Load(const_cast<char*>(path.c_str())), 0);
  D3DXMATRIX identity;
  gfx::D3DXMatrixIdentity(&identity);
  for (DWORD t : {2u, 3u, 256u}) r.SetTransformBase(static_cast<D3DTRANSFORMSTATETYPE>(t), &identity);
  r.SetBackgroundColor(0, 0, 0);
  r.Clear(nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER);
  r.SetRenderState(gfx::D3DRS_LIGHTING, 0);
  r.SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
  r.SetRenderState(gfx::D3DRS_ZENABLE, 0);
  r.SetTexture(nullptr, 0);
  // The root halves the square and moves it a quarter of the screen right: it
  // covers x in [0.25, 0.75], y in [-0.25, 0.25] of the clip square (the
  // extra triangle lies inside it).
  D3DXVECTOR3 move(0.5f, 0, 0);
  file.SetScale(0.5f);
  file.SetTranslate(&move);
  ASSERT_EQ(r.BeginScene(), 0);
  ASSERT_EQ(file.Render(&r), 0);
  ASSERT_EQ(r.EndScene(), 0);
  // 64 x 48: clip x [0.25, 0.75] is pixels 40 to 56, clip y [-0.25, 0.25] rows 18 to 30.
  const auto difference = ref.CompareFrame(
      [](int x, int y) { return x >= 40 && x < 56 && y >= 18 && y < 30 ? 0xFFFFFFFFu : 0xFF000000u; });
  EXPECT_EQ(difference.count, 0) << difference.firstOnes;
}

}  // namespace

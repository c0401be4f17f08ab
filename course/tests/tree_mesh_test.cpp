// Tree meshes: a library whose animated-tree table holds the two-bone model,
// a course that names it; the course manager loads the trees through
// Prismor's skinned-mesh manager, and the tree is drawn on the reference
// device and read back. The poly object made from the mesh has its extents.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "course/course_manager.h"
#include "formats/course/catalogue_keys.h"
#include "formats/course/container_writer.h"
#include "gfx/d3dx/d3dx_math.h"
#include "outside/utils/registry.h"
#include "prismor/skinned_mesh.h"
#include "testsupport/render/reference_renderer.h"
#include "testsupport/temp_dir.h"
#include "testsupport/x_skin_model.h"

namespace {

namespace fs = std::filesystem;
using namespace gfx;

const GUID kLibrary = {0x0BADCAFE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

std::vector<uint8_t> TreeBlock(const std::string& x, bool withAnimation) {
  tagTreeMesh head{sizeof(tagTreeMesh), static_cast<uint32_t>(sizeof(tagTreeMesh) + x.size()), 0.5f};
  std::vector<uint8_t> block(sizeof head);
  std::memcpy(block.data(), &head, sizeof head);
  block.insert(block.end(), x.begin(), x.end());
  if (withAnimation) block.insert(block.end(), x.begin(), x.end());
  return block;
}

void EndRuns(formats::ContainerWriter& w) {
  const uint32_t end = w.AppendZero(0);
  w.SetSlot(kSlotSurfStructs, end);
  w.SetSlot(kSlotGrassEffects, end);
}

bool WriteLibrary(const fs::path& path, const std::string& x) {
  formats::ContainerWriter w;
  w.Header().version = 1;
  w.Header().SetId(kLibrary);
  std::strcpy(w.Header().name, "Trees");
  w.Header().numObjects = 1;
  w.Header().numTextures = 2;
  w.SetSlot(kSlotLargeObjects, w.AppendZero(19));
  const uint32_t trees = w.AppendZero(19);
  w.SetSlot(kSlotAnimTrees, trees);
  const uint32_t names = w.AppendZero(2 * 19);
  w.SetSlot(kSlotTextureNames, names);
  EndRuns(w);
  w.NameObject(trees, w.AddObject(TreeBlock(x, true)));
  for (int i = 0; i < 2; ++i) {
    const std::string name = i == 0 ? "Bark.tga" : "leaf.tga";
    std::vector<uint8_t> text(name.begin(), name.end());
    text.push_back(0);
    w.NameObject(names + 19u * i, w.AddObject(text));
  }
  return w.Finish() == formats::ContainerWriter::Status::kOk && w.Write(path.string());
}

bool WriteCourse(const fs::path& path) {
  formats::ContainerWriter w;
  w.Header().version = 1;
  w.Header().numObjects = 1;
  w.Header().numTextures = 2;
  w.Header().numLibraries = 1;
  w.Header().SetLibraryId(0, kLibrary);
  w.SetSlot(kSlotLargeObjects, w.AppendZero(19));
  tagDescriptor reference;
  reference.SetLibrarySlot(0);
  w.SetSlot(kSlotAnimTrees, w.Append(&reference, 19));
  tagDescriptor textures[2];
  for (int i = 0; i < 2; ++i) textures[i].SetLibrarySlot(0), textures[i].hdLocation = i;
  w.SetSlot(kSlotTextures, w.Append(textures, sizeof textures));
  EndRuns(w);
  return w.Finish() == formats::ContainerWriter::Status::kOk && w.Write(path.string());
}

TEST(TreeMeshes, LoadedThroughPrismorAndDrawnOnTheReferenceDevice) {
  testsupport::TempDir dir("verdanth-trees");
  testsupport::ScopedRegistry registry(dir.path() / "registry");
  const std::string x = testsupport::WriteXText(testsupport::TwoBoneSkinModel());
  ASSERT_TRUE(WriteLibrary(dir.path() / "trees.lib", x));
  ASSERT_TRUE(WriteCourse(dir.path() / "course.kqd"));
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE,
                       formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, kLibrary).c_str());
  const std::string file = (dir.path() / "trees.lib").string();
  ASSERT_TRUE(entry.SetValue("Name", reinterpret_cast<const unsigned char*>("Trees"), 6, platform::REG_SZ));
  ASSERT_TRUE(entry.SetValue("Filename", reinterpret_cast<const unsigned char*>(file.c_str()),
                             static_cast<unsigned long>(file.size() + 1), platform::REG_SZ));

  testsupport::ReferenceRenderer::Options options;
  options.width = options.height = 32;
  testsupport::ReferenceRenderer renderer(options);
  ASSERT_TRUE(renderer);
  // The display's device, as the display hands it to the mesh loader.
  static IDirect3DDevice8* device;
  device = renderer.DeviceInterface();
  DisplayLink link = GetDisplayLink();
  link.currentDevice = [] { return device; };
  const DisplayLink previous = SetDisplayLink(link);

  CourseManager manager(nullptr);
  ASSERT_TRUE(manager.Init((dir.path() / "course.kqd").c_str(), false)) << manager.GetOpenError();
  ASSERT_TRUE(manager.HasAnimatedTrees());
  EXPECT_EQ(manager.GetMedTreeScale(0), 1.0f);  // no tree table yet
  manager.LoadAllTrees(false);
  ASSERT_EQ(manager.GetTreeCount(), 1);
  EXPECT_EQ(manager.GetAnimatedTreeMotion(0), nullptr);  // without animation
  manager.LoadAllTrees(true);
  SkinnedMeshC* tree = manager.GetAnimatedTreeMesh(0);
  ASSERT_NE(tree, nullptr);
  EXPECT_NE(manager.GetAnimatedTreeMotion(0), nullptr);
  // No medium tree: the animated mesh stands in for it at its own scale.
  EXPECT_EQ(manager.GetMedTreeMesh(0), tree);
  EXPECT_EQ(manager.GetMedTreeScale(0), 1.0f);
  // The materials' textures are the course textures of their file names.
  SMeshContainer* container = tree->GetFirstContainer();
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->m_subsetCount, 2u);
  EXPECT_EQ(container->m_materials[0].m_textureId, 0);  // bark.dds -> Bark.tga
  EXPECT_EQ(container->m_materials[1].m_textureId, 1);  // leaf.dds -> leaf.tga

  // The unit square in the z = 0 plane, drawn over x and y from -2 to 2.
  D3DXMATRIX identity, projection;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixOrthoLH(&projection, 4, 4, -1, 1);
  device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(256), &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetTexture(0, nullptr);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  CSkinMesh* skin = container->m_mesh;
  unsigned char* vertices = nullptr;
  unsigned char* indices = nullptr;
  ASSERT_EQ(container->m_vertexSize, 20u);
  ASSERT_EQ(skin->LockVertexBuffer(0, 0, &vertices, 0), 0);
  ASSERT_EQ(skin->LockIndexBuffer(0, 0, &indices, 0), 0);
  ASSERT_EQ(device->SetVertexShader(0x102), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, skin->GetNumVertices(), skin->GetNumFaces(), indices,
                                           D3DFMT_INDEX16, vertices, 20),
            D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  skin->UnlockVertexBuffer();
  skin->UnlockIndexBuffer();
  auto lit = [&](UINT px, UINT py) { return (renderer.BackBufferPixel(px, py) & 0xFFFFFF) != 0; };
  EXPECT_TRUE(lit(20, 12));   // (0.5, 0.5): inside the square
  EXPECT_FALSE(lit(12, 12));  // left of it
  EXPECT_FALSE(lit(20, 20));  // below it
  EXPECT_FALSE(lit(28, 12));  // right of it

  // The mesh as a poly object: one group per material, over the square.
  tagPolyObject* object = PolyObjectFromMesh(tree);
  ASSERT_NE(object, nullptr);
  // Packed records: fields are read by value.
  tagPolyObjectHead head;
  std::memcpy(&head, object, sizeof head);
  EXPECT_EQ(head.numGroups, 2);
  EXPECT_FLOAT_EQ(head.minX, 0.0f);
  EXPECT_FLOAT_EQ(head.maxX, 1.0f);
  EXPECT_FLOAT_EQ(head.minY, 0.0f);
  EXPECT_FLOAT_EQ(head.maxY, 1.0f);
  for (int g = 0; g < 2; ++g) {
    tagPolyGroup group;
    std::memcpy(&group, object->Group(g), sizeof group);
    EXPECT_EQ(group.textureId, g);
    ASSERT_EQ(group.numTriangles, 1);
    for (int k = 0; k < 3; ++k) EXPECT_LT(object->GetPolys(g)[k], group.numVertices);
  }
  delete object;
  SetDisplayLink(previous);
}

}  // namespace

// The course's tree meshes, built with Prismor's skinned-mesh manager from
// the tree blocks of its libraries.
#include <cstring>

#include "course/course_manager.h"
#include "course/prismor_binding.h"
#include "gfx/xfile/x_file.h"

namespace {

// Skinned meshes built as the terrain draws them.
constexpr unsigned long kTreeVertexFormat = 0x102;
constexpr unsigned long kFromMemory = gfx::xfile::DXFILELOAD_FROMMEMORY;

}  // namespace

// Rebuilds m_Trees from nothing, one entry per 3D object, so that a tree keeps the index of its
// object. withAnimation decides whether motions are loaded and bound; the unnamed second flag has
// no effect.
void CourseManager::LoadAllTrees(bool withAnimation, bool) {
  if (!HasAnimatedTrees()) return;
  const PrismorBinding& prismor = Prismor();
  ReleaseTrees();
  const int count = std::max(0, GetNum3DObjects());
  // The table gets its full length before the binding is tested, so with an incomplete binding
  // each entry stays at its defaults. The max keeps a negative count from turning into a huge
  // size_t.
  m_Trees.assign(static_cast<size_t>(count), TreeEntry());
  if (!prismor.Complete()) return;
  SkinnedMeshManagerC loader(0);
  for (int i = 0; i < count; ++i) {
    TreeEntry& entry = m_Trees[static_cast<size_t>(i)];
    const tagDescriptor* reference = Reference(kSlotAnimTrees, i);
    LibraryC* library = LibraryOf(reference);
    int size = 0, mediumSize = 0;
    // In these references hdLocation is the tree's index within its library, not a place in the
    // swap file.
    tagTreeMesh* block = library != nullptr ? library->GetAnimTree(reference->hdLocation, size) : nullptr;
    tagTreeMesh* medium = nullptr;
    if (m_Header.SlotOffset(kSlotMedTreeMeshes) != 0) {
      const tagDescriptor* mediumReference = Reference(kSlotMedTreeMeshes, i);
      if (LibraryC* mediumLibrary = LibraryOf(mediumReference))
        medium = mediumLibrary->GetMedTreeMesh(mediumReference->hdLocation, mediumSize);
    }
    if (block == nullptr) continue;
    // The loaders read from memory sources of {data, size}; the tree block
    // was checked to hold its mesh data (and animation data) whole.
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    // Mesh data runs from the mesh offset up to the animation offset. With mesh 16, animation 5016
    // and size 6000 that is 5000 bytes of mesh, and 984 bytes of animation follow.
    gfx::xfile::DXFILELOADMEMORY mesh{bytes + block->mesh, block->animation - block->mesh};
    // A non-zero result is a failure. A mesh left behind by it is deleted and nulled here, so the
    // steps below skip it and ReleaseTrees does not delete it again.
    if (prismor.loadMeshHierarchy(&loader, reinterpret_cast<unsigned char*>(&mesh), entry.animated, kFromMemory) != 0 &&
        entry.animated != nullptr) {
      delete entry.animated;
      entry.animated = nullptr;
    }
    if (withAnimation && static_cast<uint32_t>(size) != block->animation) {
      entry.motion = prismor.NewMotion();
      gfx::xfile::DXFILELOADMEMORY animation{bytes + block->animation,
                                             static_cast<uint32_t>(size) - block->animation};
      if (entry.motion != nullptr)
        prismor.loadAnimationFile(&loader, reinterpret_cast<unsigned char*>(&animation), entry.motion, kFromMemory,
                                  nullptr);
    }
    if (entry.animated != nullptr) {
      prismor.generateMesh(&loader, 1, entry.animated, kTreeVertexFormat);
      SetMeshTextureIds(entry.animated);
      prismor.changeToTerrainVertex(entry.animated);
      if (withAnimation && entry.motion != nullptr) {
        prismor.bindMotion(entry.animated, entry.motion);
        prismor.update(entry.animated, entry.motion);
      }
    }
    if (medium == nullptr) {
      // Both fields then hold the same mesh, which is why ReleaseTrees compares them before
      // deleting. The scale keeps its default.
      entry.medium = entry.animated;
      continue;
    }
    auto* mediumBytes = reinterpret_cast<uint8_t*>(medium);
    gfx::xfile::DXFILELOADMEMORY mediumMesh{mediumBytes + medium->mesh, medium->animation - medium->mesh};
    if (prismor.loadMeshHierarchy(&loader, reinterpret_cast<unsigned char*>(&mediumMesh), entry.medium, kFromMemory) !=
            0 &&
        entry.medium != nullptr) {
      delete entry.medium;
      entry.medium = nullptr;
    }
    // The scale is taken even when the medium mesh failed to load; in that case medium stays null
    // and does not fall back to the animated mesh.
    entry.scale = medium->scale;
    if (entry.medium != nullptr) {
      prismor.generateMesh(&loader, 1, entry.medium, kTreeVertexFormat);
      SetMeshTextureIds(entry.medium);
      prismor.changeToTerrainVertex(entry.medium);
    }
  }
}

void CourseManager::ReleaseTrees() {
  const PrismorBinding& prismor = Prismor();
  for (TreeEntry& entry : m_Trees) {
    if (entry.medium != entry.animated) delete entry.medium;
    delete entry.animated;
    // Motions came from the binding's NewMotion, so they go back through the binding rather than
    // through delete.
    prismor.DeleteMotion(entry.motion);
  }
  m_Trees.clear();
}

SkinnedMeshC* CourseManager::GetAnimatedTreeMesh(int i) {
  return i >= 0 && i < GetTreeCount() ? m_Trees[static_cast<size_t>(i)].animated : nullptr;
}

SkinnedMeshC* CourseManager::GetMedTreeMesh(int i) {
  return i >= 0 && i < GetTreeCount() ? m_Trees[static_cast<size_t>(i)].medium : nullptr;
}

MotionC* CourseManager::GetAnimatedTreeMotion(int i) {
  return i >= 0 && i < GetTreeCount() ? m_Trees[static_cast<size_t>(i)].motion : nullptr;
}

float CourseManager::GetMedTreeScale(int i) {
  return i >= 0 && i < GetTreeCount() ? m_Trees[static_cast<size_t>(i)].scale : 1.0f;
}

void CourseManager::SetMeshTextureIds(SkinnedMeshC* mesh) {
  if (mesh == nullptr) return;
  for (SMeshContainer* c = mesh->GetFirstContainer(); c != nullptr; c = c->m_next) {
    if (c->m_materials == nullptr) continue;
    for (unsigned long m = 0; m < c->m_subsetCount; ++m) {
      SkinMaterialEntry& material = c->m_materials[m];
      // The id is stored in one byte: 0 to 255 are kept as they are, and -1 would be stored as
      // 255.
      material.m_textureId = static_cast<unsigned char>(TextureIdFromFilePath(material.m_textureName.c_str()));
    }
  }
}

// Drawing skinned meshes, and the regrouping of their subsets by texture.
#include <cstring>
#include <vector>

#include "prismor/display_link.h"
#include "prismor/render3d.h"
#include "prismor/skinned_mesh.h"

using namespace gfx;

namespace {

// Draws the containers of a skinned mesh, and can rebuild them so that each texture name has one
// container. Drawing walks the list from m_firstContainer and pairs entry i of m_attributes with
// entry i of m_materials for subset i; a container lacking either array is left out. DrawFrames
// draws from the buffers or from locked memory, as the display link tells, while DrawOriginalTree
// draws one chosen subset of each container. SortByTexture replaces the whole list, so no pointer
// to an old container may be kept across it.
constexpr DWORD kAddressWrap = 1;
constexpr DWORD kAddressMirror = 2;
constexpr DWORD kWorldTransform = 256;

// A link without an isHardware function counts as hardware; locked memory is used only when the
// function exists and returns false.
bool OnHardwarePath() {
  auto isHardware = GetDisplayLink().isHardware;
  return !isHardware || isHardware(nullptr);
}

CachableTextureC* SubsetTexture(const SkinMaterialEntry& entry) {
  return entry.m_textureRef ? *entry.m_textureRef : nullptr;
}

}  // namespace

HRESULT SMeshContainer::SetStaticStreams() {
  Render3D* renderer = GetGlobalRenderer();
  if (!m_mesh || !renderer) return 0;
  renderer->SetIndices(m_mesh->IndexBuffer(), 0);
  renderer->SetStreamSource(m_mesh->VertexBuffer(), m_vertexSize, 0);
  return 0;
}

// Stage 0 is cleared, not left alone, when texturing is off or the pointer is null; otherwise the
// next draw would use the previous texture.
void SkinnedMeshC::SafeSetTexture(Render3D* renderer, CachableTextureC** texture) {
  if (!renderer) return;
  renderer->SetTexture(m_bUseTexture && texture ? *texture : nullptr, 0);
}

HRESULT SkinnedMeshC::DrawFrames(Render3D* renderer, D3DXMATRIX&) {
  // DrawMeshContainer also returns 0 for a container it cannot draw, so an incomplete one does not
  // stop those after it.
  for (SMeshContainer* container = m_firstContainer; container; container = container->m_next) {
    HRESULT hr = DrawMeshContainer(container, renderer);
    if (hr != 0) return hr;
  }
  return 0;
}

HRESULT SkinnedMeshC::DrawMeshContainer(SMeshContainer* container, Render3D* renderer) {
  if (!container || !container->m_mesh || !renderer) return 0;
  CSkinMesh* mesh = container->m_mesh;
  const bool hardware = OnHardwarePath();
  // Shared by both drawing paths. The address mode is set for each subset because the one before
  // may have asked for mirroring; the bump texture is bound only where the caller passes true.
  auto setSubsetStates = [&](const SkinMaterialEntry& entry, CachableTextureC* texture, bool bump) {
    renderer->SetTexture(m_bUseTexture ? texture : nullptr, 0);
    if (bump && entry.m_bumpTexture && m_bUseBumpTexture) renderer->SetTexture(entry.m_bumpTexture, 1);
    renderer->SetTextureStageStateBase(0, gfx::D3DTSS_ADDRESSU,
                                       entry.m_mirrorWhenLefty && m_lefty ? kAddressMirror : kAddressWrap);
  };
  if (!container->m_attributes || !container->m_materials) return 0;
  if (hardware) {
    renderer->SetIndices(mesh->IndexBuffer(), 0);
    renderer->SetVertexShader(container->m_vertexFormat);
    renderer->SetStreamSource(mesh->VertexBuffer(), container->m_vertexSize, 0);
    for (unsigned long i = 0; i < container->m_subsetCount; ++i) {
      const SkinMaterialEntry& entry = container->m_materials[i];
      CachableTextureC* texture = SubsetTexture(entry);
      // A subset without a texture is not drawn at all, whereas switching m_bUseTexture off still
      // draws the textured subsets, with stage 0 cleared.
      if (!texture) continue;
      setSubsetStates(entry, texture, true);
      const D3DXATTRIBUTERANGE& range = container->m_attributes[i];
      renderer->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, range.VertexStart, range.VertexCount,
                                     range.FaceStart * 3, range.FaceCount);
    }
  } else {
    unsigned char* vertices = nullptr;
    unsigned char* indices = nullptr;
    // Each lock is remembered apart, so that when one fails the other is still undone below.
    const bool locked = mesh->LockVertexBuffer(0, 0, &vertices, 0) == 0;
    const bool indexed = mesh->LockIndexBuffer(0, 0, &indices, 0) == 0;
    if (locked && indexed && vertices && indices) {
      for (unsigned long i = 0; i < container->m_subsetCount; ++i) {
        const SkinMaterialEntry& entry = container->m_materials[i];
        CachableTextureC* texture = SubsetTexture(entry);
        if (!texture) continue;
        setSubsetStates(entry, texture, false);
        // A face takes three 16-bit indices, 6 bytes, so a FaceStart of 10 lies 60 bytes in; the
        // buffer path gives the same place as index 30. This call takes the number of indices, the
        // other one the number of faces.
        const D3DXATTRIBUTERANGE& range = container->m_attributes[i];
        renderer->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, container->m_vertexFormat,
                                       vertices + size_t(range.VertexStart) * container->m_vertexSize,
                                       range.VertexCount,
                                       reinterpret_cast<unsigned short*>(indices + size_t(range.FaceStart) * 6),
                                       range.FaceCount * 3, 0);
      }
    }
    if (locked) mesh->UnlockVertexBuffer();
    if (indexed) mesh->UnlockIndexBuffer();
  }
  // The last subset may have left stage 0 mirroring. The early returns above come before any state
  // is set, so they need no reset.
  renderer->SetTextureStageStateBase(0, gfx::D3DTSS_ADDRESSU, kAddressWrap);
  return 0;
}

// Unlike DrawMeshContainer, this also draws a subset without a texture and does not look at
// m_bUseTexture. The world matrix is set once for all containers and stays set afterwards.
HRESULT SkinnedMeshC::DrawOriginalTree(Render3D* renderer, D3DXMATRIX& world, unsigned long subset) {
  if (!renderer) return 0;
  renderer->SetTransformBase(static_cast<D3DTRANSFORMSTATETYPE>(kWorldTransform), &world);
  for (SMeshContainer* container = m_firstContainer; container; container = container->m_next) {
    if (!container->m_mesh || container->m_subsetCount <= subset || !container->m_attributes ||
        !container->m_materials)
      continue;
    CSkinMesh* mesh = container->m_mesh;
    renderer->SetIndices(mesh->IndexBuffer(), 0);
    renderer->SetStreamSource(mesh->VertexBuffer(), container->m_vertexSize, 0);
    renderer->SetTexture(SubsetTexture(container->m_materials[subset]), 0);
    renderer->SetVertexShader(container->m_vertexFormat);
    const D3DXATTRIBUTERANGE& range = container->m_attributes[subset];
    renderer->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, range.VertexStart, range.VertexCount, range.FaceStart * 3,
                                   range.FaceCount);
  }
  return 0;
}

namespace {

// Gathers the subsets that share a texture name. The material comes from the first of them, and
// the indices count from the start of this group's own points.
struct TextureGroup {
  SkinMaterialEntry material;
  std::vector<SkinPoint> points;
  std::vector<unsigned short> indices;
};

}  // namespace

// Collects the old containers into groups, deletes the old list, then builds a container with a
// single subset for each group. Format, vertex size and bone count are taken from the first
// container for all new ones, so the old containers must agree in them.
void SkinnedMeshC::SortByTexture() {
  if (!m_firstContainer) return;
  std::vector<TextureGroup> groups;
  for (SMeshContainer* container = m_firstContainer; container; container = container->m_next) {
    CSkinMesh* mesh = container->m_mesh;
    if (!mesh || !mesh->GetPoints() || !container->m_attributes || !container->m_materials) continue;
    SkinPoint* points = mesh->GetPoints();
    // Point bone bytes through the bone map to skin bones, once per container.
    const short* boneMap = mesh->GetBoneMap();
    // The low three bytes of influences hold bone numbers, the top byte their count. With
    // boneMap[2] = 17 a byte of 2 becomes 17; a number outside the map, or mapped to a negative
    // bone, becomes 0xFF for no bone. Points from containers with different maps can then share a
    // group.
    for (unsigned long v = 0; v < mesh->GetNumVertices(); ++v) {
      DWORD& influences = points[v].influences;
      for (int i = 0; i < 3; ++i) {
        const unsigned used = (influences >> (8 * i)) & 0xFF;
        const int bone = boneMap && used < mesh->GetNumUsedBones() ? boneMap[used] : -1;
        influences = (influences & ~(0xFFu << (8 * i))) | (DWORD(bone < 0 ? 0xFF : bone & 0xFF) << (8 * i));
      }
    }
    unsigned char* indexData = nullptr;
    const bool locked = mesh->LockIndexBuffer(0, 0, &indexData, 0) == 0 && indexData;
    const auto* indices = reinterpret_cast<const unsigned short*>(indexData);
    for (unsigned long s = 0; s < container->m_subsetCount; ++s) {
      const SkinMaterialEntry& entry = container->m_materials[s];
      const D3DXATTRIBUTERANGE& range = container->m_attributes[s];
      TextureGroup* group = nullptr;
      for (TextureGroup& g : groups)
        if (g.material.m_textureName == entry.m_textureName) group = &g;
      // push_back may move the groups, so the pointer is taken from back() afterwards and not kept
      // beyond this subset.
      if (!group) {
        groups.push_back(TextureGroup{entry, {}, {}});
        group = &groups.back();
      }
      // The sum is made in 64 bits: in 32 bits a start of 0xFFFFFFFF and a count of 2 would wrap
      // to 1 and pass. A rejected range still leaves its group in place, perhaps without points.
      if (range.VertexStart + uint64_t(range.VertexCount) > mesh->GetNumVertices()) continue;
      if (range.FaceStart + uint64_t(range.FaceCount) > mesh->GetNumFaces()) continue;
      const size_t base = group->points.size();
      group->points.insert(group->points.end(), points + range.VertexStart,
                           points + range.VertexStart + range.VertexCount);
      for (unsigned long k = 0; locked && k < range.FaceCount * 3; ++k) {
        const unsigned short index = indices[size_t(range.FaceStart) * 3 + k];
        // Moves the index from the old vertex range to the group's points. With VertexStart 100,
        // VertexCount 50 and base 30, index 120 becomes 50, while index 90 lies outside the range
        // and becomes 30, the first vertex copied.
        const long relative = long(index) - long(range.VertexStart);
        group->indices.push_back(static_cast<unsigned short>(
            relative >= 0 && relative < long(range.VertexCount) ? base + size_t(relative) : base));
      }
    }
    if (locked) mesh->UnlockIndexBuffer();
  }
  const unsigned long fvf = m_firstContainer->m_vertexFormat;
  const unsigned long vertexSize = m_firstContainer->m_vertexSize;
  const unsigned long skinBones = m_firstContainer->m_mesh ? m_firstContainer->m_mesh->GetNumOriginalBones() : 0;
  delete m_firstContainer;
  m_firstContainer = nullptr;
  m_containerCount = 0;

  Render3D* renderer = GetGlobalRenderer();
  for (TextureGroup& group : groups) {
    auto* container = new SMeshContainer;
    container->m_vertexFormat = fvf;
    container->m_vertexSize = vertexSize;
    container->m_subsetCount = 1;
    container->m_materials = new SkinMaterialEntry[1]{group.material};
    const auto vertexCount = static_cast<DWORD>(group.points.size());
    const auto faceCount = static_cast<DWORD>(group.indices.size() / 3);
    container->m_attributes = new D3DXATTRIBUTERANGE[1]{{0, 0, faceCount, 0, vertexCount}};
    auto* mesh = new CSkinMesh;
    container->m_mesh = mesh;
    mesh->m_vertexCount = vertexCount;
    mesh->m_faceCount = faceCount;
    mesh->m_hasNormals = 1;
    mesh->m_skinBoneCount = skinBones;
    mesh->m_vertexFormat = fvf;
    mesh->m_points = new SkinPoint[vertexCount > 0 ? vertexCount : 1];
    std::copy(group.points.begin(), group.points.end(), mesh->m_points);
    // Used bones in order of first appearance among influences with a positive weight.
    std::vector<short> usedBones;
    // Indexed by skin bone, giving its number in the new map or -1. If the first point has bones
    // 17 and 4, count 2 and positive weights, its bytes become 0 and 1 and the bone map starts
    // with 17, 4.
    std::vector<int> usedOf(256, -1);
    for (DWORD v = 0; v < vertexCount; ++v) {
      SkinPoint& point = mesh->m_points[v];
      const int count = static_cast<int>(point.influences >> 24);
      for (int i = 0; i < 3; ++i) {
        const unsigned bone = (point.influences >> (8 * i)) & 0xFF;
        unsigned number = 0xFF;
        // A slot beyond the count, without weight or without a bone gets 0xFF. So does a new bone
        // once kMaxUsedBones are in the map; those already there keep their number.
        if (i < count && point.weights[i] > 0 && bone != 0xFF) {
          if (usedOf[bone] < 0 && usedBones.size() < CSkinMesh::kMaxUsedBones) {
            usedOf[bone] = static_cast<int>(usedBones.size());
            usedBones.push_back(static_cast<short>(bone));
          }
          if (usedOf[bone] >= 0) number = static_cast<unsigned>(usedOf[bone]);
        }
        point.influences = (point.influences & ~(0xFFu << (8 * i))) | (DWORD(number) << (8 * i));
      }
    }
    mesh->m_usedBoneCount = usedBones.size();
    mesh->m_boneMap = new short[usedBones.size() + 1];
    std::copy(usedBones.begin(), usedBones.end(), mesh->m_boneMap);
    // Without a renderer, or when a buffer cannot be created, the container is still added below.
    if (renderer) {
      // The buffer keeps the container's format; only u and v are written until the next skinning.
      const FvfLayout layout = D3DXGetFVFLayout(fvf);
      if (layout.stride > 0 &&
          renderer->CreateVertexBufferManaged(4, vertexCount * layout.stride, fvf, mesh->m_vertexBuffer,
                                              D3DUSAGE_WRITEONLY) == 0) {
        unsigned char* data = nullptr;
        if (mesh->LockVertexBuffer(0, 0, &data, 0) == 0 && data) {
          std::memset(data, 0, size_t(vertexCount) * layout.stride);
          for (DWORD v = 0; v < vertexCount && layout.texture >= 0; ++v) {
            std::memcpy(data + size_t(v) * layout.stride + layout.texture, &mesh->m_points[v].u, 4);
            std::memcpy(data + size_t(v) * layout.stride + layout.texture + 4, &mesh->m_points[v].v, 4);
          }
          mesh->UnlockVertexBuffer();
        }
      }
      if (renderer->CreateIndexBufferManaged(faceCount * 6, mesh->m_indexBuffer, D3DUSAGE_WRITEONLY,
                                             D3DFMT_INDEX16) == 0) {
        unsigned char* data = nullptr;
        if (mesh->LockIndexBuffer(0, 0, &data, 0) == 0 && data) {
          std::memcpy(data, group.indices.data(), size_t(faceCount) * 6);
          mesh->UnlockIndexBuffer();
        }
      }
    }
    AddMesh(container);
  }
}

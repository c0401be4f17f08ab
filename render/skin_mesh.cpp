// One container's geometry: generation from a loaded skin and processor skinning.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "gfx/d3dx/d3dx_math.h"
#include "prismor/display_link.h"
#include "prismor/render3d.h"
#include "prismor/skinned_mesh.h"

using namespace gfx;

// Inverted limits, minimums first and then maximums, so the first vertex replaces them. The box is
// static and shared by the meshes: UpdateSkinnedMesh only widens it, so whoever wants a new
// measurement must put these values back first.
float CSkinMesh::s_runningBounds[6] = {10000000, 10000000, 10000000, -10000000, -10000000, -10000000};

CSkinMesh::CSkinMesh() = default;

CSkinMesh::~CSkinMesh() {
  delete[] m_points;
  delete[] m_boneMap;
}

// Frees the point and bone arrays but neither the object nor its device buffers. The null pointers
// keep the destructor from freeing twice and make UpdateSkinnedMesh fail until the mesh is
// generated again.
unsigned long CSkinMesh::Release() {
  delete[] m_points;
  delete[] m_boneMap;
  m_points = nullptr;
  m_boneMap = nullptr;
  return 0;
}

HRESULT CSkinMesh::LockVertexBuffer(unsigned long offset, unsigned long size, unsigned char** data,
                                    unsigned long flags) {
  if (!m_vertexBuffer.Get()) return platform::E_FAIL;
  return m_vertexBuffer.Get()->Lock(offset, size, data, flags);
}

HRESULT CSkinMesh::LockIndexBuffer(unsigned long offset, unsigned long size, unsigned char** data,
                                   unsigned long flags) {
  if (!m_indexBuffer.Get()) return platform::E_FAIL;
  return m_indexBuffer.Get()->Lock(offset, size, data, flags);
}

HRESULT CSkinMesh::UnlockVertexBuffer() {
  return m_vertexBuffer.Get() ? m_vertexBuffer.Get()->Unlock() : platform::E_FAIL;
}

HRESULT CSkinMesh::UnlockIndexBuffer() { return m_indexBuffer.Get() ? m_indexBuffer.Get()->Unlock() : platform::E_FAIL; }

namespace {

// Puts (bone, weight) into a point's influences: a free slot while there is
// one, else in place of the smallest weight when it is larger.
void AddInfluence(SkinPoint& point, unsigned bone, float weight, int maximum) {
  // influences packs up to three bone numbers in its low bytes, slot 0 lowest, and their count in
  // the top byte: 0x02000301 means two influences, bone 1 in slot 0 and bone 3 in slot 1.
  int count = static_cast<int>(point.influences >> 24);
  auto setBone = [&](int slot) {
    point.influences = (point.influences & ~(0xFFu << (8 * slot))) | (DWORD(bone & 0xFF) << (8 * slot));
    point.weights[slot] = weight;
  };
  if (count < maximum) {
    setBone(count);
    point.influences = (point.influences & 0x00FFFFFFu) | (DWORD(count + 1) << 24);
    return;
  }
  // With weights 0.5, 0.3 and 0.2 held, a new 0.4 takes the place of 0.2. An equal weight replaces
  // nothing, and the count stays the same.
  int smallest = 0;
  for (int slot = 1; slot < maximum; ++slot)
    if (point.weights[slot] < point.weights[smallest]) smallest = slot;
  if (weight > point.weights[smallest]) setBone(smallest);
}

// Writes a point's position, normal and texture coordinates into one vertex of the layout.
void WriteVertex(uint8_t* vertex, const FvfLayout& layout, const float* position, const float* normal,
                 const SkinPoint& point) {
  // A negative offset means that the layout lacks the element. Positions and normals are three
  // floats, 12 bytes.
  if (layout.position >= 0) std::memcpy(vertex + layout.position, position, 12);
  if (layout.normal >= 0) std::memcpy(vertex + layout.normal, normal, 12);
  if (layout.texture >= 0) {
    std::memcpy(vertex + layout.texture, &point.u, 4);
    std::memcpy(vertex + layout.texture + 4, &point.v, 4);
  }
}

}  // namespace

// Sorts the skin's original mesh by attribute, clones it into fvf, and takes subsets, points,
// indices and vertices from the clone. Bone influences come from the skin, still in its old vertex
// numbering, and are carried over through the remap. The container's attribute and material tables
// are replaced on the way.
HRESULT CSkinMesh::GenerateSkinnedMesh(SMeshContainerLoad* nameSource, SMeshContainerLoad* container,
                                       int maxInfluences, unsigned long fvf) {
  if (!container || !container->m_skinMesh) return platform::E_FAIL;
  Render3D* renderer = GetGlobalRenderer();
  if (!renderer) return platform::E_FAIL;
  // Three is the limit because the packed influences word has room for three bone bytes beside the
  // count.
  maxInfluences = std::clamp(maxInfluences, 1, 3);
  m_hasNormals = (fvf & D3DFVF_NORMAL) != 0;
  m_vertexFormat = fvf;
  ID3DXSkinMesh* skin = container->m_skinMesh;
  ComPtr<ID3DXMesh> original, optimised, clone;
  ComPtr<ID3DXBuffer> remap;
  HRESULT hr = skin->GetOriginalMesh(original.Put());
  if (hr != D3D_OK) return hr;
  hr = original->Optimize(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, remap.Put(), optimised.Put());
  if (hr != D3D_OK) return hr;
  hr = optimised->CloneMeshFVF(D3DXMESH_MANAGED, fvf, GetDisplayLink().currentDevice ? GetDisplayLink().currentDevice() : nullptr,
                               clone.Put());
  if (hr != D3D_OK) return hr;

  // Subsets, and one material entry for each, taken by the subset's attribute.
  DWORD ranges = 0;
  clone->GetAttributeTable(nullptr, &ranges);
  auto* table = new D3DXATTRIBUTERANGE[ranges > 0 ? ranges : 1];
  clone->GetAttributeTable(table, &ranges);
  auto* materials = new SkinMaterialEntry[ranges > 0 ? ranges : 1];
  // AttribId is an index into the old material table and is checked against its old size, so the
  // copy must come before the deletes and the new m_subsetCount. If the ranges use attributes 0
  // and 2, entries 0 and 1 receive materials 0 and 2.
  for (DWORD i = 0; i < ranges; ++i)
    if (container->m_materials && table[i].AttribId < container->m_subsetCount)
      materials[i] = container->m_materials[table[i].AttribId];
  delete[] container->m_attributes;
  delete[] container->m_materials;
  container->m_attributes = table;
  container->m_materials = materials;
  container->m_subsetCount = ranges;

  m_vertexCount = clone->GetNumVertices();
  m_faceCount = clone->GetNumFaces();
  m_skinBoneCount = skin->GetNumBones();
  m_usedBoneCount = 0;

  // Points, read from the clone in its own format.
  delete[] m_points;
  // The parentheses zero the points, so each influence count starts at 0 for AddInfluence.
  m_points = new SkinPoint[m_vertexCount > 0 ? m_vertexCount : 1]();
  const FvfLayout layout = D3DXGetFVFLayout(fvf);
  uint8_t* vertices = nullptr;
  clone->LockVertexBuffer(0, &vertices);
  for (unsigned long v = 0; v < m_vertexCount; ++v) {
    const uint8_t* vertex = vertices + size_t(v) * layout.stride;
    SkinPoint& point = m_points[v];
    if (layout.position >= 0) std::memcpy(point.position, vertex + layout.position, 12);
    if (layout.normal >= 0) std::memcpy(point.normal, vertex + layout.normal, 12);
    if (layout.texture >= 0) {
      std::memcpy(&point.u, vertex + layout.texture, 4);
      std::memcpy(&point.v, vertex + layout.texture + 4, 4);
    }
  }
  clone->UnlockVertexBuffer();

  // Indices.
  uint8_t* indices = nullptr;
  clone->LockIndexBuffer(0, &indices);
  hr = renderer->CreateIndexBufferManaged(static_cast<UINT>(m_faceCount * 6), m_indexBuffer, D3DUSAGE_WRITEONLY,
                                          D3DFMT_INDEX16);
  if (hr != 0) return hr;
  unsigned char* target = nullptr;
  if (LockIndexBuffer(0, 0, &target, 0) == 0 && target) {
    std::memcpy(target, indices, m_faceCount * 6);
    UnlockIndexBuffer();
  }
  clone->UnlockIndexBuffer();

  // Vertices.
  container->m_vertexFormat = fvf;
  container->m_vertexSize = layout.stride;
  hr = renderer->CreateVertexBufferManaged(4, static_cast<UINT>(layout.stride * m_vertexCount), fvf, m_vertexBuffer,
                                           D3DUSAGE_WRITEONLY);
  // A failed creation skips the copy, but the bone work below still runs and hr carries the
  // failure to the final return.
  if (hr == 0 && LockVertexBuffer(0, 0, &target, 0) == 0 && target) {
    for (unsigned long v = 0; v < m_vertexCount; ++v)
      WriteVertex(target + size_t(v) * layout.stride, layout, m_points[v].position, m_points[v].normal, m_points[v]);
    UnlockVertexBuffer();
  }

  // Used bones, matched by name against the name source; then each vertex's influences.
  std::vector<DWORD> newIndexOf(m_vertexCount, ~0u);
  const auto* oldIndex = static_cast<const DWORD*>(remap->GetBufferPointer());
  // Turns the remap round, from new-to-old into old-to-new: {2, 0, 1} makes old vertex 2 new
  // vertex 0, old 0 new 1 and old 1 new 2.
  for (unsigned long v = 0; v < m_vertexCount && oldIndex; ++v)
    if (oldIndex[v] < m_vertexCount) newIndexOf[oldIndex[v]] = static_cast<DWORD>(v);
  delete[] m_boneMap;
  m_boneMap = new short[std::min<unsigned long>(m_skinBoneCount, kMaxUsedBones) + 1];
  char** ownNames = container->BoneNames();
  const unsigned long ownNameCount = container->BoneNameCount();
  char** sourceNames = nameSource ? nameSource->BoneNames() : nullptr;
  const unsigned long sourceNameCount = nameSource ? nameSource->BoneNameCount() : 0;
  std::vector<DWORD> influenceVertices;
  std::vector<float> influenceWeights;
  for (DWORD bone = 0; bone < m_skinBoneCount && m_usedBoneCount < kMaxUsedBones; ++bone) {
    const DWORD count = skin->GetNumBoneInfluences(bone);
    // Bones without influences take no number: if bones 0, 3 and 7 have some, they become used
    // bones 0, 1 and 2.
    if (count == 0) continue;
    short found = -1;
    if (ownNames && sourceNames && bone < ownNameCount && ownNames[bone])
      for (unsigned long s = 0; s < sourceNameCount; ++s)
        if (sourceNames[s] && strcasecmp(sourceNames[s], ownNames[bone]) == 0) {
          found = static_cast<short>(s);
          break;
        }
    const unsigned used = static_cast<unsigned>(m_usedBoneCount++);
    // m_boneMap leads from the used number to the position in the source's name list, by which
    // UpdateSkinnedMesh picks its matrix. -1 records a name with no match.
    m_boneMap[used] = found;
    influenceVertices.resize(count);
    influenceWeights.resize(count);
    skin->GetBoneInfluence(bone, influenceVertices.data(), influenceWeights.data());
    for (DWORD i = 0; i < count; ++i) {
      const DWORD old = influenceVertices[i];
      if (old >= m_vertexCount || newIndexOf[old] == ~0u) continue;
      AddInfluence(m_points[newIndexOf[old]], used, influenceWeights[i], maxInfluences);
    }
  }
  for (unsigned long v = 0; v < m_vertexCount; ++v) {
    SkinPoint& point = m_points[v];
    const int count = static_cast<int>(point.influences >> 24);
    // Dropped influences leave the rest summing to less than 1, so they are scaled back: 0.5 and
    // 0.3 become 0.625 and 0.375. A sum of 0 is left alone to avoid the division.
    float sum = 0;
    for (int i = 0; i < count; ++i) sum += point.weights[i];
    if (sum > 0)
      for (int i = 0; i < count; ++i) point.weights[i] /= sum;
  }
  return hr;
}

// Blends the points in m_points, which stay at rest, into the locked vertex buffer, so repeated
// calls do not build on each other. matrices is indexed by the source bone position in m_boneMap,
// and must hold an entry for the bones found there below kMaxBones.
HRESULT CSkinMesh::UpdateSkinnedMesh(const D3DXMATRIX* matrices) {
  if (!m_points || !matrices) return platform::E_FAIL;
  unsigned char* data = nullptr;
  HRESULT hr = LockVertexBuffer(0, 0, &data, 0);
  if (hr != 0) return hr;
  if (!data) return platform::E_FAIL;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const FvfLayout layout = D3DXGetFVFLayout(m_vertexFormat);
  for (unsigned long v = 0; v < m_vertexCount; ++v) {
    const SkinPoint& point = m_points[v];
    const int count = static_cast<int>(point.influences >> 24);
    D3DXVECTOR3 position(point.position[0], point.position[1], point.position[2]);
    D3DXVECTOR3 normal(point.normal[0], point.normal[1], point.normal[2]);
    if (count > 0) {
      D3DXVECTOR3 p, n, sumP, sumN;
      const D3DXVECTOR3 rest = position, restNormal = normal;
      for (int i = 0; i < count; ++i) {
        const unsigned used = (point.influences >> (8 * i)) & 0xFF;
        const short bone = used < m_usedBoneCount ? m_boneMap[used] : -1;
        // A bone without a match uses the identity, so its share of the vertex stays at the rest
        // position.
        const D3DXMATRIX& m = bone >= 0 && bone < SkinnedMeshC::kMaxBones ? matrices[bone] : identity;
        D3DXVec3TransformCoord(&p, &rest, &m);
        // The normal transform leaves out translation, which would bend a direction.
        D3DXVec3TransformNormal(&n, &restNormal, &m);
        sumP = D3DXVECTOR3(sumP.x + p.x * point.weights[i], sumP.y + p.y * point.weights[i],
                           sumP.z + p.z * point.weights[i]);
        sumN = D3DXVECTOR3(sumN.x + n.x * point.weights[i], sumN.y + n.y * point.weights[i],
                           sumN.z + n.z * point.weights[i]);
      }
      position = sumP;
      normal = sumN;
    }
    uint8_t* vertex = data + size_t(v) * layout.stride;
    if (layout.position >= 0) std::memcpy(vertex + layout.position, &position.x, 12);
    // Texture coordinates are not written, as skinning leaves those from GenerateSkinnedMesh in
    // place.
    if (m_hasNormals && layout.normal >= 0) std::memcpy(vertex + layout.normal, &normal.x, 12);
    const float xyz[3] = {position.x, position.y, position.z};
    for (int axis = 0; axis < 3; ++axis) {
      s_runningBounds[axis] = std::min(s_runningBounds[axis], xyz[axis]);
      s_runningBounds[axis + 3] = std::max(s_runningBounds[axis + 3], xyz[axis]);
    }
  }
  UnlockVertexBuffer();
  return 0;
}

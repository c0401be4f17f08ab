// Morph targets: their sub-targets, blending and archive form.
#include "prismor/morph_target.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMaxCount = 0x7FFFFFFF;

// A sub-target owns both of its arrays, so they are freed with it. Serialize also uses this as the
// deleter of its half-read list, which then cleans up after itself on an early return.
void DeleteSubTarget(SubTargetS* target) {
  if (!target) return;
  delete[] target->m_positions;
  delete[] target->m_normals;
  delete target;
}

// Makes a deep copy that shares no array with the source. A null source gives an empty sub-target,
// not null, and a negative vertex count is kept while no vertices are copied.
SubTargetS* CopySubTarget(const SubTargetS* source) {
  auto* copy = new SubTargetS;
  if (!source) return copy;
  const size_t n = size_t(std::max(source->m_vertexCount, 0));
  copy->m_vertexCount = source->m_vertexCount;
  if (source->m_positions) {
    copy->m_positions = new D3DXVECTOR3[n > 0 ? n : 1];
    std::copy(source->m_positions, source->m_positions + n, copy->m_positions);
  }
  if (source->m_normals) {
    copy->m_normals = new D3DXVECTOR3[n > 0 ? n : 1];
    std::copy(source->m_normals, source->m_normals + n, copy->m_normals);
  }
  return copy;
}

// Weight 0 gives from and 1 gives to, while a weight outside that range extrapolates: from 2 to 6
// at 0.25 is 3, at 1.5 it is 8.
float Blend(float from, float to, float weight) { return from + weight * (to - from); }

}  // namespace

CMorphTarget::CMorphTarget() = default;

// Takes a snapshot of the mesh's vertex positions, one sub-target per container in list order;
// normals are not taken. A container without a skin or points still gets an empty sub-target, so
// that indexes keep matching the containers.
CMorphTarget::CMorphTarget(SkinnedMeshC* mesh) {
  if (!mesh) return;
  const int count = std::max(mesh->GetContainerCount(), 0);
  m_subTargets = new SubTargetS*[count > 0 ? count : 1]();
  SMeshContainer* container = mesh->GetFirstContainer();
  for (int i = 0; i < count; ++i) {
    auto* target = new SubTargetS;
    m_subTargets[i] = target;
    CSkinMesh* skin = container ? container->m_mesh : nullptr;
    if (skin && skin->GetPoints()) {
      const unsigned long n = skin->GetNumVertices();
      target->m_vertexCount = static_cast<int>(n);
      target->m_positions = new D3DXVECTOR3[n > 0 ? n : 1];
      for (unsigned long v = 0; v < n; ++v) {
        const float* p = skin->GetPoints()[v].position;
        target->m_positions[v] = D3DXVECTOR3(p[0], p[1], p[2]);
      }
    }
    // If the chain ends before the reported count, the remaining slots get empty sub-targets.
    if (container) container = container->m_next;
  }
  m_subTargetCount = count;
}

CMorphTarget::CMorphTarget(const CMorphTarget& other) { CopyFrom(other); }

CMorphTarget& CMorphTarget::operator=(const CMorphTarget& other) {
  // Without this test, assigning an object to itself would clear the source before it is copied.
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

CMorphTarget::~CMorphTarget() { Clear(); }

void CMorphTarget::Clear() {
  for (int i = 0; i < m_subTargetCount; ++i) DeleteSubTarget(m_subTargets[i]);
  delete[] m_subTargets;
  m_subTargets = nullptr;
  m_subTargetCount = 0;
}

// Overwrites the pointers without freeing them, so it may run only on a new object or right after
// Clear.
void CMorphTarget::CopyFrom(const CMorphTarget& other) {
  m_name = other.m_name;
  m_subTargetCount = other.m_subTargetCount;
  m_subTargets = m_subTargetCount > 0 ? new SubTargetS*[m_subTargetCount] : nullptr;
  for (int i = 0; i < m_subTargetCount; ++i) m_subTargets[i] = CopySubTarget(other.m_subTargets[i]);
}

SubTargetS* CMorphTarget::GetSubTarget(int index) {
  return index >= 0 && index < m_subTargetCount ? m_subTargets[index] : nullptr;
}

// Matches on the vertex count alone, so of two sub-targets with equal counts the first is used.
// The result stays owned by this object.
SubTargetS* CMorphTarget::FindByVertexCount(unsigned long count) {
  for (int i = 0; i < m_subTargetCount; ++i)
    if (m_subTargets[i] && m_subTargets[i]->m_positions && m_subTargets[i]->m_vertexCount >= 0 &&
        static_cast<unsigned long>(m_subTargets[i]->m_vertexCount) == count)
      return m_subTargets[i];
  return nullptr;
}

void CMorphTarget::Morph(CSkinMesh* result, CSkinMesh* base, float weight) {
  if (!result || !base || !result->GetPoints() || !base->GetPoints()) return;
  // The target must have exactly the smaller of the two counts: with 120 vertices in the result
  // and 100 in the base, only a sub-target of 100 will do. Otherwise the result is left untouched.
  const unsigned long n = std::min(result->GetNumVertices(), base->GetNumVertices());
  const SubTargetS* target = FindByVertexCount(n);
  if (!target) return;
  SkinPoint* out = result->GetPoints();
  const SkinPoint* from = base->GetPoints();
  for (unsigned long v = 0; v < n; ++v) {
    const float to[3] = {target->m_positions[v].x, target->m_positions[v].y, target->m_positions[v].z};
    // The weight is not clamped here, unlike in Tween, so it can overshoot the target.
    for (int axis = 0; axis < 3; ++axis) out[v].position[axis] = Blend(from[v].position[axis], to[axis], weight);
    // Without target normals the result keeps the normals it already had.
    if (!target->m_normals) continue;
    const float normal[3] = {target->m_normals[v].x, target->m_normals[v].y, target->m_normals[v].z};
    for (int axis = 0; axis < 3; ++axis) out[v].normal[axis] = Blend(from[v].normal[axis], normal[axis], weight);
  }
}

// Blends in two stages: from the other mesh towards the target by a, then from the base towards
// that point by b. With base 0, other 10, target 20 and both weights 0.5, the first stage gives 15
// and the second 7.5. At b 0 the result is the base, whatever a is.
void CMorphTarget::Tween(CSkinMesh* result, CSkinMesh* base, CSkinMesh* other, float a, float b) {
  if (!result || !base || !other || !result->GetPoints() || !base->GetPoints() || !other->GetPoints()) return;
  const unsigned long n = std::min(result->GetNumVertices(), base->GetNumVertices());
  const SubTargetS* target = FindByVertexCount(n);
  // The other mesh may have more vertices than are blended but not fewer, since it is read at each
  // index up to n.
  if (!target || other->GetNumVertices() < n) return;
  a = std::clamp(a, 0.0f, 1.0f);
  b = std::clamp(b, 0.0f, 1.0f);
  SkinPoint* out = result->GetPoints();
  const SkinPoint* from = base->GetPoints();
  const SkinPoint* second = other->GetPoints();
  for (unsigned long v = 0; v < n; ++v) {
    const float to[3] = {target->m_positions[v].x, target->m_positions[v].y, target->m_positions[v].z};
    for (int axis = 0; axis < 3; ++axis)
      out[v].position[axis] = Blend(from[v].position[axis], Blend(second[v].position[axis], to[axis], a), b);
    if (!target->m_normals) continue;
    const float normal[3] = {target->m_normals[v].x, target->m_normals[v].y, target->m_normals[v].z};
    for (int axis = 0; axis < 3; ++axis)
      out[v].normal[axis] = Blend(from[v].normal[axis], Blend(second[v].normal[axis], normal[axis], a), b);
  }
}

// The archive holds the sub-target count, then for each one its vertex count, positions, a normals
// flag and, when the flag is 1, the normals. The name is not part of it. Loading builds the new
// list to one side, so a failed load leaves the present sub-targets as they were.
bool CMorphTarget::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteInt32(m_subTargetCount);
    for (int i = 0; i < m_subTargetCount; ++i) {
      const SubTargetS* target = m_subTargets[i];
      // A sub-target without positions is stored as zero vertices, and its normals, if it has any,
      // are not stored.
      const int32_t n = target && target->m_positions ? std::max(target->m_vertexCount, 0) : 0;
      archive.WriteInt32(n);
      archive.Write(n ? target->m_positions : nullptr, size_t(n) * sizeof(D3DXVECTOR3));
      const bool normals = n && target->m_normals;
      archive.WriteInt32(normals ? 1 : 0);
      if (normals) archive.Write(target->m_normals, size_t(n) * sizeof(D3DXVECTOR3));
    }
    return !archive.Failed();
  }
  int32_t count = 0;
  // Each sub-target takes at least its vertex count and its normals flag.
  if (!archive.ReadCount(count, kMaxCount, 8, "sub-target count")) return false;
  std::vector<std::unique_ptr<SubTargetS, void (*)(SubTargetS*)>> read;
  read.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    read.emplace_back(new SubTargetS, DeleteSubTarget);
    SubTargetS& target = *read.back();
    int32_t n = 0, normals = 0;
    if (!archive.ReadCount(n, kMaxCount, sizeof(D3DXVECTOR3), "sub-target vertex count")) return false;
    target.m_vertexCount = n;
    target.m_positions = new D3DXVECTOR3[n > 0 ? n : 1];
    if (!archive.Read(target.m_positions, size_t(n) * sizeof(D3DXVECTOR3)) || !archive.ReadInt32(normals))
      return false;
    if (normals == 1) {
      // The check on the vertex count covered the positions only, so the normals need their own
      // before memory is allocated: 1000 vertices of 12 bytes need 12,000 bytes still unread.
      if (size_t(n) * sizeof(D3DXVECTOR3) > archive.Remaining()) return archive.Fail("sub-target normals cut short");
      target.m_normals = new D3DXVECTOR3[n > 0 ? n : 1];
      archive.Read(target.m_normals, size_t(n) * sizeof(D3DXVECTOR3));
    }
  }
  // Everything has been read by now, so the old list can go.
  Clear();
  m_subTargetCount = count;
  m_subTargets = count > 0 ? new SubTargetS*[count] : nullptr;
  // release hands ownership to this object; otherwise the temporary list would delete the
  // sub-targets on return.
  for (int32_t i = 0; i < count; ++i) m_subTargets[i] = read[size_t(i)].release();
  return true;
}

// Skinned meshes: the container list, extents, skinning of all containers,
// the terrain texture flip, and the binding to a motion.
#include <algorithm>
#include <cstring>

#include "gfx/d3dx/d3dx_math.h"
#include "prismor/skinned_mesh.h"

using namespace gfx;

// Poses and measures skinned meshes and owns the containers they are made of. Update walks a
// motion's joints from the root to fill their combined matrices, then UpdateSkinning joins those
// with the bone offsets and hands the result to the containers' meshes, gathering extents on the
// way. BindMotion has to come before that, because it points the frame matrix table at the joints.
// The first container in the list sets the bone count for the whole mesh.
bool SkinnedMeshC::m_bUseTexture = true;
bool SkinnedMeshC::m_bUseBumpTexture = true;

SMeshContainer::~SMeshContainer() {
  delete m_mesh;
  delete[] m_attributes;
  delete[] m_materials;
  delete[] m_name;
  // The rest of the list one after another, so a long list does not nest destructor calls.
  SMeshContainer* next = m_next;
  // Each node is unlinked before it is deleted; otherwise its own destructor would free the nodes
  // this loop still has to visit. Deleting a container thus frees those behind it.
  while (next) {
    SMeshContainer* after = next->m_next;
    next->m_next = nullptr;
    delete next;
    next = after;
  }
}

SMeshContainerLoad::~SMeshContainerLoad() {
  if (m_skinMesh) m_skinMesh->Release();
  if (m_boneTransforms) m_boneTransforms->Release();
  if (m_boneNames) m_boneNames->Release();
  delete[] m_boneMatrices;
}

char** SMeshContainerLoad::BoneNames() const {
  return m_boneNames ? static_cast<char**>(m_boneNames->GetBufferPointer()) : nullptr;
}

unsigned long SMeshContainerLoad::BoneNameCount() const {
  if (!m_boneNames || !m_skinMesh) return 0;
  return std::min<unsigned long>(m_skinMesh->GetNumBones(), m_boneNames->GetBufferSize() / sizeof(char*));
}

SkinnedMeshC::SkinnedMeshC() {
  m_material.Diffuse = {1, 1, 1, 1};
  m_material.Ambient = {1, 1, 1, 1};
  m_material.Specular = {0, 0, 0, 0};
  m_material.Emissive = {1, 1, 1, 1};
  m_material.Power = 0;
}

SkinnedMeshC::~SkinnedMeshC() {
  // Deleting the head frees the whole list. Only the array of frame pointers goes, not the
  // matrices they lead to, and m_boneOffsets needs no delete, as Serialize sets it to memory
  // inside m_boneTransforms.
  delete m_firstContainer;
  delete[] m_frameMatrices;
  if (m_boneNames) m_boneNames->Release();
  if (m_boneTransforms) m_boneTransforms->Release();
}

// Puts the container in front, so the last one added supplies the bone count. The mesh owns it
// from here on, and whatever its m_next held is overwritten.
void SkinnedMeshC::AddMesh(SMeshContainer* container) {
  if (!container) return;
  container->m_next = m_firstContainer;
  m_firstContainer = container;
  ++m_containerCount;
}

void SkinnedMeshC::GetExtents(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum) {
  minimum = D3DXVECTOR3(m_extents[0], m_extents[1], m_extents[2]);
  maximum = D3DXVECTOR3(m_extents[3], m_extents[4], m_extents[5]);
}

void SkinnedMeshC::GetModelExtents(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum) {
  minimum = D3DXVECTOR3(m_modelExtents[0], m_modelExtents[1], m_modelExtents[2]);
  maximum = D3DXVECTOR3(m_modelExtents[3], m_modelExtents[4], m_modelExtents[5]);
}

bool SkinnedMeshC::UseTexture(bool use) { return std::exchange(m_bUseTexture, use); }
bool SkinnedMeshC::UseBumpTexture(bool use) { return std::exchange(m_bUseBumpTexture, use); }

void SkinnedMeshC::ClearExtents() {
  // An inverted box, so the first value merged in replaces both ends. The running bounds are
  // static in CSkinMesh and are reset too, or an earlier mesh's box would leak into this one.
  for (int axis = 0; axis < 3; ++axis) {
    m_extents[axis] = CSkinMesh::s_runningBounds[axis] = 10000000;
    m_extents[axis + 3] = CSkinMesh::s_runningBounds[axis + 3] = -10000000;
  }
}

void SkinnedMeshC::UpdateExtents(D3DXMATRIX* matrix) {
  if (!matrix) {
    for (int axis = 0; axis < 3; ++axis) {
      m_extents[axis] = std::min(m_extents[axis], CSkinMesh::s_runningBounds[axis]);
      m_extents[axis + 3] = std::max(m_extents[axis + 3], CSkinMesh::s_runningBounds[axis + 3]);
    }
    return;
  }
  for (int axis = 0; axis < 3; ++axis) {
    const float value = matrix->m[3][axis];
    if (value == 0) continue;
    if (value < m_extents[axis]) {
      m_extents[axis] = value;
    } else if (value > m_extents[axis + 3]) {
      m_extents[axis + 3] = value;
    }
  }
}

unsigned long SkinnedMeshC::BoneOffsetCount() const {
  return m_boneOffsets && m_boneTransforms ? m_boneTransforms->GetBufferSize() / sizeof(D3DXMATRIX) : 0;
}

HRESULT SkinnedMeshC::UpdateSkinning() {
  if (!m_updateEnabled) return 0;
  ClearExtents();
  static D3DXMATRIX matrices[kMaxBones];
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The array is shared by all calls, so entries past n would otherwise keep matrices of the mesh
  // skinned before.
  std::fill(std::begin(matrices), std::end(matrices), identity);
  unsigned long n = 0;
  if (m_firstContainer && m_firstContainer->m_mesh) n = m_firstContainer->m_mesh->GetNumOriginalBones();
  n = std::min<unsigned long>(n, kMaxBones);
  const unsigned long offsets = BoneOffsetCount();
  for (unsigned long i = 0; i < n; ++i) {
    const D3DXMATRIX& offset = i < offsets ? m_boneOffsets[i] : identity;
    const D3DXMATRIX* frame = m_frameMatrices && i < m_frameMatrixCount && m_frameMatrices[i] ? m_frameMatrices[i]
                                                                                              : &identity;
    // D3DX uses row vectors, so the offset applies first and the joint's matrix second.
    D3DXMatrixMultiply(&matrices[i], &offset, frame);
  }
  for (SMeshContainer* container = m_firstContainer; container; container = container->m_next) {
    if (container->m_mesh) container->m_mesh->UpdateSkinnedMesh(matrices);
    UpdateExtents(nullptr);
  }
  return 0;
}

HRESULT SkinnedMeshC::ChangeToTerrainVertex() {
  HRESULT result = 0;
  for (SMeshContainer* container = m_firstContainer; container; container = container->m_next) {
    CSkinMesh* mesh = container->m_mesh;
    // Only 20-byte vertices are changed, with v as their fifth float. The points and the vertex
    // buffer flip together, 0.25 becoming 0.75, and a second call turns them back.
    if (container->m_vertexSize != 20 || !mesh) continue;
    if (SkinPoint* points = mesh->GetPoints())
      for (unsigned long v = 0; v < mesh->GetNumVertices(); ++v) points[v].v = 1.0f - points[v].v;
    unsigned char* data = nullptr;
    result = mesh->LockVertexBuffer(0, 0, &data, 0);
    if (result != 0) return result;
    if (data)
      for (unsigned long v = 0; v < mesh->GetNumVertices(); ++v) {
        float* vertex = reinterpret_cast<float*>(data + size_t(v) * 20);
        vertex[4] = 1.0f - vertex[4];
      }
    mesh->UnlockVertexBuffer();
  }
  return result;
}

HRESULT SkinnedMeshC::BindMotion(MotionC* motion) {
  if (motion == m_boundMotion) return 0;
  m_boundMotion = motion;
  if (!motion || !m_firstContainer || !m_firstContainer->m_mesh || !m_boneNames || !m_frameMatrices) return 0;
  static const D3DXMATRIX kIdentity = [] {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }();
  auto** names = static_cast<char**>(m_boneNames->GetBufferPointer());
  const unsigned long count = std::min<unsigned long>(
      {m_firstContainer->m_mesh->GetNumOriginalBones(), m_frameMatrixCount,
       static_cast<unsigned long>(m_boneNames->GetBufferSize() / sizeof(char*))});
  BoneJointC* fallback = nullptr;
  for (unsigned long i = 0; i < count; ++i) {
    char* name = names[i];
    BoneJointC* joint = motion->FindFrame(name);
    if (!joint && name) {
      // A name such as Arm|2 is retried as Arm. The cut is made in the name buffer itself, so it
      // lasts, and a later store writes the short name.
      if (char* bar = std::strchr(name, '|')) {
        *bar = '\0';
        joint = motion->FindFrame(name);
      }
    }
    // A bone without a joint takes the matrix of the last joint found: if the second of three is
    // missing, it follows the first. Misses before any hit get the identity. The table holds
    // addresses, so later updates show through while the joints live.
    if (joint) fallback = joint;
    m_frameMatrices[i] = fallback ? &fallback->m_combined : const_cast<D3DXMATRIX*>(&kIdentity);
  }
  return 0;
}

// Applies the local matrix, then the parent's, then the joint's own adjustment. The parent must be
// finished first, hence the descent from the root; siblings are looped over, so recursion is only
// as deep as the tree.
HRESULT SkinnedMeshC::UpdateFrames(BoneJointC* joint, D3DXMATRIX& parent) {
  D3DXMatrixMultiply(&joint->m_combined, &joint->m_local, &parent);
  D3DXMatrixMultiply(&joint->m_combined, &joint->m_combined, &joint->m_adjustment);
  for (BoneJointC* child = joint->m_child; child; child = child->m_sibling) UpdateFrames(child, joint->m_combined);
  return 0;
}

HRESULT SkinnedMeshC::Update(MotionC* motion) {
  if (!m_updateEnabled) return 0;
  if (motion && motion->GetRoot()) {
    BoneJointC* root = motion->GetRoot();
    D3DXMatrixMultiply(&root->m_combined, &root->m_local, &root->m_adjustment);
    for (BoneJointC* child = root->m_child; child; child = child->m_sibling) UpdateFrames(child, root->m_combined);
  }
  // Comes last because skinning reads the combined matrices just written. Without a motion it
  // still runs, on the matrices as they stand.
  return UpdateSkinning();
}

// The nodes of a loaded X file: geometry, materials, normals, lookup, the walk
// with accumulated matrices, and drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gfx/d3dx/d3dx_math.h"
#include "outside/utils/utils_math.h"
#include "prismor/d3d_file.h"
#include "prismor/render3d.h"

namespace {

// Builds and draws a tree in which m_child points to the first node one level down and m_next to
// the following sibling; a node owns both, along with its vertex and index arrays. SetMeshGeometry
// sizes and allocates those arrays, so it has to run before AddFace, SetNormals, SetTextureCoords
// and ComputeNormals, which do nothing useful without them. AddFace keeps the indices grouped by
// material slot, and Render relies on that grouping to draw one range per slot. Lookup,
// enumeration and drawing loop over siblings and recurse into children.
constexpr DWORD kWorldTransform = 256;
constexpr DWORD kTriangleList = 4;
constexpr DWORD kVertexFormat = 0x112;

void CopyName(char (&target)[80], const char* name) {
  // Zeroing the array first and copying at most 79 characters leaves a terminator in place however
  // long the name is; a null name gives an empty string.
  std::memset(target, 0, sizeof target);
  if (name) std::strncpy(target, name, sizeof target - 1);
}

// Triangles of a face of n corners: n - 2, none below three.
DWORD FanIndexCount(DWORD corners) { return corners > 2 ? (corners - 2) * 3 : 0; }

}  // namespace

CD3DFileObject::CD3DFileObject(char* name) {
  CopyName(m_name, name);
  gfx::D3DXMatrixIdentity(&m_matrix);
  // Each slot gets a usable material at once, so a mesh whose faces name a slot that
  // SetMaterialData never fills still has defined values there.
  for (MeshMaterialData& slot : m_materials) {
    slot.m_material.Diffuse = {1, 1, 1, 1};
    slot.m_material.Ambient = {1, 1, 1, 1};
    slot.m_material.Specular = {0, 0, 0, 0};
    slot.m_material.Emissive = {1, 1, 1, 1};
    slot.m_material.Power = 0;
    std::memset(slot.m_textureName, 0, sizeof slot.m_textureName);
    slot.m_indexCount = 0;
  }
}

// Deleting a node also deletes its children and the siblings after it, so a node still linked in a
// chain must not be deleted on its own.
CD3DFileObject::~CD3DFileObject() {
  FreeOwn();
  delete m_child;
  // Following siblings one after another, so that a long chain does not nest destructor calls.
  CD3DFileObject* next = m_next;
  while (next) {
    CD3DFileObject* after = next->m_next;
    // Unlinked before the delete, so that this sibling's own destructor finds no chain to follow
    // and the loop here stays the one that frees it.
    next->m_next = nullptr;
    delete next;
    next = after;
  }
}

void CD3DFileObject::FreeOwn() {
  delete[] m_vertices;
  delete[] m_indices;
  m_vertices = nullptr;
  m_indices = nullptr;
}

// Copies all but the sibling link, which the callers set. It frees nothing and leaves m_vertices
// and m_indices untouched when the source has none, so both must be null on entry, as FreeOwn
// leaves them.
void CD3DFileObject::CopyOwn(const CD3DFileObject& other) {
  std::memcpy(m_name, other.m_name, sizeof m_name);
  m_matrix = other.m_matrix;
  m_hasMesh = other.m_hasMesh;
  m_vertexCount = other.m_vertexCount;
  m_indexCount = other.m_indexCount;
  m_indexCapacity = other.m_indexCapacity;
  m_materialCount = other.m_materialCount;
  std::copy(std::begin(other.m_materials), std::end(other.m_materials), m_materials);
  m_hasAlpha = other.m_hasAlpha;
  m_scale = other.m_scale;
  m_rotate = other.m_rotate;
  m_translate = other.m_translate;
  if (other.m_vertices) {
    // A mesh with no vertices still gets a one-element array, because a non-null pointer is what
    // marks geometry as present for the other methods.
    m_vertices = new D3DVERTEX[m_vertexCount ? m_vertexCount : 1];
    std::copy(other.m_vertices, other.m_vertices + m_vertexCount, m_vertices);
  }
  if (other.m_indices) {
    m_indices = new unsigned short[m_indexCapacity ? m_indexCapacity : 1];
    // The whole capacity is copied, not just the used part, so the copy can take further faces
    // through AddFace like its source.
    std::copy(other.m_indices, other.m_indices + m_indexCapacity, m_indices);
  }
  // Recursion goes down one level of the tree per call; the siblings on each level are handled by
  // the loop in CloneChain.
  m_child = CloneChain(other.m_child);
}

CD3DFileObject* CD3DFileObject::CloneChain(const CD3DFileObject* first) {
  CD3DFileObject* head = nullptr;
  // tail points at the link to be filled next, first head and then the m_next of the latest copy,
  // which keeps the order without a special case for the first node.
  CD3DFileObject** tail = &head;
  for (const CD3DFileObject* source = first; source; source = source->m_next) {
    auto* copy = new CD3DFileObject(nullptr);
    copy->CopyOwn(*source);
    *tail = copy;
    tail = &copy->m_next;
  }
  return head;
}

// Copies the following siblings as well as the subtree, so copying the first node of a chain
// duplicates the whole chain.
CD3DFileObject::CD3DFileObject(const CD3DFileObject& other) {
  CopyOwn(other);
  m_next = CloneChain(other.m_next);
}

CD3DFileObject& CD3DFileObject::operator=(const CD3DFileObject& other) {
  if (this == &other) return *this;
  // The old subtree goes last: other may lie in it.
  CD3DFileObject* oldChild = m_child;
  CD3DFileObject* oldNext = m_next;
  FreeOwn();
  CopyOwn(other);
  m_next = CloneChain(other.m_next);
  delete oldChild;
  delete oldNext;
  return *this;
}

void CD3DFileObject::SetName(char* name) { CopyName(m_name, name); }

void CD3DFileObject::SetMatrix(D3DXMATRIX* matrix) {
  if (matrix) m_matrix = *matrix;
}

// Takes ownership of the child: it must come from new and belong to no other tree, since the
// destructor deletes it. Further children are appended after the first.
void CD3DFileObject::AddChild(CD3DFileObject* child) {
  if (!child) return;
  if (!m_child) {
    m_child = child;
    return;
  }
  m_child->AddNext(child);
}

// Appends at the end of the chain, so siblings keep the order in which they were added. A node
// that already has followers brings them along.
void CD3DFileObject::AddNext(CD3DFileObject* next) {
  if (!next) return;
  CD3DFileObject* last = this;
  while (last->m_next) last = last->m_next;
  last->m_next = next;
}

// Faces are packed records, each a corner count followed by that many vertex numbers. Only their
// counts are read here, to size the index array; the indices themselves are written later by
// AddFace.
HRESULT CD3DFileObject::SetMeshGeometry(D3DXVECTOR3* positions, unsigned long vertexCount, DWORD* faces,
                                        unsigned long faceCount) {
  if (vertexCount > kMaxVertices || (vertexCount && !positions) || (faceCount && !faces)) return platform::E_FAIL;
  // Summed in 64 bits so that a total beyond the DWORD range is seen and refused below. A triangle
  // and a quad give 3 + 6 = 9 indices.
  uint64_t indices = 0;
  const DWORD* record = faces;
  for (unsigned long f = 0; f < faceCount; ++f) {
    indices += FanIndexCount(record[0]);
    record += 1 + uint64_t(record[0]);
  }
  if (indices > 0xFFFFFFFFu) return platform::E_FAIL;
  // The trailing parentheses zero the elements, so normals and texture coordinates are defined
  // before their setters run. A failed allocation gives null here, not an exception.
  auto* vertices = new (std::nothrow) D3DVERTEX[vertexCount ? vertexCount : 1]();
  auto* indexArray = new (std::nothrow) unsigned short[indices ? indices : 1]();
  if (!vertices || !indexArray) {
    delete[] vertices;
    delete[] indexArray;
    return platform::E_FAIL;
  }
  // The old mesh is released only once both new arrays exist, so a failing call leaves the node as
  // it was.
  FreeOwn();
  for (unsigned long v = 0; v < vertexCount; ++v) {
    vertices[v].x = positions[v].x;
    vertices[v].y = positions[v].y;
    vertices[v].z = positions[v].z;
  }
  m_vertices = vertices;
  m_vertexCount = static_cast<DWORD>(vertexCount);
  m_indices = indexArray;
  m_indexCapacity = static_cast<DWORD>(indices);
  // The array is allocated but holds no faces yet. The total and the slot counts are cleared
  // together, because AddFace finds its insertion point by adding up the slot counts.
  m_indexCount = 0;
  for (MeshMaterialData& slot : m_materials) slot.m_indexCount = 0;
  m_materialCount = 0;
  m_hasMesh = 1;
  return 0;
}

// Splits each face into a fan around its first corner and inserts it at the end of the material's
// range. Faces with fewer than three corners, with a vertex number out of range or with no room
// left are skipped and the rest still added.
void CD3DFileObject::AddFace(unsigned long material, DWORD* faces, unsigned long faceCount) {
  if (material >= kMaxMaterials || !faces) return;
  m_materialCount = std::max<DWORD>(m_materialCount, static_cast<DWORD>(material + 1));
  // at becomes the end of this slot's range. With slot counts 6 and 3, a quad for slot 0 goes in
  // at 6; the three indices of slot 1 move from 6 to 12 and the counts become 12 and 3.
  DWORD at = 0;
  for (unsigned long m = 0; m <= material; ++m) at += m_materials[m].m_indexCount;
  const DWORD* record = faces;
  // The record advances in the loop header, so the continue statements below step over a skipped
  // face too.
  for (unsigned long f = 0; f < faceCount; record += 1 + uint64_t(record[0]), ++f) {
    const DWORD corners = record[0];
    const DWORD added = FanIndexCount(corners);
    if (!added || !m_indices || added > m_indexCapacity - m_indexCount) continue;
    const DWORD* corner = record + 1;
    if (std::any_of(corner, corner + corners, [&](DWORD c) { return c >= m_vertexCount; })) continue;
    // Later materials' indices move up to make room.
    std::memmove(m_indices + at + added, m_indices + at, (m_indexCount - at) * sizeof(unsigned short));
    // Corners 0 1 2 3 give the triangles 0 1 2 and 0 2 3; the fan fits convex faces.
    for (DWORD t = 1; t + 1 < corners; ++t) {
      m_indices[at++] = static_cast<unsigned short>(corner[0]);
      m_indices[at++] = static_cast<unsigned short>(corner[t]);
      m_indices[at++] = static_cast<unsigned short>(corner[t + 1]);
    }
    // Both counts grow by the same amount, keeping m_indexCount equal to the sum of the slot
    // counts.
    m_indexCount += added;
    m_materials[material].m_indexCount += added;
  }
}

void CD3DFileObject::SetMaterialData(unsigned long slot, CD3DMaterial* material, char* textureName) {
  if (slot >= kMaxMaterials) return;
  if (material) m_materials[slot].m_material = *material;
  CopyName(m_materials[slot].m_textureName, textureName);
  // Alpha is decided per node, not per slot: one translucent material moves the whole mesh to the
  // pass numbered 1 in Render.
  if (material && material->Diffuse.a < 1.0f) m_hasAlpha = 1;
}

// Expects one normal per vertex of the current mesh, in vertex order; without a mesh the call has
// no effect.
void CD3DFileObject::SetNormals(D3DXVECTOR3* normals) {
  if (!normals || !m_vertices) return;
  for (DWORD v = 0; v < m_vertexCount; ++v) {
    m_vertices[v].nx = normals[v].x;
    m_vertices[v].ny = normals[v].y;
    m_vertices[v].nz = normals[v].z;
  }
}

void CD3DFileObject::SetTextureCoords(float* coordinates) {
  if (!coordinates || !m_vertices) return;
  for (DWORD v = 0; v < m_vertexCount; ++v) {
    // Two floats per vertex, so vertex 3 reads elements 6 and 7.
    m_vertices[v].tu = coordinates[2 * v];
    m_vertices[v].tv = coordinates[2 * v + 1];
  }
}

// Gives each vertex the normalised sum of the unit normals of its triangles, so a large triangle
// weighs no more than a small one. It needs the faces in place and replaces normals set earlier.
HRESULT CD3DFileObject::ComputeNormals() {
  if (!m_vertices) return 0;
  for (DWORD v = 0; v < m_vertexCount; ++v) m_vertices[v].nx = m_vertices[v].ny = m_vertices[v].nz = 0;
  auto position = [&](unsigned short i) { return D3DXVECTOR3(m_vertices[i].x, m_vertices[i].y, m_vertices[i].z); };
  for (DWORD i = 0; i + 2 < m_indexCount; i += 3) {
    const unsigned short a = m_indices[i], b = m_indices[i + 1], c = m_indices[i + 2];
    const D3DXVECTOR3 p0 = position(a), p1 = position(b), p2 = position(c);
    // The cross product of two successive edges follows the winding: (0,0,0), (1,0,0), (0,1,0) has
    // edges (1,0,0) and (-1,1,0) and yields (0,0,1).
    const D3DXVECTOR3 e1(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), e2(p2.x - p1.x, p2.y - p1.y, p2.z - p1.z);
    const D3DXVECTOR3 normal =
        SafeNormalize(D3DXVECTOR3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x));
    for (unsigned short corner : {a, b, c}) {
      m_vertices[corner].nx += normal.x;
      m_vertices[corner].ny += normal.y;
      m_vertices[corner].nz += normal.z;
    }
  }
  for (DWORD v = 0; v < m_vertexCount; ++v) {
    D3DVERTEX& vertex = m_vertices[v];
    D3DXVECTOR3 sum(vertex.nx, vertex.ny, vertex.nz);
    // Vertices used by no triangle, or whose face normals nearly cancel, have no usable direction
    // and get the z axis.
    if (std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z) < 0.1f) sum = D3DXVECTOR3(0, 0, 1);
    sum = SafeNormalize(sum);
    vertex.nx = sum.x;
    vertex.ny = sum.y;
    vertex.nz = sum.z;
  }
  return 0;
}

// Finds the first node with vertices, trying a node, then its subtree, then its next sibling. The
// returned arrays stay owned by that node and last until its geometry is replaced or it is
// deleted; on failure the outputs are untouched.
HRESULT CD3DFileObject::GetMeshGeometry(D3DVERTEX** vertices, unsigned long* vertexCount, unsigned short** indices,
                                        unsigned long* indexCount) {
  for (CD3DFileObject* node = this; node; node = node->m_next) {
    if (node->m_vertices) {
      if (vertices) *vertices = node->m_vertices;
      if (vertexCount) *vertexCount = node->m_vertexCount;
      if (indices) *indices = node->m_indices;
      if (indexCount) *indexCount = node->m_indexCount;
      return 0;
    }
    if (node->m_child && node->m_child->GetMeshGeometry(vertices, vertexCount, indices, indexCount) == 0) return 0;
  }
  return platform::E_FAIL;
}

int CD3DFileObject::EnumObjects(int (*callback)(CD3DFileObject*, D3DXMATRIX*, void*), D3DXMATRIX* matrix,
                                void* context) {
  if (!callback) return 0;
  D3DXMATRIX current;
  if (matrix) current = *matrix;
  else gfx::D3DXMatrixIdentity(&current);
  for (CD3DFileObject* node = this; node; node = node->m_next) {
    // The callback receives the matrix accumulated from the ancestors, without this node's own
    // m_matrix, which enters only for the children. A return of 1 ends the whole walk, passed up
    // through each level.
    if (callback(node, &current, context) == 1) return 1;
    if (node->m_child) {
      D3DXMATRIX combined;
      gfx::D3DXMatrixMultiply(&combined, &current, &node->m_matrix);
      if (node->m_child->EnumObjects(callback, &combined, context) == 1) return 1;
    }
  }
  return 0;
}

// Draws the meshes whose m_hasAlpha equals pass, so a full drawing takes a call with 0 and one
// with 1. A node with a mesh is drawn without descending into its children; the others act as
// groups that transform what lies below them.
void CD3DFileObject::Render(Render3D* renderer, int pass) {
  if (!renderer) return;
  for (CD3DFileObject* node = this; node; node = node->m_next) {
    if (node->m_hasMesh) {
      if (pass != node->m_hasAlpha || !node->m_vertices || !node->m_indices) continue;
      // Slot ranges lie one after another: counts 6, 0 and 3 start at 0, 6 and 6, and the empty
      // slot issues no draw call.
      DWORD start = 0;
      for (DWORD m = 0; m < node->m_materialCount; ++m) {
        const DWORD count = node->m_materials[m].m_indexCount;
        if (count)
          renderer->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(kTriangleList), kVertexFormat, node->m_vertices,
                                         node->m_vertexCount, node->m_indices + start, count, 0);
        start += count;
      }
    } else if (node->m_child) {
      const auto world = static_cast<D3DTRANSFORMSTATETYPE>(kWorldTransform);
      D3DXMATRIX saved;
      // Kept so that the world transform can be put back after the children, otherwise the next
      // sibling would inherit this group's movement.
      renderer->GetTransform(world, &saved);
      const D3DXMATRIX moved = MatrixMult(saved, TranslateMatrix(node->m_translate));
      const D3DXVECTOR3& r = node->m_rotate;
      // m_rotate holds axis and angle in one vector: its direction is the axis and its length the
      // angle. A zero vector has no axis, so only the scale is used then.
      const float angle = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
      const D3DXMATRIX scale = ScaleMatrix(node->m_scale, node->m_scale, node->m_scale);
      const D3DXMATRIX shaped = angle > 0 ? MatrixMult(RotateMatrix(r, angle), scale) : scale;
      D3DXMATRIX combined = MatrixMult(moved, shaped);
      renderer->SetTransformBase(world, &combined);
      node->m_child->Render(renderer, pass);
      renderer->SetTransformBase(world, &saved);
    }
  }
}

// Stores the value in nodes that have children, at all depths, since Render reads it on groups;
// childless nodes keep theirs. SetRotate and SetTranslate walk the same way.
void CD3DFileObject::SetScale(float scale) {
  for (CD3DFileObject* node = this; node; node = node->m_next)
    if (node->m_child) {
      node->m_child->SetScale(scale);
      node->m_scale = scale;
    }
}

void CD3DFileObject::SetRotate(D3DXVECTOR3* rotate) {
  if (!rotate) return;
  for (CD3DFileObject* node = this; node; node = node->m_next)
    if (node->m_child) {
      node->m_child->SetRotate(rotate);
      node->m_rotate = *rotate;
    }
}

void CD3DFileObject::SetTranslate(D3DXVECTOR3* translate) {
  if (!translate) return;
  for (CD3DFileObject* node = this; node; node = node->m_next)
    if (node->m_child) {
      node->m_child->SetTranslate(translate);
      node->m_translate = *translate;
    }
}

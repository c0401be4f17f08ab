/*
 * Builds meshes and byte buffers held in ordinary memory. D3DXCreateMeshFVF checks the counts and
 * format and makes a zeroed mesh, which the caller fills through the Lock calls. Optimize and
 * CloneMeshFVF derive a new mesh and leave the source as it was. Vertex bytes are addressed by the
 * stride and part offsets worked out from the format code. The attribute table stays empty until
 * an attribute sort builds it, and clones carry it along.
 */
#include "gfx/d3dx/d3dx_mesh.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "gfx/core/ref_device.h"

namespace gfx {

namespace {

class MemoryBuffer : public RefCountedImpl<ID3DXBuffer> {
 public:
  explicit MemoryBuffer(DWORD size) : m_bytes(size) {}
  void* GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

 private:
  std::vector<uint8_t> m_bytes;
};

class MemoryMesh : public RefCountedImpl<ID3DXMesh> {
 public:
  MemoryMesh(DWORD faces, DWORD vertices, DWORD fvf)
      : m_fvf(fvf), m_stride(D3DXGetFVFVertexSize(fvf)), m_vertices(size_t(vertices) * m_stride),
        m_indices(size_t(faces) * 3), m_attributes(faces) {}

  DWORD GetNumFaces() override { return static_cast<DWORD>(m_attributes.size()); }
  DWORD GetNumVertices() override { return m_stride ? static_cast<DWORD>(m_vertices.size() / m_stride) : 0; }
  DWORD GetFVF() override { return m_fvf; }
  DWORD GetNumBytesPerVertex() override { return m_stride; }
  // The locks hand out pointers straight into the vectors, so writes take effect at once and the
  // unlocks have nothing to do.
  HRESULT LockVertexBuffer(DWORD, uint8_t** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_vertices.data();
    return D3D_OK;
  }
  HRESULT UnlockVertexBuffer() override { return D3D_OK; }
  HRESULT LockIndexBuffer(DWORD, uint8_t** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = reinterpret_cast<uint8_t*>(m_indices.data());
    return D3D_OK;
  }
  HRESULT UnlockIndexBuffer() override { return D3D_OK; }
  HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_attributes.data();
    return D3D_OK;
  }
  HRESULT UnlockAttributeBuffer() override { return D3D_OK; }

  // The size is written but not read, so the caller's array must already hold every entry; a first
  // call with a null table gives the count.
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
    if (!size) return D3DERR_INVALIDCALL;
    if (table) std::copy(m_table.begin(), m_table.end(), table);
    *size = static_cast<DWORD>(m_table.size());
    return D3D_OK;
  }

  // Works with two maps: order[new face] is the old face, and oldIndex[new vertex] is the old
  // vertex, with newIndex as its inverse. Faces (0,1,2) and (2,1,3) with attributes 2 and 1 sort
  // to order {1,0}; first use then gives oldIndex {2,1,3,0}, and the new faces are (0,1,2) and
  // (3,1,0). Without the sort flag faces keep their order, but vertices are still renumbered.
  HRESULT Optimize(DWORD flags, const DWORD*, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                   ID3DXMesh** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    const DWORD faces = GetNumFaces();
    const DWORD vertices = GetNumVertices();
    std::vector<DWORD> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    if (flags & D3DXMESHOPT_ATTRSORT)
      std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });
    // New vertex numbers in order of first use over the sorted faces; unused vertices last.
    std::vector<DWORD> newIndex(vertices, ~0u);
    std::vector<DWORD> oldIndex;
    oldIndex.reserve(vertices);
    for (DWORD face : order)
      for (int corner = 0; corner < 3; ++corner) {
        uint16_t v = m_indices[size_t(face) * 3 + corner];
        // ~0u marks a vertex without a number yet. An index beyond the vertex count gets none, and
        // the rewrite below leaves it unchanged.
        if (v < vertices && newIndex[v] == ~0u) {
          newIndex[v] = static_cast<DWORD>(oldIndex.size());
          oldIndex.push_back(v);
        }
      }
    // Appending the unused vertices makes oldIndex a full permutation, which the vertex copy and
    // the remap buffer rely on.
    for (DWORD v = 0; v < vertices; ++v)
      if (newIndex[v] == ~0u) {
        newIndex[v] = static_cast<DWORD>(oldIndex.size());
        oldIndex.push_back(v);
      }
    auto* mesh = new MemoryMesh(faces, vertices, m_fvf);
    for (DWORD v = 0; v < vertices; ++v)
      std::memcpy(mesh->m_vertices.data() + size_t(v) * m_stride, m_vertices.data() + size_t(oldIndex[v]) * m_stride,
                  m_stride);
    for (DWORD f = 0; f < faces; ++f) {
      mesh->m_attributes[f] = m_attributes[order[f]];
      for (int corner = 0; corner < 3; ++corner) {
        uint16_t v = m_indices[size_t(order[f]) * 3 + corner];
        mesh->m_indices[size_t(f) * 3 + corner] = static_cast<uint16_t>(v < vertices ? newIndex[v] : v);
      }
      if (faceRemap) faceRemap[f] = order[f];
    }
    if (adjacencyOut) std::fill(adjacencyOut, adjacencyOut + size_t(faces) * 3, ~0u);
    // Must follow the copy loops, since the table is read from the new mesh's own attributes and
    // renumbered indices.
    if (flags & D3DXMESHOPT_ATTRSORT) mesh->BuildAttributeTable();
    if (vertexRemap) {
      ID3DXBuffer* remap = nullptr;
      D3DXCreateBuffer(vertices * sizeof(DWORD), &remap);
      if (vertices) std::memcpy(remap->GetBufferPointer(), oldIndex.data(), vertices * sizeof(DWORD));
      *vertexRemap = remap;
    }
    *out = mesh;
    return D3D_OK;
  }

  HRESULT CloneMeshFVF(DWORD, DWORD fvf, IDirect3DDevice8*, ID3DXMesh** out) override {
    if (!out || D3DXGetFVFVertexSize(fvf) == 0) return D3DERR_INVALIDCALL;
    auto* mesh = new MemoryMesh(GetNumFaces(), GetNumVertices(), fvf);
    const FvfLayout from = D3DXGetFVFLayout(m_fvf);
    const FvfLayout to = D3DXGetFVFLayout(fvf);
    auto copyPart = [&](int source, int target, size_t bytes, DWORD v) {
      // An offset of -1 means that format lacks the part; the target bytes then keep the zeros
      // they were created with.
      if (source < 0 || target < 0) return;
      std::memcpy(mesh->m_vertices.data() + size_t(v) * to.stride + target,
                  m_vertices.data() + size_t(v) * from.stride + source, bytes);
    };
    for (DWORD v = 0; v < GetNumVertices(); ++v) {
      copyPart(from.position, to.position, 12, v);
      copyPart(from.normal, to.normal, 12, v);
      copyPart(from.diffuse, to.diffuse, 4, v);
      copyPart(from.texture, to.texture, 8, v);
    }
    mesh->m_indices = m_indices;
    mesh->m_attributes = m_attributes;
    mesh->m_table = m_table;
    *out = mesh;
    return D3D_OK;
  }

 private:
  // One range per run of equal attributes over the (sorted) faces.
  void BuildAttributeTable() {
    m_table.clear();
    for (DWORD f = 0; f < m_attributes.size(); ++f) {
      if (m_table.empty() || m_table.back().AttribId != m_attributes[f])
        m_table.push_back({m_attributes[f], f, 0, ~0u, 0});
      D3DXATTRIBUTERANGE& range = m_table.back();
      ++range.FaceCount;
      for (int corner = 0; corner < 3; ++corner) {
        DWORD v = m_indices[size_t(f) * 3 + corner];
        // The range is tracked as a half-open span, with ~0u standing for no vertex yet. Corners
        // 4, 2 and 7 give the spans 4..5, 2..5 and 2..8, so VertexStart ends as 2 and VertexCount
        // as 6.
        DWORD end = range.VertexStart == ~0u ? v + 1 : range.VertexStart + range.VertexCount;
        DWORD start = std::min(range.VertexStart, v);
        end = std::max(end, v + 1);
        range.VertexStart = start;
        range.VertexCount = end - start;
      }
    }
  }

  DWORD m_fvf;
  UINT m_stride;
  std::vector<uint8_t> m_vertices;
  std::vector<uint16_t> m_indices;
  std::vector<DWORD> m_attributes;
  std::vector<D3DXATTRIBUTERANGE> m_table;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = new MemoryBuffer(size);
  return D3D_OK;
}

// Adds up the part sizes in the order a vertex stores them. Position, normal, diffuse and one
// two-float texture set land at 0, 12, 24 and 28. A format of size zero returns with each offset
// still -1.
FvfLayout D3DXGetFVFLayout(DWORD fvf) {
  FvfLayout layout;
  layout.stride = FvfVertexSize(fvf);
  if (layout.stride == 0) return layout;
  int offset = 0;
  layout.position = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      offset = 12;
      break;
    case D3DFVF_XYZRHW:
      offset = 16;
      break;
    default:
      // Each blend weight adds one float, and the position codes go up in steps of two:
      // D3DFVF_XYZB1 is one step above D3DFVF_XYZRHW and gives 16, D3DFVF_XYZB2 gives 20.
      offset = 12 + 4 * int(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
      break;
  }
  if (fvf & D3DFVF_NORMAL) {
    layout.normal = offset;
    offset += 12;
  }
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    layout.diffuse = offset;
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) offset += 4;
  // The first set holds two floats unless the format says otherwise.
  if ((fvf & D3DFVF_TEXCOUNT_MASK) != 0 && ((fvf >> 16) & 3) == 0) layout.texture = offset;
  return layout;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) { return FvfVertexSize(fvf); }

HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD, DWORD fvf, IDirect3DDevice8*, ID3DXMesh** out) {
  // The vertex cap lets every valid index fit in 16 bits; the face cap keeps three indices a face
  // within a signed 32-bit count.
  if (!out || vertices > 0xFFFF || D3DXGetFVFVertexSize(fvf) == 0 || faces > 0x7FFFFFFF / 3) return D3DERR_INVALIDCALL;
  *out = new MemoryMesh(faces, vertices, fvf);
  return D3D_OK;
}

}  // namespace gfx

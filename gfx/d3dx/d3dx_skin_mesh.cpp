/*
 * Turns a parsed Mesh object into a mesh with bones in two passes. ReadMesh copies the object into
 * a LoadedMesh and checks its counts and indexes, so that the second pass can index those arrays
 * without further tests. D3DXLoadSkinMeshFromXof then merges corners into vertices, cuts faces
 * into triangles, fills the mesh's buffers and moves bone influences from file positions to mesh
 * vertices. Optional output buffers are built after the last failure return, and SkinMesh keeps
 * the mesh and the expanded bones for later queries.
 */
#include "gfx/d3dx/d3dx_skin_mesh.h"

#include <cstring>
#include <map>
#include <string>

#include "gfx/xfile/x_templates.h"

namespace gfx {

namespace {

using xfile::XCursor;
using xfile::XObject;

// vertices and weights run in parallel. While loading, vertices holds position indexes of the
// file; after the expansion in D3DXLoadSkinMeshFromXof it holds vertex indexes of the created
// mesh.
struct Bone {
  std::string name;
  std::vector<DWORD> vertices;
  std::vector<float> weights;
  D3DXMATRIX offset;
};

class SkinMesh : public RefCountedImpl<ID3DXSkinMesh> {
 public:
  SkinMesh(ComPtr<ID3DXMesh> mesh, std::vector<Bone> bones) : m_mesh(std::move(mesh)), m_bones(std::move(bones)) {}
  // Copying the ComPtr adds a reference and Detach hands it to the caller, who must release it.
  HRESULT GetOriginalMesh(ID3DXMesh** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = ComPtr<ID3DXMesh>(m_mesh).Detach();
    return D3D_OK;
  }
  DWORD GetNumBones() override { return static_cast<DWORD>(m_bones.size()); }
  DWORD GetNumBoneInfluences(DWORD bone) override {
    return bone < m_bones.size() ? static_cast<DWORD>(m_bones[bone].vertices.size()) : 0;
  }
  HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
    if (bone >= m_bones.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
    std::copy(m_bones[bone].vertices.begin(), m_bones[bone].vertices.end(), vertices);
    std::copy(m_bones[bone].weights.begin(), m_bones[bone].weights.end(), weights);
    return D3D_OK;
  }

 private:
  ComPtr<ID3DXMesh> m_mesh;
  std::vector<Bone> m_bones;
};

struct Face {
  std::vector<DWORD> corners;
};

// Reads `count` faces {corner count; corners} whose corners lie below `limit`.
bool ReadFaces(XCursor& cursor, DWORD count, DWORD limit, std::vector<Face>& faces) {
  // A face takes at least its corner count from the cursor, so a count above what remains cannot
  // be true. Testing it before the resize keeps a corrupt count from forcing a huge allocation.
  if (count > cursor.Remaining()) return false;
  faces.resize(count);
  for (Face& face : faces) {
    DWORD corners = 0;
    if (!cursor.ReadUint(corners) || corners < 3 || corners > cursor.Remaining()) return false;
    face.corners.resize(corners);
    for (DWORD& corner : face.corners)
      if (!cursor.ReadUint(corner) || corner >= limit) return false;
  }
  return true;
}

// Reads count vectors of width floats into one flat array. Dividing what remains by width, instead
// of multiplying count, keeps the test from overflowing: with 10 values left and width 3, at most
// 3 vectors pass.
bool ReadVectors(XCursor& cursor, DWORD count, size_t width, std::vector<float>& out) {
  if (count > cursor.Remaining() / width) return false;
  out.resize(size_t(count) * width);
  return cursor.ReadFloats(out.data(), out.size());
}

// The reads follow the order of the data: diffuse with alpha, power, specular, emissive. The last
// two carry no alpha and get 1; ambient stays zero. The texture name is returned apart, because
// MakeNameTable later gives it storage that lasts.
bool ReadMaterial(const XObject& object, D3DXMATERIAL& material, std::string& texture) {
  XCursor cursor = object.Begin();
  D3DMATERIAL8& m = material.MatD3D;
  m = {};
  if (!cursor.ReadFloats(&m.Diffuse.r, 4) || !cursor.ReadFloat(m.Power) || !cursor.ReadFloats(&m.Specular.r, 3) ||
      !cursor.ReadFloats(&m.Emissive.r, 3))
    return false;
  m.Specular.a = 1.0f;
  m.Emissive.a = 1.0f;
  for (const auto& child : object.Children())
    if (child.object && child.object->Type() == xfile::TID_D3DRMTextureFilename)
      child.object->Begin().ReadString(texture);
  return true;
}

// The file's data before corners are merged. positions and uvs go by position, normalFaces and
// faceMaterials by face, textures by material. A child that is absent leaves its arrays empty,
// which the loader tests for.
struct LoadedMesh {
  std::vector<float> positions;  // 3 a vertex
  std::vector<Face> faces;
  std::vector<float> normals;
  std::vector<Face> normalFaces;
  std::vector<float> uvs;  // 2 a vertex
  std::vector<DWORD> faceMaterials;
  std::vector<D3DXMATERIAL> materials;
  std::vector<std::string> textures;
  std::vector<Bone> bones;
};

// Positions and faces are read first because the child objects are checked against their counts. A
// false return leaves mesh partly filled, to be discarded.
bool ReadMesh(const XObject& object, LoadedMesh& mesh) {
  XCursor cursor = object.Begin();
  DWORD vertices = 0, faces = 0;
  if (!cursor.ReadUint(vertices) || !ReadVectors(cursor, vertices, 3, mesh.positions)) return false;
  if (!cursor.ReadUint(faces) || !ReadFaces(cursor, faces, vertices, mesh.faces)) return false;
  for (const auto& child : object.Children()) {
    const XObject* data = child.object;
    if (!data || child.isReference) continue;
    XCursor c = data->Begin();
    if (data->Type() == xfile::TID_D3DRMMeshNormals) {
      DWORD normals = 0, normalFaces = 0;
      if (!c.ReadUint(normals) || !ReadVectors(c, normals, 3, mesh.normals)) return false;
      if (!c.ReadUint(normalFaces) || normalFaces != faces || !ReadFaces(c, normalFaces, normals, mesh.normalFaces))
        return false;
      // Corner k of a face takes its normal from corner k of the same normal face, so the corner
      // counts must agree or that lookup would run past the end.
      for (DWORD f = 0; f < faces; ++f)
        if (mesh.normalFaces[f].corners.size() != mesh.faces[f].corners.size()) return false;
    } else if (data->Type() == xfile::TID_D3DRMMeshTextureCoords) {
      DWORD count = 0;
      if (!c.ReadUint(count) || count != vertices || !ReadVectors(c, count, 2, mesh.uvs)) return false;
    } else if (data->Type() == xfile::TID_D3DRMMeshMaterialList) {
      DWORD materials = 0, indexes = 0;
      // The list may be shorter than the faces but not longer, so the resize below only extends
      // it: indexes {0, 1} over four faces become {0, 1, 1, 1}.
      if (!c.ReadUint(materials) || !c.ReadUint(indexes) || indexes > faces || indexes > c.Remaining()) return false;
      mesh.faceMaterials.resize(indexes);
      for (DWORD& index : mesh.faceMaterials)
        if (!c.ReadUint(index) || index >= materials) return false;
      for (const auto& entry : data->Children()) {
        if (!entry.object || entry.object->Type() != xfile::TID_D3DRMMaterial) continue;
        D3DXMATERIAL material{};
        std::string texture;
        if (!ReadMaterial(*entry.object, material, texture)) return false;
        mesh.materials.push_back(material);
        mesh.textures.push_back(texture);
      }
      // The face indexes were checked against the declared count, so that many materials must
      // really have been read.
      if (mesh.materials.size() != materials) return false;
      // Faces past the list take the last entry's material.
      if (!mesh.faceMaterials.empty()) mesh.faceMaterials.resize(faces, mesh.faceMaterials.back());
      else mesh.faceMaterials.assign(faces, 0);
    } else if (data->Type() == xfile::DXFILEOBJ_SkinWeights) {
      Bone bone;
      DWORD count = 0;
      // Each influence needs an index and a weight, hence half of what remains. All indexes come
      // before all weights, then 16 floats fill the offset matrix.
      if (!c.ReadString(bone.name) || !c.ReadUint(count) || count > c.Remaining() / 2) return false;
      bone.vertices.resize(count);
      bone.weights.resize(count);
      for (DWORD& v : bone.vertices)
        if (!c.ReadUint(v) || v >= vertices) return false;
      if (!c.ReadFloats(bone.weights.data(), count) || !c.ReadFloats(&bone.offset.m[0][0], 16)) return false;
      mesh.bones.push_back(std::move(bone));
    }
  }
  return true;
}

template <class T>
ComPtr<ID3DXBuffer> MakeBuffer(const T* data, size_t count, size_t extra = 0) {
  ComPtr<ID3DXBuffer> buffer;
  D3DXCreateBuffer(static_cast<DWORD>(sizeof(T) * count + extra), buffer.Put());
  if (count) std::memcpy(buffer->GetBufferPointer(), data, sizeof(T) * count);
  return buffer;
}

// A table of char* followed by the strings it points to, in one buffer.
ComPtr<ID3DXBuffer> MakeNameTable(const std::vector<std::string>& names, size_t tableOffset, size_t stride,
                                  ComPtr<ID3DXBuffer> buffer) {
  auto* base = static_cast<uint8_t*>(buffer->GetBufferPointer());
  // The strings start behind the last table entry, so the buffer must hold names.size() * stride +
  // TextSize(names) bytes. With 8-byte pointers, names of 1 and 2 letters start at 16 and 18 and
  // end at 21.
  size_t at = names.size() * stride;
  for (size_t i = 0; i < names.size(); ++i) {
    char* slot = reinterpret_cast<char*>(base + at);
    std::memcpy(slot, names[i].c_str(), names[i].size() + 1);
    // A non-zero tableOffset marks the material array, where an empty name becomes a null pointer;
    // in the bone table it still points to an empty string. The pointers lead into this same
    // buffer and are valid only while it lives.
    char* pointer = names[i].empty() && tableOffset != 0 ? nullptr : slot;
    std::memcpy(base + i * stride + tableOffset, &pointer, sizeof pointer);
    at += names[i].size() + 1;
  }
  return buffer;
}

size_t TextSize(const std::vector<std::string>& names) {
  size_t text = 0;
  for (const auto& name : names) text += name.size() + 1;
  return text;
}

}  // namespace

HRESULT D3DXLoadSkinMeshFromXof(const xfile::XObject* object, DWORD options, IDirect3DDevice8* device,
                                ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                ID3DXBuffer** boneNames, ID3DXBuffer** boneTransforms, ID3DXSkinMesh** out) {
  if (!object || !out || object->Type() != xfile::TID_D3DRMMesh) return D3DERR_INVALIDCALL;
  LoadedMesh loaded;
  if (!ReadMesh(*object, loaded)) return D3DXERR_INVALIDDATA;
  const DWORD positions = static_cast<DWORD>(loaded.positions.size() / 3);

  // One vertex for each distinct pair of position and normal; faces become triangle fans.
  std::map<std::pair<DWORD, DWORD>, DWORD> vertexOf;
  std::vector<std::pair<DWORD, DWORD>> vertices;
  std::vector<uint16_t> indices;
  std::vector<DWORD> attributes;
  const bool haveNormals = !loaded.normalFaces.empty();
  for (size_t f = 0; f < loaded.faces.size(); ++f) {
    const auto& corners = loaded.faces[f].corners;
    std::vector<DWORD> corner(corners.size());
    for (size_t k = 0; k < corners.size(); ++k) {
      // Without normals the second half is ~0u throughout, so each used position gives one vertex;
      // no real index equals it, being below a DWORD count. A cube with 8 positions and 6 face
      // normals gives 24 vertices.
      std::pair<DWORD, DWORD> key{corners[k], haveNormals ? loaded.normalFaces[f].corners[k] : ~0u};
      auto [it, added] = vertexOf.emplace(key, static_cast<DWORD>(vertices.size()));
      if (added) vertices.push_back(key);
      corner[k] = it->second;
    }
    // Tested before this face's indices are narrowed to 16 bits: with at most 0xFFFF vertices the
    // largest index is 0xFFFE.
    if (vertices.size() > 0xFFFF) return D3DXERR_INVALIDDATA;
    // A quad 0, 1, 2, 3 becomes 0, 1, 2 and 0, 2, 3. Each triangle adds one attribute, so
    // attributes.size() is the triangle count from here on.
    for (size_t k = 1; k + 1 < corner.size(); ++k) {
      indices.push_back(static_cast<uint16_t>(corner[0]));
      indices.push_back(static_cast<uint16_t>(corner[k]));
      indices.push_back(static_cast<uint16_t>(corner[k + 1]));
      attributes.push_back(loaded.faceMaterials.empty() ? 0 : loaded.faceMaterials[f]);
    }
  }

  ComPtr<ID3DXMesh> mesh;
  HRESULT hr = D3DXCreateMeshFVF(static_cast<DWORD>(attributes.size()), static_cast<DWORD>(vertices.size()), options,
                                 kSkinMeshFVF, device, mesh.Put());
  if (hr != D3D_OK) return hr;
  uint8_t* vertexData = nullptr;
  uint8_t* indexData = nullptr;
  DWORD* attributeData = nullptr;
  mesh->LockVertexBuffer(0, &vertexData);
  for (size_t v = 0; v < vertices.size(); ++v) {
    // A vertex is 32 bytes, as kSkinMeshFVF lays it out: position at 0, normal at 12, texture
    // coordinates at 24. Vertices split from one position share its texture coordinates.
    float* vertex = reinterpret_cast<float*>(vertexData + v * 32);
    const DWORD p = vertices[v].first;
    std::memcpy(vertex, &loaded.positions[size_t(p) * 3], 12);
    if (vertices[v].second != ~0u) std::memcpy(vertex + 3, &loaded.normals[size_t(vertices[v].second) * 3], 12);
    if (!loaded.uvs.empty()) std::memcpy(vertex + 6, &loaded.uvs[size_t(p) * 2], 8);
  }
  mesh->UnlockVertexBuffer();
  mesh->LockIndexBuffer(0, &indexData);
  if (!indices.empty()) std::memcpy(indexData, indices.data(), indices.size() * 2);
  mesh->UnlockIndexBuffer();
  mesh->LockAttributeBuffer(0, &attributeData);
  if (!attributes.empty()) std::memcpy(attributeData, attributes.data(), attributes.size() * 4);
  mesh->UnlockAttributeBuffer();

  // Each bone's influences move to every vertex made from the positions it names.
  std::vector<std::vector<DWORD>> verticesOfPosition(positions);
  for (size_t v = 0; v < vertices.size(); ++v) verticesOfPosition[vertices[v].first].push_back(static_cast<DWORD>(v));
  std::vector<Bone> bones = loaded.bones;
  for (Bone& bone : bones) {
    Bone expanded;
    // If position 5 became vertices 7 and 12, a weight of 0.5 on it turns into 0.5 on each. A
    // position that no face uses has no vertices, so its influence disappears.
    for (size_t i = 0; i < bone.vertices.size(); ++i)
      for (DWORD v : verticesOfPosition[bone.vertices[i]]) {
        expanded.vertices.push_back(v);
        expanded.weights.push_back(bone.weights[i]);
      }
    bone.vertices = std::move(expanded.vertices);
    bone.weights = std::move(expanded.weights);
  }

  if (adjacency) {
    // No neighbours are worked out: every edge gets ~0u, the mark for no adjacent face.
    std::vector<DWORD> none(attributes.size() * 3, ~0u);
    *adjacency = MakeBuffer(none.data(), none.size()).Detach();
  }
  if (materials) *materials = nullptr;
  if (numMaterials) *numMaterials = static_cast<DWORD>(loaded.materials.size());
  if (materials && !loaded.materials.empty()) {
    auto buffer = MakeBuffer(loaded.materials.data(), loaded.materials.size(), TextSize(loaded.textures));
    *materials = MakeNameTable(loaded.textures, offsetof(D3DXMATERIAL, pTextureFilename), sizeof(D3DXMATERIAL),
                               buffer).Detach();
  }
  std::vector<std::string> names;
  std::vector<D3DXMATRIX> offsets;
  for (const Bone& bone : bones) {
    names.push_back(bone.name);
    offsets.push_back(bone.offset);
  }
  if (boneNames) *boneNames = nullptr;
  if (boneTransforms) *boneTransforms = nullptr;
  if (!bones.empty()) {
    if (boneNames) {
      std::vector<char*> table(names.size(), nullptr);
      auto buffer = MakeBuffer(table.data(), table.size(), TextSize(names));
      *boneNames = MakeNameTable(names, 0, sizeof(char*), buffer).Detach();
    }
    if (boneTransforms) *boneTransforms = MakeBuffer(offsets.data(), offsets.size()).Detach();
  }
  *out = new SkinMesh(std::move(mesh), std::move(bones));
  return D3D_OK;
}

}  // namespace gfx

// Loading an X file into a tree of frames and meshes, and the file's own
// lookups over that tree.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/xfile/x_file.h"
#include "prismor/d3d_file.h"
#include "prismor/render3d.h"

using gfx::xfile::XCursor;
using gfx::xfile::XObject;
namespace xfile = gfx::xfile;

namespace {

// Loads an X file into a tree of CD3DFileObject nodes and answers lookups, drawing and placement
// calls on that tree. Load parses the file, then LoadFrame and LoadMesh turn its objects into
// nodes, recursing through nested frames. Damage is handled in two ways: a failing result abandons
// the whole load, while unreadable mesh details or a bad frame matrix drop only that node. The
// tree belongs to CD3DFile through m_root, so node and buffer pointers handed out last only until
// the next Load or the destructor.
constexpr DWORD kWorldTransform = 256;

// Data that does not have the shape its template promises.
struct Unreadable {};

// The faces of a Mesh as records {n; n corners}, checked against the data
// and the vertices.
bool ReadFaceRecords(XCursor& cursor, DWORD faces, DWORD vertices, std::vector<DWORD>& records) {
  // Each face takes at least one value, its corner count, so a larger number cannot be true and is
  // refused before the loop starts.
  if (faces > cursor.Remaining()) return false;
  for (DWORD f = 0; f < faces; ++f) {
    DWORD corners = 0;
    if (!cursor.ReadUint(corners) || corners > cursor.Remaining()) return false;
    records.push_back(corners);
    // A triangle and a quad come out as one flat run, such as 3, 0, 1, 2, 4, 0, 2, 3, 1. Corners
    // must lie below the vertex count, because they index the vertices.
    for (DWORD c = 0; c < corners; ++c) {
      DWORD corner = 0;
      if (!cursor.ReadUint(corner) || corner >= vertices) return false;
      records.push_back(corner);
    }
  }
  return true;
}

bool ReadVectors(XCursor& cursor, DWORD count, size_t width, std::vector<float>& out) {
  // Dividing instead of multiplying avoids overflow with a huge count. With 14 values left and a
  // width of 3, at most 4 vectors fit, so a count of 5 is refused.
  if (count > cursor.Remaining() / width) return false;
  out.resize(size_t(count) * width);
  return cursor.ReadFloats(out.data(), out.size());
}

// The record of face f in a run of records.
DWORD* FaceRecord(std::vector<DWORD>& records, DWORD f) {
  // Records differ in length, so the walk starts at the front each time: after a triangle and a
  // quad, face 2 begins at 4 + 5 = 9. The face must exist, and the pointer holds only while the
  // vector is unchanged.
  size_t at = 0;
  for (DWORD i = 0; i < f; ++i) at += 1 + records[at];
  return records.data() + at;
}

// A Material object into a slot: diffuse and ambient the face colour.
bool ReadMaterial(const XObject& object, CD3DMaterial& material, std::string& texture) {
  // The reads follow the order of the data: four face colour values, power, three specular, three
  // emissive.
  XCursor cursor = object.Begin();
  float face[4], specular[3], emissive[3], power = 0;
  if (!cursor.ReadFloats(face, 4) || !cursor.ReadFloat(power) || !cursor.ReadFloats(specular, 3) ||
      !cursor.ReadFloats(emissive, 3))
    return false;
  material.Diffuse = {face[0], face[1], face[2], face[3]};
  material.Ambient = material.Diffuse;
  material.Specular = {specular[0], specular[1], specular[2], 0};
  material.Emissive = {emissive[0], emissive[1], emissive[2], 1};
  material.Power = power;
  texture.clear();
  // Only the first file name counts, cut to 127 characters; without one the texture stays empty.
  for (const auto& child : object.Children())
    if (child.object && child.object->Type() == xfile::TID_D3DRMTextureFilename) {
      if (!child.object->Begin().ReadString(texture)) return false;
      if (texture.size() > 127) texture.resize(127);
      break;
    }
  return true;
}

// Reads a mesh's child objects into its node; throws Unreadable.
void LoadMeshChildren(const XObject& object, CD3DFileObject& node, std::vector<DWORD>& faces, DWORD faceCount,
                      DWORD vertexCount) {
  bool haveList = false, haveNormals = false;
  for (const auto& child : object.Children()) {
    const XObject* data = child.object;
    if (!data || child.isReference) continue;
    XCursor c = data->Begin();
    if (data->Type() == xfile::TID_D3DRMMeshMaterialList) {
      DWORD materials = 0, indexCount = 0;
      if (!c.ReadUint(materials) || !c.ReadUint(indexCount) || indexCount > c.Remaining()) throw Unreadable();
      std::vector<DWORD> faceMaterials(indexCount);
      for (DWORD& index : faceMaterials)
        if (!c.ReadUint(index)) throw Unreadable();
      haveList = true;
      // With a single material, or an index list that does not give one entry per face, all faces
      // go to slot 0. The other branch can therefore use f as an index into faceMaterials.
      if (materials == 1 || indexCount != faceCount) {
        node.AddFace(0, faces.data(), faceCount);
      } else {
        // Faces are added material by material, so those sharing a slot arrive together. For
        // indices 0, 1, 0 the order is faces 0, 2, 1. A face whose index is not below both limits
        // is not added.
        for (DWORD m = 0; m < materials && m < DWORD(CD3DFileObject::kMaxMaterials); ++m)
          for (DWORD f = 0; f < faceCount; ++f)
            if (faceMaterials[f] == m) node.AddFace(m, FaceRecord(faces, f), 1);
      }
      unsigned long slot = 0;
      // Slots are numbered by the Material entries met, not by position among all children.
      // References are accepted here, unlike among the mesh's own children, so a material defined
      // elsewhere in the file can be used.
      for (const auto& entry : data->Children()) {
        if (!entry.object || entry.object->Type() != xfile::TID_D3DRMMaterial) continue;
        CD3DMaterial material;
        std::string texture;
        if (!ReadMaterial(*entry.object, material, texture)) throw Unreadable();
        node.SetMaterialData(slot++, &material, texture.data());
      }
    } else if (data->Type() == xfile::TID_D3DRMMeshNormals) {
      DWORD count = 0;
      std::vector<float> normals;
      if (!c.ReadUint(count) || !ReadVectors(c, count, 3, normals)) throw Unreadable();
      // Normals are used only if there is one for each vertex. Another count is no error: the
      // normals are computed at the end instead.
      if (count == vertexCount) {
        node.SetNormals(reinterpret_cast<D3DXVECTOR3*>(normals.data()));
        haveNormals = true;
      }
    } else if (data->Type() == xfile::TID_D3DRMMeshTextureCoords) {
      DWORD count = 0;
      std::vector<float> coordinates;
      if (!c.ReadUint(count) || !ReadVectors(c, count, 2, coordinates)) throw Unreadable();
      if (count == vertexCount) node.SetTextureCoords(coordinates.data());
    }
  }
  // The fallbacks wait until all children are read, since the children may come in any order.
  // Faces are added before normals are computed.
  if (!haveList) node.AddFace(0, faces.data(), faceCount);
  if (!haveNormals) node.ComputeNormals();
}

// Bad geometry, too many vertices or a name of 80 or more characters returns E_FAIL and ends the
// whole load. Unreadable children cost only this mesh and return 0. The node joins the parent
// last, so until then it can be deleted without unlinking it.
HRESULT LoadMesh(const XObject& object, CD3DFileObject& parent) {
  XCursor cursor = object.Begin();
  DWORD vertexCount = 0, faceCount = 0;
  std::vector<float> positions;
  std::vector<DWORD> faces;
  if (object.Name().size() >= 80 || !cursor.ReadUint(vertexCount) ||
      vertexCount > CD3DFileObject::kMaxVertices || !ReadVectors(cursor, vertexCount, 3, positions) ||
      !cursor.ReadUint(faceCount) || !ReadFaceRecords(cursor, faceCount, vertexCount, faces))
    return platform::E_FAIL;
  auto* node = new CD3DFileObject(const_cast<char*>(object.Name().c_str()));
  if (node->SetMeshGeometry(reinterpret_cast<D3DXVECTOR3*>(positions.data()), vertexCount, faces.data(),
                            faceCount) != 0) {
    delete node;
    return platform::E_FAIL;
  }
  try {
    LoadMeshChildren(object, *node, faces, faceCount, vertexCount);
  } catch (const Unreadable&) {
    // The node disappears; loading goes on.
    delete node;
    return 0;
  }
  parent.AddChild(node);
  return 0;
}

// Builds the node with its subtree first and attaches it to the parent only at the end. An error
// from a nested frame or mesh deletes this node and passes upward, so each level cleans up its
// own.
HRESULT LoadFrame(const XObject& object, CD3DFileObject& parent) {
  if (object.Name().size() >= 80) return platform::E_FAIL;
  auto* node = new CD3DFileObject(const_cast<char*>(object.Name().c_str()));
  for (const auto& child : object.Children()) {
    const XObject* data = child.object;
    if (!data || child.isReference) continue;
    HRESULT hr = 0;
    if (data->Type() == xfile::TID_D3DRMFrame) {
      hr = LoadFrame(*data, *node);
    } else if (data->Type() == xfile::TID_D3DRMMesh) {
      hr = LoadMesh(*data, *node);
    } else if (data->Type() == xfile::TID_D3DRMFrameTransformMatrix) {
      D3DXMATRIX matrix;
      XCursor c = data->Begin();
      if (!c.ReadFloats(&matrix.m[0][0], 16)) {
        // The frame and its subtree are dropped; the parent goes on.
        delete node;
        return 0;
      }
      // From the file's right-handed frame to the left-handed one: z changes sign.
      for (auto [row, column] : {std::pair{0, 2}, {1, 2}, {2, 0}, {2, 1}, {3, 2}})
        matrix.m[row][column] = -matrix.m[row][column];
      node->SetMatrix(&matrix);
    }
    if (hr != 0) {
      delete node;
      return hr;
    }
  }
  parent.AddChild(node);
  return 0;
}

// Name lookup: the first node whose name matches, ignoring case.
struct NameSearch {
  const char* name;
  CD3DFileObject* found = nullptr;
};

// A match is stored and answered with 1, otherwise 0. The first match wins only if EnumObjects
// stops at a nonzero result, so both must keep that meaning.
int MatchName(CD3DFileObject* node, D3DXMATRIX*, void* context) {
  auto* search = static_cast<NameSearch*>(context);
  if (strcasecmp(node->GetName(), search->name) != 0) return 0;
  search->found = node;
  return 1;
}

}  // namespace

// Prefers the node's own mesh and otherwise asks its child. Outputs may be null when not wanted;
// the others receive the node's own buffers, not copies, so the caller must not free them.
HRESULT CD3DFile::MeshWithin(CD3DFileObject* node, D3DVERTEX** vertices, unsigned long* vertexCount,
                             unsigned short** indices, unsigned long* indexCount) {
  if (node->m_vertices) {
    if (vertices) *vertices = node->m_vertices;
    if (vertexCount) *vertexCount = node->m_vertexCount;
    if (indices) *indices = node->m_indices;
    if (indexCount) *indexCount = node->m_indexCount;
    return 0;
  }
  return node->m_child ? node->m_child->GetMeshGeometry(vertices, vertexCount, indices, indexCount)
                       : platform::E_FAIL;
}

CD3DFile::CD3DFile() = default;

CD3DFile::~CD3DFile() { delete m_root; }

// The old tree goes before anything is checked, so a failed load leaves the object empty. The new
// one is built under a local root and stored only when complete.
HRESULT CD3DFile::Load(char* fileName) {
  delete m_root;
  m_root = nullptr;
  xfile::XFile file;
  std::string error;
  if (!file.RegisterStandardTemplates(error)) return platform::E_FAIL;
  if (!fileName) return DXFILEERR_FILENOTFOUND;
  xfile::XDocument document;
  if (!file.Load(fileName, xfile::DXFILELOAD_FROMFILE, document, error))
    return document.objects.empty() && error.find("cannot read") != std::string::npos ? DXFILEERR_FILENOTFOUND
                                                                                 : DXFILEERR_PARSEERROR;
  auto* root = new CD3DFileObject(const_cast<char*>("D3DFile_Root"));
  for (const auto& object : document.objects) {
    HRESULT hr = 0;
    if (object->Type() == xfile::TID_D3DRMFrame) hr = LoadFrame(*object, *root);
    else if (object->Type() == xfile::TID_D3DRMMesh) hr = LoadMesh(*object, *root);
    if (hr != 0) {
      delete root;
      return hr;
    }
  }
  m_root = root;
  return 0;
}

HRESULT CD3DFile::Render(Render3D* renderer) {
  if (!m_root || !renderer) return 0;
  // 256 is Direct3D's D3DTS_WORLD. The matrix is saved because drawing the nodes may replace it,
  // and it is put back after both passes.
  const auto world = static_cast<D3DTRANSFORMSTATETYPE>(kWorldTransform);
  D3DXMATRIX saved;
  renderer->GetTransform(world, &saved);
  m_root->Render(renderer, 0);
  m_root->Render(renderer, 1);
  renderer->SetTransformBase(world, &saved);
  return 0;
}

// A null name stands for the root, so the mesh getters then search from the top. Without a tree,
// or without a match, the result is null.
CD3DFileObject* CD3DFile::FindObject(char* name) {
  if (!m_root || !name) return m_root;
  NameSearch search{name};
  m_root->EnumObjects(MatchName, nullptr, &search);
  return search.found;
}

HRESULT CD3DFile::GetMeshVertices(char* name, D3DVERTEX** vertices, unsigned long* count) {
  CD3DFileObject* node = FindObject(name);
  if (!node) return platform::E_FAIL;
  return MeshWithin(node, vertices, count, nullptr, nullptr);
}

HRESULT CD3DFile::GetMeshIndices(char* name, unsigned short** indices, unsigned long* count) {
  CD3DFileObject* node = FindObject(name);
  if (!node) return platform::E_FAIL;
  return MeshWithin(node, nullptr, nullptr, indices, count);
}

HRESULT CD3DFile::GetMeshGeometry(D3DVERTEX** vertices, unsigned long* vertexCount, unsigned short** indices,
                                  unsigned long* indexCount) {
  // Cleared first, so a caller sees null pointers and zero counts when no file is loaded.
  if (vertices) *vertices = nullptr;
  if (vertexCount) *vertexCount = 0;
  if (indices) *indices = nullptr;
  if (indexCount) *indexCount = 0;
  if (!m_root) return platform::E_FAIL;
  return m_root->GetMeshGeometry(vertices, vertexCount, indices, indexCount);
}

void CD3DFile::EnumObjects(int (*callback)(CD3DFileObject*, D3DXMATRIX*, void*), D3DXMATRIX* matrix, void* context) {
  if (m_root) m_root->EnumObjects(callback, matrix, context);
}

// Acts on the root node, as do the rotation and translation below. The setting is lost with the
// next Load, which makes a new root, and a call without a tree does nothing.
void CD3DFile::SetScale(float scale) {
  if (m_root) m_root->SetScale(scale);
}

void CD3DFile::SetRotate(D3DXVECTOR3* rotate) {
  if (m_root) m_root->SetRotate(rotate);
}

void CD3DFile::SetTranslate(D3DXVECTOR3* translate) {
  if (m_root) m_root->SetTranslate(translate);
}

// X-file objects: a DirectX file loaded from disk into a tree of frames and
// meshes with their materials, drawn, looked up by name, walked with
// accumulated matrices, and asked for a mesh's vertices and indices. For the
// host's simple static models; skinned meshes have their own loader.
#pragma once
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

class Render3D;

// One material slot.
struct MeshMaterialData {
  CD3DMaterial m_material;
  char m_textureName[80];
  DWORD m_indexCount;
};
static_assert(sizeof(MeshMaterialData) == 152);

class PRISMOR_API CD3DFileObject {
 public:
  static constexpr int kMaxMaterials = 16;
  // Indices are 16-bit.
  static constexpr DWORD kMaxVertices = 65535;

  explicit CD3DFileObject(char* name);
  // Deletes the child subtree, the following siblings, the vertices and the indices.
  ~CD3DFileObject();
  // A whole copy: the node's own values and geometry, and copies of its
  // children and following siblings.
  CD3DFileObject(const CD3DFileObject& other);
  CD3DFileObject& operator=(const CD3DFileObject& other);

  char* GetName() { return m_name; }
  void SetName(char* name);
  CD3DFileObject* GetNext() { return m_next; }
  CD3DFileObject* GetChild() { return m_child; }
  D3DXMATRIX* GetMatrix() { return &m_matrix; }
  void SetMatrix(D3DXMATRIX* matrix);
  DWORD GetNumMaterials() { return m_materialCount; }
  MeshMaterialData* GetMaterialList() { return m_materials; }
  int GetHasAlpha() { return m_hasAlpha; }

  void AddChild(CD3DFileObject* child);
  void AddNext(CD3DFileObject* next);

  // positions: vertexCount vectors; faces: faceCount records {u32 n; n u32
  // vertex indices}. E_FAIL when allocation fails or there are more than
  // 65535 vertices.
  HRESULT SetMeshGeometry(D3DXVECTOR3* positions, unsigned long vertexCount, DWORD* faces,
                          unsigned long faceCount);
  // Puts faces as triangle fans at the end of the material's index range
  // (materials above 15 are ignored), moving later materials' indices up.
  // Faces with a corner outside the vertices, or beyond the room the
  // geometry was sized for, are left out.
  void AddFace(unsigned long material, DWORD* faces, unsigned long faceCount);
  void SetMaterialData(unsigned long slot, CD3DMaterial* material, char* textureName);
  void SetNormals(D3DXVECTOR3* normals);
  void SetTextureCoords(float* coordinates);
  HRESULT ComputeNormals();

  // The first node with vertices in this node, its children and its
  // following siblings; outputs that are null are skipped. E_FAIL when none.
  HRESULT GetMeshGeometry(D3DVERTEX** vertices, unsigned long* vertexCount, unsigned short** indices,
                          unsigned long* indexCount);
  // Calls back for this node, its subtree (matrix x node matrix) and its
  // following siblings; 1 from the callback stops the walk and is returned.
  int EnumObjects(int (*callback)(CD3DFileObject*, D3DXMATRIX*, void*), D3DXMATRIX* matrix, void* context);
  // Pass 0 draws opaque meshes, pass 1 meshes with alpha.
  void Render(Render3D* renderer, int pass);
  void SetScale(float scale);
  void SetRotate(D3DXVECTOR3* rotate);
  void SetTranslate(D3DXVECTOR3* translate);

 protected:
  friend class CD3DFile;
  // The node's own values, arrays and a copy of its children (not its siblings).
  void CopyOwn(const CD3DFileObject& other);
  static CD3DFileObject* CloneChain(const CD3DFileObject* first);
  void FreeOwn();

  char m_name[80];
  CD3DFileObject* m_next = nullptr;
  CD3DFileObject* m_child = nullptr;
  D3DXMATRIX m_matrix;
  int m_hasMesh = 0;
  DWORD m_vertexCount = 0;
  D3DVERTEX* m_vertices = nullptr;
  DWORD m_indexCount = 0;
  unsigned short* m_indices = nullptr;
  DWORD m_indexCapacity = 0;
  DWORD m_materialCount = 0;
  MeshMaterialData m_materials[kMaxMaterials];
  int m_hasAlpha = 0;
  float m_scale = 1.0f;
  D3DXVECTOR3 m_rotate;
  D3DXVECTOR3 m_translate;
};

class PRISMOR_API CD3DFile {
 public:
  CD3DFile();
  ~CD3DFile();
  CD3DFile(const CD3DFile&) = delete;
  CD3DFile& operator=(const CD3DFile&) = delete;

  // Loads a text or binary (optionally compressed) X file, replacing any
  // loaded tree: 0, E_FAIL without templates, the file's error when it cannot
  // be opened, or the parse error (nothing kept).
  HRESULT Load(char* fileName);
  HRESULT Render(Render3D* renderer);
  // Case-insensitive; null: the root.
  CD3DFileObject* FindObject(char* name);
  HRESULT GetMeshVertices(char* name, D3DVERTEX** vertices, unsigned long* count);
  HRESULT GetMeshIndices(char* name, unsigned short** indices, unsigned long* count);
  // The first mesh of the tree; all outputs null or 0 when there is none.
  HRESULT GetMeshGeometry(D3DVERTEX** vertices, unsigned long* vertexCount, unsigned short** indices,
                          unsigned long* indexCount);
  void EnumObjects(int (*callback)(CD3DFileObject*, D3DXMATRIX*, void*), D3DXMATRIX* matrix, void* context);
  void SetScale(float scale);
  void SetRotate(D3DXVECTOR3* rotate);
  void SetTranslate(D3DXVECTOR3* translate);

 protected:
  // The mesh of the node itself or the first below it (its siblings are not its subtree).
  static HRESULT MeshWithin(CD3DFileObject* node, D3DVERTEX** vertices, unsigned long* vertexCount,
                            unsigned short** indices, unsigned long* indexCount);
  CD3DFileObject* m_root = nullptr;
};

// DirectX file results.
inline constexpr HRESULT DXFILEERR_FILENOTFOUND = static_cast<HRESULT>(0x88760359);
inline constexpr HRESULT DXFILEERR_PARSEERROR = static_cast<HRESULT>(0x88760362);
inline constexpr HRESULT DXFILEERR_NOMOREOBJECTS = static_cast<HRESULT>(0x88760367);

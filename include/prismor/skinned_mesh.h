// Skinned meshes: a list of mesh containers, each one piece of geometry
// whose vertices follow up to three bones, skinned on the processor from a
// system-memory copy of the vertices into the container's managed vertex
// buffer. Drawing and the regrouping of subsets by texture are here too.
#pragma once
#include "gfx/d3dx/d3dx_skin_mesh.h"
#include "platform/archive.h"
#include "prismor/motion.h"
#include "prismor/resource_handles.h"

using gfx::D3DXATTRIBUTERANGE;
using gfx::ID3DXBuffer;
using gfx::ID3DXSkinMesh;
using platform::CArchive;

// The processor copy of one vertex.
struct SkinPoint {
  float position[3];
  float normal[3];
  float u, v;
  // Bytes 0 to 2: the used-bone index of influences 0 to 2; byte 3: how many there are.
  DWORD influences;
  float weights[3];
};
static_assert(sizeof(SkinPoint) == 48);

struct SMeshContainerLoad;

// One container's geometry.
class PRISMOR_API CSkinMesh {
 public:
  static constexpr DWORD kMaxUsedBones = 200;

  CSkinMesh();
  CSkinMesh(const CSkinMesh&) = delete;
  CSkinMesh& operator=(const CSkinMesh&) = delete;
  ~CSkinMesh();

  HRESULT GenerateSkinnedMesh(SMeshContainerLoad* nameSource, SMeshContainerLoad* container, int maxInfluences,
                              unsigned long fvf);
  // matrices is indexed by skin bone and holds 200 entries.
  HRESULT UpdateSkinnedMesh(const D3DXMATRIX* matrices);
  unsigned long Release();

  SkinPoint* GetPoints() { return m_points; }
  unsigned long GetNumVertices() const { return m_vertexCount; }
  unsigned long GetNumFaces() const { return m_faceCount; }
  unsigned long GetNumUsedBones() const { return m_usedBoneCount; }
  unsigned long GetNumOriginalBones() const { return m_skinBoneCount; }
  const short* GetBoneMap() const { return m_boneMap; }
  CVertexBuffer& VertexBuffer() { return m_vertexBuffer; }
  CIndexBuffer& IndexBuffer() { return m_indexBuffer; }

  HRESULT LockVertexBuffer(unsigned long offset, unsigned long size, unsigned char** data, unsigned long flags);
  HRESULT LockIndexBuffer(unsigned long offset, unsigned long size, unsigned char** data, unsigned long flags);
  HRESULT UnlockVertexBuffer();
  HRESULT UnlockIndexBuffer();

  // Stores or loads the mesh record; false when the archive fails or holds
  // counts its bytes cannot back. Loading makes the managed buffers anew.
  bool Serialize(CArchive& archive);
  // Smallest x, y, z then largest x, y, z of the points, as the last load found them.
  const float* GetBounds() const { return m_bounds; }

  // The running bounds that every skinning widens, shared by all meshes.
  static float s_runningBounds[6];

 protected:
  friend class SkinnedMeshC;
  friend struct SMeshContainer;
  unsigned long m_vertexCount = 0;
  unsigned long m_faceCount = 0;
  unsigned long m_usedBoneCount = 0;
  unsigned long m_skinBoneCount = 0;
  unsigned char m_hasNormals = 1;
  SkinPoint* m_points = nullptr;
  short* m_boneMap = nullptr;
  CVertexBuffer m_vertexBuffer;
  CIndexBuffer m_indexBuffer;
  float m_bounds[6] = {0, 0, 0, 0, 0, 0};
  // The format skinning writes, that of the container's vertex buffer.
  unsigned long m_vertexFormat = 0x112;
  // The index buffer holds each subset after the first relative to that
  // subset's first vertex (the software path's drawing needs it so).
  bool m_indicesRelative = false;
};

struct PRISMOR_API SkinMaterialEntry {
  CachableTextureC** m_textureRef = nullptr;
  CachableTextureC* m_bumpTexture = nullptr;
  unsigned char m_textureId = 0;
  CString m_textureName;
  unsigned char m_mirrorWhenLefty = 0;
};

struct PRISMOR_API SMeshContainer {
  SMeshContainer() = default;
  SMeshContainer(const SMeshContainer&) = delete;
  SMeshContainer& operator=(const SMeshContainer&) = delete;
  // Deletes the mesh, the tables, the name and the rest of the list.
  virtual ~SMeshContainer();

  HRESULT SetStaticStreams();
  // Stores or loads the container record with its mesh; false on failure.
  bool Serialize(CArchive& archive);

  unsigned long m_vertexFormat = 0;
  unsigned long m_vertexSize = 0;
  CSkinMesh* m_mesh = nullptr;
  D3DXATTRIBUTERANGE* m_attributes = nullptr;
  SkinMaterialEntry* m_materials = nullptr;
  unsigned long m_subsetCount = 0;
  SMeshContainer* m_next = nullptr;
  char* m_name = nullptr;
};

struct PRISMOR_API SMeshContainerLoad : SMeshContainer {
  SMeshContainerLoad() = default;
  ~SMeshContainerLoad() override;

  // Bone names as a table of char*, null without bones.
  char** BoneNames() const;
  unsigned long BoneNameCount() const;

  ID3DXSkinMesh* m_skinMesh = nullptr;
  ID3DXBuffer* m_boneTransforms = nullptr;
  ID3DXBuffer* m_boneNames = nullptr;
  D3DXMATRIX** m_boneMatrices = nullptr;
  D3DXMATRIX* m_boneOffsets = nullptr;
};

class PRISMOR_API SkinnedMeshC : public CDXObject {
 public:
  static constexpr int kMaxBones = 200;

  SkinnedMeshC();
  SkinnedMeshC(const SkinnedMeshC&) = delete;
  SkinnedMeshC& operator=(const SkinnedMeshC&) = delete;
  ~SkinnedMeshC() override;

  void AddMesh(SMeshContainer* container);
  void UpdateWorldMat(D3DXMATRIX& world) { m_world = world; }
  void GetExtents(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum);
  void GetModelExtents(D3DXVECTOR3& minimum, D3DXVECTOR3& maximum);
  MotionC* GetBoundMotion() { return m_boundMotion; }
  void SetLefty(bool lefty) { m_lefty = lefty; }
  static bool UseTexture(bool use);
  static bool UseBumpTexture(bool use);
  void ClearExtents();
  void UpdateExtents(D3DXMATRIX* matrix);
  HRESULT UpdateSkinning();
  HRESULT ChangeToTerrainVertex();
  void ResUsageToString(CString&) {}

  HRESULT BindMotion(MotionC* motion);
  HRESULT Update(MotionC* motion);

  HRESULT DrawFrames(Render3D* renderer, D3DXMATRIX& matrix);
  HRESULT DrawMeshContainer(SMeshContainer* container, Render3D* renderer);
  HRESULT DrawOriginalTree(Render3D* renderer, D3DXMATRIX& world, unsigned long subset);
  void SafeSetTexture(Render3D* renderer, CachableTextureC** texture);
  void SortByTexture();
  // Stores (sorting by texture first when asked) or loads the mesh record;
  // false when the archive fails or its data is inconsistent. A failed load
  // adds no containers.
  bool Serialize(CArchive& archive, bool sortByTexture = false);

  SMeshContainer* GetFirstContainer() const { return m_firstContainer; }
  int GetContainerCount() const { return m_containerCount; }
  D3DXMATRIX** GetFrameMatrices() const { return m_frameMatrices; }
  unsigned long GetFrameMatrixCount() const { return m_frameMatrixCount; }
  // The bone names (a char* a bone), null without.
  ID3DXBuffer* GetBoneNames() const { return m_boneNames; }

  static bool m_bUseTexture;
  static bool m_bUseBumpTexture;

 protected:
  friend class SkinnedMeshManagerC;
  HRESULT UpdateFrames(BoneJointC* joint, D3DXMATRIX& parent);
  // Bone offsets available: entries of the bone-transform buffer.
  unsigned long BoneOffsetCount() const;

  SMeshContainer* m_firstContainer = nullptr;
  int m_containerCount = 0;
  CD3DMaterial m_material;
  D3DXMATRIX** m_frameMatrices = nullptr;
  unsigned long m_frameMatrixCount = 0;
  ID3DXBuffer* m_boneNames = nullptr;
  ID3DXBuffer* m_boneTransforms = nullptr;
  D3DXMATRIX* m_boneOffsets = nullptr;
  unsigned char m_updateEnabled = 1;
  D3DXMATRIX m_world;
  float m_extents[6] = {0, 0, 0, 0, 0, 0};
  float m_modelExtents[6] = {0, 0, 0, 0, 0, 0};
  MotionC* m_boundMotion = nullptr;
  unsigned char m_lefty = 0;
};

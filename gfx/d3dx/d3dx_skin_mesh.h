// D3DX skinned meshes loaded from X-file data: the mesh of a Mesh object
// (faces split into triangles, a vertex for each distinct pair of position and
// normal), its materials, and one bone for each SkinWeights object with the
// vertices it moves, their weights, its name and its offset matrix.
#pragma once
#include "gfx/d3dx/d3dx_mesh.h"
#include "gfx/xfile/x_object.h"

namespace gfx {

class ID3DXSkinMesh : public IRefCounted {
 public:
  virtual HRESULT GetOriginalMesh(ID3DXMesh** out) = 0;
  virtual DWORD GetNumBones() = 0;
  virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
  // vertices and weights each hold GetNumBoneInfluences(bone) entries.
  virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
};

// The vertex format of a loaded skin's original mesh: position, normal, one texture set.
inline constexpr DWORD kSkinMeshFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Reads a Mesh data object. adjacency: three DWORDs a face; materials: an
// array of D3DXMATERIAL (null and a count of 0 without a material list);
// boneNames: a char* a bone; boneTransforms: a D3DXMATRIX a bone (both null
// without bones). Every count and index of the data is checked:
// D3DXERR_INVALIDDATA for data that does not hold together.
HRESULT D3DXLoadSkinMeshFromXof(const xfile::XObject* mesh, DWORD options, IDirect3DDevice8* device,
                                ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                                ID3DXBuffer** boneNames, ID3DXBuffer** boneTransforms, ID3DXSkinMesh** out);

}  // namespace gfx

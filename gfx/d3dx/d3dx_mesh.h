// D3DX meshes in system memory: vertices in a flexible vertex format, 16-bit
// indices three a face, one attribute a face and, after an attribute sort,
// the attribute table. Buffers are plain reference-counted byte blocks.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx/d3d8/d3d8_device.h"

namespace gfx {

class ID3DXBuffer : public IRefCounted {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** out);

struct D3DXATTRIBUTERANGE {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
};
static_assert(sizeof(D3DXATTRIBUTERANGE) == 20);

// A material of a loaded mesh and its texture file name (null for none).
struct D3DXMATERIAL {
  D3DMATERIAL8 MatD3D;
  char* pTextureFilename;
};

inline constexpr DWORD D3DXMESH_MANAGED = 0x220;
inline constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x2000000;

// Where each part of a vertex lies in a format; -1 for parts it lacks.
struct FvfLayout {
  int position = -1;
  int normal = -1;
  int diffuse = -1;
  int texture = -1;  // the first texture coordinate set, two floats
  UINT stride = 0;
};
FvfLayout D3DXGetFVFLayout(DWORD fvf);
UINT D3DXGetFVFVertexSize(DWORD fvf);

class ID3DXMesh : public IRefCounted {
 public:
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual DWORD GetNumBytesPerVertex() = 0;
  virtual HRESULT LockVertexBuffer(DWORD flags, uint8_t** data) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD flags, uint8_t** data) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  // table null asks for the entry count only.
  virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
  // With D3DXMESHOPT_ATTRSORT: faces sorted by attribute (stable), vertices
  // in order of first use; vertexRemap gets, for each new vertex, its old index.
  virtual HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                           ID3DXBuffer** vertexRemap, ID3DXMesh** out) = 0;
  // The same mesh in another vertex format: parts both formats hold are copied, the rest zeroed.
  virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device, ID3DXMesh** out) = 0;
};

// A new mesh of the given counts, all zero; more than 65535 vertices gives D3DERR_INVALIDCALL.
HRESULT D3DXCreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice8* device,
                          ID3DXMesh** out);

}  // namespace gfx

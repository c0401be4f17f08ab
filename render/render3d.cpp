// The renderer's construction, its accessors and the base bodies of its slots.
#include "prismor/render3d.h"

#include <algorithm>

#include "gfx/d3dx/d3dx_math.h"

using namespace gfx;

Render3D::Render3D() : m_matrices(new std::vector<D3DXMATRIX*>) {
  // No registry index is -1, so the first SetTransform by index finds no match in its slot and is
  // passed on to the device.
  std::fill(std::begin(m_transformIndex), std::end(m_transformIndex), -1);
  D3DXMatrixIdentity(&m_viewProjScreen);
  D3DXMatrixIdentity(&m_world);
  D3DXMatrixIdentity(&m_identity);
  // Nothing is known of the device until CreateFromDD captures its defaults.
  std::fill(std::begin(m_defaultRenderStates), std::end(m_defaultRenderStates), 0xFFFFFFFF);
  std::fill(std::begin(m_renderStateList), std::end(m_renderStateList), 0xFFFFFFFF);
  std::fill(std::begin(m_stageList), std::end(m_stageList), 0xFFFFFFFF);
  std::fill(std::begin(m_typeList), std::end(m_typeList), 0xFFFFFFFF);
  std::fill(std::begin(m_defaultStageStates), std::end(m_defaultStageStates), 0xFFFFFFFF);
  // Nonzero flags mark the states as already recorded, so SetRenderState and SetTextureStageState
  // add nothing to the lists while these bytes stay set.
  std::fill(std::begin(m_renderStateTouched), std::end(m_renderStateTouched), 0xFF);
  std::fill(std::begin(m_stageStateTouched), std::end(m_stageStateTouched), 0xFF);
  // The order fixes the registry numbers: identity 0, view 1, projection 2. kViewMatrixIndex and
  // kProjectionMatrixIndex have to agree with it.
  RegisterMatrix(&m_identity);
  RegisterMatrix(&m_view);
  RegisterMatrix(&m_projection);
}

Render3D::~Render3D() { delete m_matrices; }

void Render3D::SetBackgroundColor(unsigned char red, unsigned char green, unsigned char blue) {
  m_background[0] = red;
  m_background[1] = green;
  m_background[2] = blue;
}

// The registry keeps the pointer, not a copy, so the matrix must outlive its use here, and a
// change to it shows through the same index. Appending leaves the numbers handed out earlier
// valid.
int Render3D::RegisterMatrix(D3DXMATRIX* matrix) {
  m_matrices->push_back(matrix);
  return static_cast<int>(m_matrices->size()) - 1;
}

D3DXMATRIX* Render3D::RegisteredMatrix(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_matrices->size()) return nullptr;
  return (*m_matrices)[index];
}

// Types from 256 up count from slot 0 and the lower ones from type 1: D3DTS_WORLD (256) gives 0,
// D3DTS_VIEW (2) gives 1. A result outside the cache gives -1, which callers take as uncached.
int Render3D::TransformCacheSlot(D3DTRANSFORMSTATETYPE type) {
  DWORD t = type;
  int64_t slot = t >= 256 ? int64_t{t} - 256 : int64_t{t} - 1;
  return slot >= 0 && slot < kTransformSlots ? static_cast<int>(slot) : -1;
}

HRESULT Render3D::CreateVertexBufferManaged(unsigned short reserved, UINT length, DWORD fvf, CVertexBuffer& out,
                                            DWORD usage) {
  return CreateVertexBuffer(reserved, length, fvf, out, usage, D3DPOOL_MANAGED);
}

HRESULT Render3D::CreateIndexBufferManaged(UINT length, CIndexBuffer& out, DWORD usage, D3DFORMAT format) {
  return CreateIndexBuffer(length, out, usage, format, D3DPOOL_MANAGED);
}

HRESULT Render3D::D3DXCreateTextureManaged(UINT width, UINT height, CachableTextureC*& out, UINT levels,
                                           DWORD usage, D3DFORMAT format) {
  return D3DXCreateTexture(width, height, out, levels, usage, format, D3DPOOL_MANAGED);
}

bool Render3D::PointInHorizonDist(float, float) { return true; }

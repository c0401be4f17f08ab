// The state shadow (recording setters and restores), the default material
// and pixel states, the alpha factor, the current texture and vertex
// shaders taken from the host's resources.
#include <cstring>
#include <string>
#include <vector>

#include "gfx/core/raster/vertex_shader_program.h"
#include "platform/resources.h"
#include "prismor/direct3d_device8.h"
#include "prismor/render3d.h"

using namespace gfx;

namespace {

constexpr DWORD kNoShader = 0xFFFFFFFF;

}  // namespace

const CD3DMaterial& Render3D::DefaultMaterial() {
  static const CD3DMaterial material = [] {
    CD3DMaterial m;
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    m.Specular = {0, 0, 0, 0};
    m.Emissive = {1, 1, 1, 1};
    m.Power = 0;
    return m;
  }();
  return material;
}

// A change is recorded once, and only when it departs from the captured
// default; a suppressed z-bias change is still recorded.
HRESULT Render3D::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (m_recording && state < kRenderStates && value != m_defaultRenderStates[state] &&
      !m_renderStateTouched[state]) {
    m_renderStateTouched[state] = 1;
    m_renderStateList[m_renderStateCount++] = state;
  }
  if (state == D3DRS_ZBIAS && m_zBiasDisabled) return 0;
  return SetRenderStateBase(state, value);
}

HRESULT Render3D::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (m_recording && stage < kStages && type < kStageStates) {
    const DWORD entry = stage * kStageStates + type;
    if (!m_stageStateTouched[entry] && value != m_defaultStageStates[entry]) {
      m_stageStateTouched[entry] = 1;
      m_stageList[m_stageStateCount] = stage;
      m_typeList[m_stageStateCount] = type;
      ++m_stageStateCount;
    }
  }
  return SetTextureStageStateBase(stage, type, value);
}

HRESULT Render3D::RestoreRenderState(D3DRENDERSTATETYPE state) {
  if (state >= kRenderStates) return D3DERR_INVALIDCALL;
  return SetRenderStateBase(state, m_defaultRenderStates[state]);
}

HRESULT Render3D::RestoreTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
  if (stage >= kStages || type >= kStageStates) return D3DERR_INVALIDCALL;
  return SetTextureStageStateBase(stage, type, m_defaultStageStates[stage * kStageStates + type]);
}

// Only the all and pixel types restore anything: the vertex-state block is
// captured but never applied.
HRESULT Render3D::RestoreDefaultStates(D3DSTATEBLOCKTYPE type) {
  if (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE) return 0;
  HRESULT hr = ApplyStateBlock(m_pixelStateBlock);
  SetMaterial(&DefaultMaterial());
  return hr;
}

HRESULT Render3D::SetAlphaFactor(float alpha, int stage) {
  const DWORD factor = static_cast<DWORD>(static_cast<int>(alpha * 255.0)) << 24 | 0x00FFFFFF;
  SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  return 0;
}

void Render3D::SetCurrentTexture(CachableTextureC* texture, CD3DMaterial* material) {
  SetTexture(texture, 0);
  SetMaterial(material ? material : &DefaultMaterial());
}

// The resource must hold whole tokens up to the function's end token.
DWORD Render3D::CreateVSFromResource(const char* name, DWORD* declaration) {
  auto* device8 = dynamic_cast<CDirect3DDevice8*>(this);
  if (!device8 || !name) return kNoShader;
  auto resource = platform::FindResource("VERTEX_SHADER", name);
  if (!resource || !resource->data) return kNoShader;
  std::vector<DWORD> function(resource->size / sizeof(DWORD));
  if (!function.empty()) std::memcpy(function.data(), resource->data, function.size() * sizeof(DWORD));
  // The stream must end within the resource: the device reads a function up to its end token.
  std::string error;
  if (!gfx::raster::ReadVertexShader(function.data(), function.size(), error)) return kNoShader;
  DWORD softwareProcessing = 0;
  GetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, &softwareProcessing);
  DWORD handle = kNoShader;
  IDirect3DDevice8* device = *device8;
  const DWORD usage = softwareProcessing ? DWORD{D3DUSAGE_SOFTWAREPROCESSING} : 0;
  if (FAILED(device->CreateVertexShader(declaration, function.data(), &handle, usage))) return kNoShader;
  return handle;
}

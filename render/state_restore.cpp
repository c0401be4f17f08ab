// Scopes that put back the states changed inside them when the outermost
// one closes. The nesting count is process-wide and shared by all renderers.
#include "prismor/state_restore.h"

#include <algorithm>
#include <iterator>

#include "prismor/display_link.h"

using namespace gfx;

namespace {

int32_t gNesting = 0;

// Fog colour, start, end, density and vertex mode keep the value last set.
bool IsFogState(DWORD state) {
  return state == D3DRS_FOGCOLOR || state == D3DRS_FOGSTART || state == D3DRS_FOGEND ||
         state == D3DRS_FOGDENSITY || state == D3DRS_FOGVERTEXMODE;
}

}  // namespace

StateRestoreC::StateRestoreC() : StateRestoreC(nullptr) {}

StateRestoreC::StateRestoreC(Render3D* renderer) : m_renderer(renderer) {
  if (gNesting == 0) {
    if (!m_renderer) m_renderer = GetGlobalRenderer();
    if (Render3D* r = m_renderer) {
      std::fill(std::begin(r->m_renderStateTouched), std::end(r->m_renderStateTouched), 0);
      std::fill(std::begin(r->m_stageStateTouched), std::end(r->m_stageStateTouched), 0);
      r->m_renderStateCount = 0;
      r->m_stageStateCount = 0;
      r->m_recording = true;
    }
  }
  ++gNesting;
}

StateRestoreC::~StateRestoreC() {
  if (--gNesting > 0) return;
  Render3D* r = m_renderer;
  if (!r) return;
  r->m_recording = false;
  for (int i = r->m_renderStateCount - 1; i >= 0; --i) {
    const DWORD state = r->m_renderStateList[i];
    if (!IsFogState(state))
      r->SetRenderStateBase(static_cast<D3DRENDERSTATETYPE>(state), r->m_defaultRenderStates[state]);
  }
  for (int i = r->m_stageStateCount - 1; i >= 0; --i) {
    const DWORD stage = r->m_stageList[i], type = r->m_typeList[i];
    r->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                            r->m_defaultStageStates[stage * Render3D::kStageStates + type]);
  }
}

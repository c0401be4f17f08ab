// The reference device: fixed-function state, state blocks and shaders.
// Every index that comes from the caller is checked against the arrays.
#include <cstring>

#include "gfx/core/ref_device.h"
#include "gfx/core/raster/vertex_layout.h"
#include "gfx/core/raster/vertex_shader_program.h"

namespace gfx {

namespace {

// Shader token streams end with these markers.
constexpr DWORD kDeclarationEnd = 0xFFFFFFFF;
constexpr DWORD kFunctionEnd = 0x0000FFFF;
// Upper bound, 65536 tokens, on how far a caller's stream is read. The API passes no length with a
// stream, so this limit is what ends the search when the marker is absent.
constexpr size_t kMaxTokens = 1 << 16;

// Copies tokens up to and including the end marker; false when none comes
// within the limit.
bool CopyTokens(const DWORD* tokens, DWORD end, std::vector<DWORD>& out) {
  // Anything left in the vector is dropped first. After a false return it still holds the tokens
  // read so far, so callers must use it only on success.
  out.clear();
  for (size_t i = 0; i < kMaxTokens; ++i) {
    out.push_back(tokens[i]);
    if (tokens[i] == end) return true;
  }
  return false;
}

// Copies a declaration through its end token, stepping over the values that
// follow a constant token (which may hold any bits, the end marker's too);
// false when no end comes within the limit.
bool CopyDeclaration(const DWORD* tokens, std::vector<DWORD>& out) {
  out.clear();
  for (size_t i = 0; i < kMaxTokens; ++i) {
    DWORD t = tokens[i];
    out.push_back(t);
    if (t == kDeclarationEnd) return true;
    if (t >> D3DVSD_TOKENTYPESHIFT == D3DVSD_TOKEN_CONSTMEM) {
      // Bits 25 to 28 of a constant token count registers of four values each, so a count of 2
      // means 8 raw DWORDs follow.
      size_t values = 4 * ((t >> 25) & 0xF);
      // The values must fit in what is left of the limit. At i = 65530 five tokens remain, so a
      // count of 2, needing 8, is refused before anything is read. Written as a subtraction, the
      // test cannot overflow.
      if (values > kMaxTokens - i - 1) return false;
      out.insert(out.end(), tokens + i + 1, tokens + i + 1 + values);
      // Moves to the last value; the loop's own increment then lands on the next real token.
      i += values;
    }
  }
  return false;
}

// Shared size protocol of the declaration and function getters. A null buffer asks for the size, a
// buffer that is too small gets the needed size with D3DERR_MOREDATA and no data, and otherwise
// the tokens are copied. Five tokens, for example, report 20 bytes. Sizes are in bytes, not
// tokens.
HRESULT ReturnTokens(const std::vector<DWORD>& tokens, void* data, DWORD* size) {
  if (!size) return D3DERR_INVALIDCALL;
  DWORD bytes = static_cast<DWORD>(tokens.size() * sizeof(DWORD));
  if (!data) {
    *size = bytes;
    return D3D_OK;
  }
  if (*size < bytes) {
    *size = bytes;
    return D3DERR_MOREDATA;
  }
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes. This happens for a vertex shader created without a function.
  if (bytes) std::memcpy(data, tokens.data(), bytes);
  *size = bytes;
  return D3D_OK;
}

bool IsCreatedShaderHandle(DWORD handle) { return (handle & 1) != 0; }

}  // namespace

// Shows the pattern the recordable setters share: validate first, so a refused call changes
// nothing, write through Target(), then mark the same item in the recording's mask. A value
// written without its mask bit would be skipped by CopyMasked when the block is applied.
HRESULT RefDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  Log("SetTransform(%u)", type);
  int slot = TransformSlot(type);
  if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
  Target().transforms[slot] = *matrix;
  if (recording_) recording_->mask.transforms.set(slot);
  return D3D_OK;
}

// Reads state_ and not Target(), as the other getters of recordable state do, so queries made
// during a recording report the live device state.
HRESULT RefDevice::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  int slot = TransformSlot(type);
  if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
  *matrix = state_.transforms[slot];
  return D3D_OK;
}

HRESULT RefDevice::SetViewport(const D3DVIEWPORT8* v) {
  Log("SetViewport");
  // The sums are made in 64 bits so that they cannot wrap. X = 0xFFFFFFFF with Width = 2 would
  // come to 1 in 32 bits and pass; here it stays above the target's width and is refused. An empty
  // viewport is refused as well.
  if (!v || v->Width == 0 || v->Height == 0 || uint64_t{v->X} + v->Width > renderTarget_->Width() ||
      uint64_t{v->Y} + v->Height > renderTarget_->Height())
    return D3DERR_INVALIDCALL;
  Target().viewport = *v;
  if (recording_) recording_->mask.viewport = true;
  return D3D_OK;
}

HRESULT RefDevice::GetViewport(D3DVIEWPORT8* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT RefDevice::SetMaterial(const D3DMATERIAL8* material) {
  Log("SetMaterial");
  if (!material) return D3DERR_INVALIDCALL;
  Target().material = *material;
  if (recording_) recording_->mask.material = true;
  return D3D_OK;
}

HRESULT RefDevice::GetMaterial(D3DMATERIAL8* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return D3D_OK;
}

HRESULT RefDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
  Log("SetLight(%u)", index);
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // Lights are kept in a map keyed by the caller's index, so indices may be sparse. Only the
  // definition is assigned, which leaves the enabled flag of an existing light as it was.
  Target().lights[index].light = *light;
  if (recording_) recording_->mask.lights[index] = true;
  return D3D_OK;
}

// Uses find and not operator[], so asking about a light that was never set fails instead of
// creating it.
HRESULT RefDevice::GetLight(DWORD index, D3DLIGHT8* light) {
  auto it = state_.lights.find(index);
  if (!light || it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT RefDevice::LightEnable(DWORD index, BOOL enable) {
  Log("LightEnable(%u,%d)", index, enable);
  DeviceState& s = Target();
  auto it = s.lights.find(index);
  if (it == s.lights.end()) {
    // A light never set gets the default light at that index.
    it = s.lights.emplace(index, LightSlot{DefaultLight(), false}).first;
    // The default definition was made here, so the block must carry it along with the switch; the
    // state it is later applied to may not have this light.
    if (recording_) recording_->mask.lights[index] = true;
  }
  it->second.enabled = enable != 0;
  // False means that only the on/off switch is recorded. try_emplace keeps an entry that is
  // already there: SetLight(3) followed by LightEnable(3) stays true and carries the definition,
  // while LightEnable(3) alone on a known light leaves the definition out.
  if (recording_) recording_->mask.lights.try_emplace(index, false);
  return D3D_OK;
}

HRESULT RefDevice::GetLightEnable(DWORD index, BOOL* enable) {
  auto it = state_.lights.find(index);
  if (!enable || it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled;
  return D3D_OK;
}

HRESULT RefDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  Log("SetRenderState(%u,0x%x)", state, value);
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  Target().renderStates[state] = value;
  if (recording_) recording_->mask.renderStates.set(state);
  return D3D_OK;
}

HRESULT RefDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT RefDevice::SetClipStatus(const D3DCLIPSTATUS8* status) {
  if (!status) return D3DERR_INVALIDCALL;
  // Clip status is a member of its own outside DeviceState, so it takes effect at once even while
  // recording and is not part of any state block.
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT RefDevice::GetClipStatus(D3DCLIPSTATUS8* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = clipStatus_;
  return D3D_OK;
}

HRESULT RefDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  Log("SetTexture(%u,%s)", stage, texture ? "texture" : "null");
  if (stage >= kTextureStageCount) return D3DERR_INVALIDCALL;
  Target().textures[stage] = ComPtr<IDirect3DBaseTexture8>::Share(texture);
  if (recording_) recording_->mask.textures.set(stage);
  return D3D_OK;
}

// The temporary ComPtr copy is detached rather than destroyed, so the reference it holds passes to
// the caller, who has to release it. An empty stage gives null with D3D_OK.
HRESULT RefDevice::GetTexture(DWORD stage, IDirect3DBaseTexture8** out) {
  if (stage >= kTextureStageCount || !out) return D3DERR_INVALIDCALL;
  *out = ComPtr<IDirect3DBaseTexture8>(state_.textures[stage]).Detach();
  return D3D_OK;
}

HRESULT RefDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Log("SetTextureStageState(%u,%u,0x%x)", stage, type, value);
  if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  Target().stageStates[stage][type] = value;
  // Stage and type are flattened into one bit number, stage times the type count plus type.
  // StageIndex and CopyMasked in ref_state.cpp use the same layout and must change together with
  // it.
  if (recording_) recording_->mask.stageStates.set(stage * kTextureStageStateCount + type);
  return D3D_OK;
}

HRESULT RefDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= kTextureStageCount || type >= kTextureStageStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT RefDevice::BeginStateBlock() {
  Log("BeginStateBlock");
  // Recordings do not nest; a second begin is refused and the first one goes on.
  if (recording_) return D3DERR_INVALIDCALL;
  recording_ = std::make_unique<StateBlockData>();
  // Values not touched while recording are never applied; starting from the
  // current state keeps the block's copy of them harmless.
  recording_->values = state_;
  return D3D_OK;
}

HRESULT RefDevice::EndStateBlock(DWORD* handle) {
  Log("EndStateBlock");
  // A null handle is refused before anything is touched, so the recording stays open and can still
  // be ended.
  if (!recording_ || !handle) return D3DERR_INVALIDCALL;
  *handle = nextStateBlock_++;
  // The data must be moved into the map before the reset below destroys the recording. Handles
  // come from the counter that CreateStateBlock also uses, so the two kinds of block cannot share
  // a number.
  stateBlocks_.emplace(*handle, std::move(*recording_));
  recording_.reset();
  return D3D_OK;
}

HRESULT RefDevice::ApplyStateBlock(DWORD handle) {
  Log("ApplyStateBlock(%u)", handle);
  auto it = stateBlocks_.find(handle);
  if (recording_ || it == stateBlocks_.end()) return D3DERR_INVALIDCALL;
  // Copies from the block to the live state. This writes state_ directly and bypasses Target(),
  // and the call is refused while a recording is open.
  CopyMasked(it->second.mask, it->second.values, state_);
  return D3D_OK;
}

HRESULT RefDevice::CaptureStateBlock(DWORD handle) {
  Log("CaptureStateBlock(%u)", handle);
  auto it = stateBlocks_.find(handle);
  if (recording_ || it == stateBlocks_.end()) return D3DERR_INVALIDCALL;
  // The reverse of ApplyStateBlock: the live state refreshes the block's values. What the block
  // covers was settled when it was made and is not widened here.
  CopyMasked(it->second.mask, state_, it->second.values);
  return D3D_OK;
}

HRESULT RefDevice::DeleteStateBlock(DWORD handle) {
  Log("DeleteStateBlock(%u)", handle);
  // The recording test comes first, so the erase is not run while a recording is open.
  if (recording_ || stateBlocks_.erase(handle) == 0) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT RefDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) {
  Log("CreateStateBlock(%u)", type);
  if (!handle || recording_ || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
  StateBlockData block;
  block.mask = MaskForType(type);
  // This first copy also turns the mask's "all lights" flag into a list of the lights that exist
  // now. If lights 0 and 4 exist, later captures and applies deal with those two, and a light 7
  // added afterwards is not covered.
  CopyMasked(block.mask, state_, block.values);
  *handle = nextStateBlock_++;
  stateBlocks_.emplace(*handle, std::move(block));
  return D3D_OK;
}

// Builds the shader in a local and writes the handle and the map entry only after every check has
// passed, so a refused call leaves both untouched. A null function is allowed and gives a shader
// with a declaration but no program.
HRESULT RefDevice::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                      DWORD usage) {
  Log("CreateVertexShader");
  if (!declaration || !handle) return D3DERR_INVALIDCALL;
  VertexShaderData shader;
  shader.usage = usage;
  if (!CopyDeclaration(declaration, shader.declaration) ||
      !raster::DeclarationConstants(shader.declaration, shader.constants))
    return D3DERR_INVALIDCALL;
  if (function) {
    // The program replaces fixed-function processing; a stream it cannot run
    // is refused here, not at the draw.
    std::string error;
    shader.program = raster::ReadVertexShader(function, kMaxTokens, error);
    if (!shader.program) {
      Log("CreateVertexShader refused: %s", error.c_str());
      return D3DERR_INVALIDCALL;
    }
    // Every register the declaration feeds must exist among the program's inputs. This is checked
    // only when there is a program.
    for (const raster::VertexElement& e : raster::LayoutFromDeclaration(shader.declaration, false).elements)
      if (e.reg >= raster::kShaderInputRegisters) return D3DERR_INVALIDCALL;
    // Keeps the tokens as the reader returned them, for GetVertexShaderFunction to hand back.
    // Without a function the vector stays empty and that getter reports zero bytes.
    shader.function = shader.program->tokens;
  }
  // Created handles are odd; FVF codes, the other kind of vertex shader, are even.
  *handle = (0x8000u + nextVertexShader_++) << 1 | 1;
  vertexShaders_.emplace(*handle, std::move(shader));
  return D3D_OK;
}

HRESULT RefDevice::SetVertexShader(DWORD handle) {
  Log("SetVertexShader(0x%x)", handle);
  auto it = vertexShaders_.find(handle);
  // An odd handle must be in the map. An even one is taken as an FVF code without a lookup, and
  // zero passes the same way.
  if (IsCreatedShaderHandle(handle) && it == vertexShaders_.end()) return D3DERR_INVALIDCALL;
  Target().vertexShader = handle;
  if (recording_) recording_->mask.vertexShader = true;
  // A declaration's constants are loaded into the constant registers when its shader is set.
  if (it != vertexShaders_.end())
    for (const raster::DeclaredConstant& c : it->second.constants) {
      Target().vertexConstants[c.reg] = c.value;
      // The constants need marks of their own, because applying a block copies the handle and the
      // marked registers and does not run this method again.
      if (recording_) recording_->mask.vertexConstants.set(c.reg);
    }
  return D3D_OK;
}

HRESULT RefDevice::GetVertexShader(DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = state_.vertexShader;
  return D3D_OK;
}

HRESULT RefDevice::DeleteVertexShader(DWORD handle) {
  Log("DeleteVertexShader(0x%x)", handle);
  if (vertexShaders_.erase(handle) == 0) return D3DERR_INVALIDCALL;
  // Clears the selection so that the live state does not go on naming a shader that has been
  // erased.
  if (state_.vertexShader == handle) state_.vertexShader = 0;
  return D3D_OK;
}

HRESULT RefDevice::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  // With reg known to be in range, the subtraction cannot go below zero, whereas reg + count could
  // wrap: 4 + 0xFFFFFFFE is 2 in 32 bits. A count of zero passes and copies nothing.
  if (!data || reg >= kMaxVertexShaderConstants || count > kMaxVertexShaderConstants - reg)
    return D3DERR_INVALIDCALL;
  // Each register is four floats, 16 bytes, so a count of 3 copies 48 bytes.
  std::memcpy(&Target().vertexConstants[reg], data, count * sizeof(float) * 4);
  if (recording_)
    for (DWORD i = 0; i < count; ++i) recording_->mask.vertexConstants.set(reg + i);
  return D3D_OK;
}

HRESULT RefDevice::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) {
  if (!data || reg >= kMaxVertexShaderConstants || count > kMaxVertexShaderConstants - reg)
    return D3DERR_INVALIDCALL;
  std::memcpy(data, &state_.vertexConstants[reg], count * sizeof(float) * 4);
  return D3D_OK;
}

HRESULT RefDevice::GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) {
  auto it = vertexShaders_.find(handle);
  if (it == vertexShaders_.end()) return D3DERR_INVALIDCALL;
  return ReturnTokens(it->second.declaration, data, size);
}

HRESULT RefDevice::GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) {
  auto it = vertexShaders_.find(handle);
  if (it == vertexShaders_.end()) return D3DERR_INVALIDCALL;
  return ReturnTokens(it->second.function, data, size);
}

HRESULT RefDevice::CreatePixelShader(const DWORD* function, DWORD* handle) {
  Log("CreatePixelShader");
  if (!function || !handle) return D3DERR_INVALIDCALL;
  std::vector<DWORD> tokens;
  // The stream is only copied up to its end marker and not parsed, unlike a vertex shader's, so
  // its instructions are not checked at this point.
  if (!CopyTokens(function, kFunctionEnd, tokens)) return D3DERR_INVALIDCALL;
  *handle = nextPixelShader_++;
  pixelShaders_.emplace(*handle, std::move(tokens));
  return D3D_OK;
}

HRESULT RefDevice::SetPixelShader(DWORD handle) {
  Log("SetPixelShader(%u)", handle);
  // Zero selects no pixel shader and needs no lookup; any other handle must still exist.
  if (handle != 0 && !pixelShaders_.count(handle)) return D3DERR_INVALIDCALL;
  Target().pixelShader = handle;
  if (recording_) recording_->mask.pixelShader = true;
  return D3D_OK;
}

HRESULT RefDevice::GetPixelShader(DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = state_.pixelShader;
  return D3D_OK;
}

HRESULT RefDevice::DeletePixelShader(DWORD handle) {
  Log("DeletePixelShader(%u)", handle);
  if (pixelShaders_.erase(handle) == 0) return D3DERR_INVALIDCALL;
  if (state_.pixelShader == handle) state_.pixelShader = 0;
  return D3D_OK;
}

HRESULT RefDevice::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  // Same overflow-proof range test as for the vertex constants, against the pixel register count.
  if (!data || reg >= kMaxPixelShaderConstants || count > kMaxPixelShaderConstants - reg)
    return D3DERR_INVALIDCALL;
  std::memcpy(&Target().pixelConstants[reg], data, count * sizeof(float) * 4);
  if (recording_)
    for (DWORD i = 0; i < count; ++i) recording_->mask.pixelConstants.set(reg + i);
  return D3D_OK;
}

HRESULT RefDevice::GetPixelShaderConstant(DWORD reg, void* data, DWORD count) {
  if (!data || reg >= kMaxPixelShaderConstants || count > kMaxPixelShaderConstants - reg)
    return D3DERR_INVALIDCALL;
  std::memcpy(data, &state_.pixelConstants[reg], count * sizeof(float) * 4);
  return D3D_OK;
}

HRESULT RefDevice::GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) {
  auto it = pixelShaders_.find(handle);
  if (it == pixelShaders_.end()) return D3DERR_INVALIDCALL;
  // The map's value is the token vector itself, since a pixel shader has no declaration to keep
  // beside it.
  return ReturnTokens(it->second, data, size);
}

}  // namespace gfx

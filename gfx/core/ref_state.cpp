/*
 * Defines the device's starting state and the masked copying behind state blocks.
 * DefaultDeviceState fills a fresh DeviceState, MaskForType chooses which items a predefined block
 * covers, and CopyMasked moves just those items between two states. RefDevice uses that one copy
 * routine in both directions, to capture and to apply. TransformSlot and the flat stage-state
 * numbering turn Direct3D's enum values into array and bit positions, so states and masks must
 * agree on them.
 */
#include "gfx/core/ref_state.h"

#include <bit>
#include <cmath>
#include <initializer_list>

namespace gfx {

// Packs the widely spaced transform types into a dense array: view 0, projection 1, textures 2 to
// 9, world matrices from 10 on. D3DTS_TEXTURE3 becomes 5 and D3DTS_WORLD + 5 becomes 15. Any other
// type gives -1, which callers must test before indexing.
int TransformSlot(D3DTRANSFORMSTATETYPE type) {
  DWORD t = type;
  if (t == D3DTS_VIEW) return 0;
  if (t == D3DTS_PROJECTION) return 1;
  if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return 2 + static_cast<int>(t - D3DTS_TEXTURE0);
  if (t >= D3DTS_WORLD && t < D3DTS_WORLD + kMaxWorldMatrices) return 10 + static_cast<int>(t - D3DTS_WORLD);
  return -1;
}

namespace {

DWORD FloatBits(float f) { return std::bit_cast<DWORD>(f); }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

}  // namespace

// A white directional light shining along +z, which RefDevice::LightEnable uses for an index that
// was never set. Members not assigned here stay zero.
D3DLIGHT8 DefaultLight() {
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  l.Direction = {0.0f, 0.0f, 1.0f};
  return l;
}

DeviceState DefaultDeviceState(UINT width, UINT height, bool autoDepth) {
  DeviceState s;
  auto& rs = s.renderStates;
  // Depth testing starts on only when the device was created with an automatic depth buffer.
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_PATCHSEGMENTS] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;

  for (DWORD stage = 0; stage < kTextureStageCount; ++stage) {
    auto& ts = s.stageStates[stage];
    // Only stage 0 starts active. The disabled colour operation in stage 1 ends the texture
    // cascade there.
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts out reading the texture coordinate set with its own number.
    ts[D3DTSS_TEXCOORDINDEX] = stage;
    ts[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    ts[D3DTSS_MAXANISOTROPY] = 1;
    ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }

  // Every slot starts as identity, world matrices included, since a zeroed matrix would collapse
  // all geometry to a point.
  for (auto& m : s.transforms) m = Identity();
  // The viewport covers the whole target with the full depth range of 0 to 1.
  s.viewport = {0, 0, width, height, 0.0f, 1.0f};
  return s;
}

namespace {

// Render states and stage states that belong to the pixel part of the pipeline.
constexpr std::initializer_list<DWORD> kPixelRenderStates = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_LINEPATTERN, D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZFUNC,
    D3DRS_ALPHAREF, D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGSTART,
    D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_EDGEANTIALIAS, D3DRS_ZBIAS, D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF,
    D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1,
    D3DRS_WRAP2, D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7,
    D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP};

// This list overlaps the pixel list on purpose of coverage: shade mode and the fog start, end and
// density are in both, so either kind of block saves and restores them.
constexpr std::initializer_list<DWORD> kVertexRenderStates = {
    D3DRS_SHADEMODE, D3DRS_SPECULARENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE,
    D3DRS_AMBIENT, D3DRS_COLORVERTEX, D3DRS_FOGVERTEXMODE, D3DRS_CLIPPING, D3DRS_LIGHTING,
    D3DRS_NORMALIZENORMALS, D3DRS_LOCALVIEWER, D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE, D3DRS_SOFTWAREVERTEXPROCESSING, D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE, D3DRS_PATCHSEGMENTS, D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_TWEENFACTOR};

constexpr std::initializer_list<DWORD> kVertexStageStates = {D3DTSS_TEXCOORDINDEX,
                                                             D3DTSS_TEXTURETRANSFORMFLAGS};

// With N types per stage, stage 2 type 5 is bit 2N + 5. CopyMasked undoes this by division and
// remainder.
size_t StageIndex(DWORD stage, DWORD type) { return stage * kTextureStageStateCount + type; }

}  // namespace

// Only D3DSBT_ALL covers transforms, viewport, material, textures, streams and indices; the pixel
// and vertex kinds leave them alone. A type that is none of the three gives back the mask as
// constructed, so CreateStateBlock checks the range beforehand.
StateMask MaskForType(D3DSTATEBLOCKTYPE type) {
  StateMask m;
  if (type == D3DSBT_ALL) {
    m.renderStates.set();
    m.stageStates.set();
    m.transforms.set();
    // Which lights exist is not known here, so a flag stands for all of them until the first
    // CopyMasked lists them.
    m.viewport = m.material = m.allLights = true;
    m.textures.set();
    m.streams.set();
    m.indices = m.vertexShader = m.pixelShader = true;
    m.vertexConstants.set();
    m.pixelConstants.set();
    return m;
  }
  if (type == D3DSBT_PIXELSTATE) {
    for (DWORD rs : kPixelRenderStates) m.renderStates.set(rs);
    for (DWORD stage = 0; stage < kTextureStageCount; ++stage)
      for (DWORD t = 1; t < kTextureStageStateCount; ++t) {
        // These two types steer texture coordinates and belong to the vertex block, so the pixel
        // block takes every other type from 1 up. The pair must match kVertexStageStates.
        bool vertexSide = t == D3DTSS_TEXCOORDINDEX || t == D3DTSS_TEXTURETRANSFORMFLAGS;
        if (!vertexSide) m.stageStates.set(StageIndex(stage, t));
      }
    m.pixelShader = true;
    m.pixelConstants.set();
  } else if (type == D3DSBT_VERTEXSTATE) {
    for (DWORD rs : kVertexRenderStates) m.renderStates.set(rs);
    for (DWORD stage = 0; stage < kTextureStageCount; ++stage)
      for (DWORD t : kVertexStageStates) m.stageStates.set(StageIndex(stage, t));
    m.allLights = true;
    m.vertexShader = true;
    m.vertexConstants.set();
  }
  return m;
}

// Copies the marked items and leaves the rest of the target untouched. The mask is not const
// because the light flag may be resolved on the way.
void CopyMasked(StateMask& mask, const DeviceState& from, DeviceState& to) {
  for (size_t i = 0; i < kRenderStateCount; ++i)
    if (mask.renderStates[i]) to.renderStates[i] = from.renderStates[i];
  for (size_t i = 0; i < mask.stageStates.size(); ++i)
    if (mask.stageStates[i])
      to.stageStates[i / kTextureStageStateCount][i % kTextureStageStateCount] =
          from.stageStates[i / kTextureStageStateCount][i % kTextureStageStateCount];
  for (size_t i = 0; i < kTransformSlots; ++i)
    if (mask.transforms[i]) to.transforms[i] = from.transforms[i];
  if (mask.viewport) to.viewport = from.viewport;
  if (mask.material) to.material = from.material;
  if (mask.allLights) {
    // Fixes the set of lights to those in the source at this first copy, each with its full
    // definition. Clearing the flag keeps later copies to the same set.
    for (const auto& [index, slot] : from.lights) mask.lights[index] = true;
    mask.allLights = false;
  }
  for (const auto& [index, withDefinition] : mask.lights) {
    auto it = from.lights.find(index);
    // A listed light that the source does not have is skipped, so the target's own light at that
    // index survives.
    if (it == from.lights.end()) continue;
    LightSlot& target = to.lights[index];
    // An entry recorded by LightEnable alone carries only the switch, so the definition in the
    // target is kept.
    if (withDefinition) target.light = it->second.light;
    target.enabled = it->second.enabled;
  }
  for (size_t i = 0; i < kTextureStageCount; ++i)
    if (mask.textures[i]) to.textures[i] = from.textures[i];
  for (size_t i = 0; i < kMaxStreams; ++i)
    if (mask.streams[i]) to.streams[i] = from.streams[i];
  // The base vertex index has no mask bit of its own and travels with the index buffer.
  if (mask.indices) {
    to.indices = from.indices;
    to.baseVertexIndex = from.baseVertexIndex;
  }
  if (mask.vertexShader) to.vertexShader = from.vertexShader;
  if (mask.pixelShader) to.pixelShader = from.pixelShader;
  for (size_t i = 0; i < kMaxVertexShaderConstants; ++i)
    if (mask.vertexConstants[i]) to.vertexConstants[i] = from.vertexConstants[i];
  for (size_t i = 0; i < kMaxPixelShaderConstants; ++i)
    if (mask.pixelConstants[i]) to.pixelConstants[i] = from.pixelConstants[i];
}

}  // namespace gfx

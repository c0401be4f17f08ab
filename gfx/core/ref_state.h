// The reference device's whole pipeline state as plain data, the default
// values of a new or reset device, and the masks that say which parts a
// state block holds.
#pragma once
#include <array>
#include <bitset>
#include <map>

#include "gfx/d3d8/d3d8_caps.h"
#include "gfx/d3d8/d3d8_resources.h"

namespace gfx {

// Transform types map to slots: view 0, projection 1, texture 0..7 at 2..9,
// world matrices 0..255 at 10..265.
inline constexpr int kTransformSlots = 10 + static_cast<int>(kMaxWorldMatrices);
// -1 for a type the device does not have.
int TransformSlot(D3DTRANSFORMSTATETYPE type);

struct LightSlot {
  D3DLIGHT8 light{};
  bool enabled = false;
};

struct StreamSlot {
  ComPtr<IDirect3DVertexBuffer8> buffer;
  UINT stride = 0;
};

struct DeviceState {
  std::array<DWORD, kRenderStateCount> renderStates{};
  std::array<std::array<DWORD, kTextureStageStateCount>, kTextureStageCount> stageStates{};
  std::array<D3DMATRIX, kTransformSlots> transforms{};
  D3DVIEWPORT8 viewport{};
  D3DMATERIAL8 material{};
  std::map<DWORD, LightSlot> lights;
  std::array<ComPtr<IDirect3DBaseTexture8>, kTextureStageCount> textures;
  std::array<StreamSlot, kMaxStreams> streams;
  ComPtr<IDirect3DIndexBuffer8> indices;
  UINT baseVertexIndex = 0;
  DWORD vertexShader = 0;
  DWORD pixelShader = 0;
  std::array<std::array<float, 4>, kMaxVertexShaderConstants> vertexConstants{};
  std::array<std::array<float, 4>, kMaxPixelShaderConstants> pixelConstants{};
};

// The state of a device just created or reset with the given back-buffer
// size; autoDepth says whether it has a depth buffer (z enabled).
DeviceState DefaultDeviceState(UINT width, UINT height, bool autoDepth);

// The light that LightEnable makes when the index was never set.
D3DLIGHT8 DefaultLight();

// Which parts of DeviceState a state block holds.
struct StateMask {
  std::bitset<kRenderStateCount> renderStates;
  std::bitset<kTextureStageCount * kTextureStageStateCount> stageStates;
  std::bitset<kTransformSlots> transforms;
  bool viewport = false;
  bool material = false;
  bool allLights = false;  // every light the device has when captured
  std::map<DWORD, bool> lights;  // index -> holds the definition too (else only the enable flag)
  std::bitset<kTextureStageCount> textures;
  std::bitset<kMaxStreams> streams;
  bool indices = false;
  bool vertexShader = false;
  bool pixelShader = false;
  std::bitset<kMaxVertexShaderConstants> vertexConstants;
  std::bitset<kMaxPixelShaderConstants> pixelConstants;
};

// The parts that a state block of the given type captures.
StateMask MaskForType(D3DSTATEBLOCKTYPE type);

// Copies the masked parts from one state to another. Capturing a mask with
// allLights takes every light of from, and records them in the mask.
void CopyMasked(StateMask& mask, const DeviceState& from, DeviceState& to);

}  // namespace gfx

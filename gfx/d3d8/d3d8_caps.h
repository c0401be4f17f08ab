// The device capabilities record, the capability bits that callers test,
// and the limits of the reference device.
#pragma once
#include <cstddef>

#include "gfx/types/d3d8_types.h"

namespace gfx {

// Each field is four bytes wide, so the record has no padding and its offsets follow directly from
// the order of the fields. Inserting, removing or moving one shifts every field after it.
struct D3DCAPS8 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;
  DWORD Caps3;
  DWORD PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;
  DWORD FVFCaps;
  DWORD TextureOpCaps;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  float MaxPixelShaderValue;
};
// 53 fields of 4 bytes make 212.
static_assert(sizeof(D3DCAPS8) == 212);
// 22 fields come before this one, and 22 * 4 = 88.
static_assert(offsetof(D3DCAPS8, MaxTextureWidth) == 88);
// 36 fields come before this one, and 36 * 4 = 144; together with the check above, it catches a
// field lost in one half and added in the other.
static_assert(offsetof(D3DCAPS8, TextureOpCaps) == 144);

// Capability bits.
enum : DWORD {
  // Each value is a single bit, to be tested with & against the field its prefix names: Caps2,
  // DevCaps or TextureOpCaps.
  D3DCAPS2_CANRENDERWINDOWED = 0x80000,
  D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
  D3DDEVCAPS_PUREDEVICE = 0x100000,
  D3DTEXOPCAPS_BUMPENVMAP = 0x200000,
  D3DTEXOPCAPS_BUMPENVMAPLUMINANCE = 0x400000,
};

// Version 1.1 gives 0xFFFE0101. The minor number is not masked, so it must stay below 256 or it
// runs into the major one.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | (major << 8) | minor; }
// Version 1.4 gives 0xFFFF0104. The high word differs from that of vertex shaders, so compare
// versions only within one kind; there a plain >= works, as the major number lies above the minor.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }

// Limits of the reference device's state arrays.
inline constexpr DWORD kMaxStreams = 16;
// Counted in registers of four floats each, so 96 registers are 384 floats.
inline constexpr DWORD kMaxVertexShaderConstants = 96;
inline constexpr DWORD kMaxPixelShaderConstants = 8;
inline constexpr DWORD kMaxActiveLights = 8;
// Indices run from 0 to 255, the range that a one-byte blend index can address.
inline constexpr DWORD kMaxWorldMatrices = 256;

// The capabilities the reference device reports unless a test injects others.
D3DCAPS8 ReferenceDeviceCaps(D3DDEVTYPE type);

}  // namespace gfx

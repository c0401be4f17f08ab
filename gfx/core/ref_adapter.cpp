/*
 * Builds descriptions of display adapters and keeps the process-wide list of them that other code
 * reads. GetRefAdapters fills that list on first use from the DRM ids and any stored screen modes,
 * then returns copies of it until it is replaced or reset. The list, its origin flag and the
 * stored modes share one mutex: the public functions that touch them take it, and the private
 * builder relies on its caller holding it.
 */
#include "gfx/core/ref_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace gfx {

D3DCAPS8 ReferenceDeviceCaps(D3DDEVTYPE type) {
  D3DCAPS8 c{};
  c.DeviceType = type;
  c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
  c.PresentationIntervals = 0x80000001u;
  // With this bit cleared, a reader of DevCaps sees no hardware transform and lighting, for the
  // HAL and the reference type alike.
  c.DevCaps = 0x000FFFF0u & ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  c.PrimitiveMiscCaps = 0xFFF;
  c.RasterCaps = 0xFFFFFF;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
  c.ShadeCaps = 0xFFFFF;
  // Any size: neither powers of two nor square textures are required.
  c.TextureCaps = 0xFFFF & ~(0x2u | 0x20u);
  c.TextureFilterCaps = c.CubeTextureFilterCaps = c.VolumeTextureFilterCaps = 0x7070707;
  c.TextureAddressCaps = c.VolumeTextureAddressCaps = 0x3F;
  c.LineCaps = 0x1F;
  c.MaxTextureWidth = c.MaxTextureHeight = 4096;
  c.MaxVolumeExtent = 256;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = 4096;
  c.MaxAnisotropy = 16;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -32768.0f;
  c.GuardBandRight = c.GuardBandBottom = 32768.0f;
  c.StencilCaps = 0xFF;
  c.FVFCaps = 0x80008;
  c.TextureOpCaps = 0x3FFFFFF;
  c.MaxTextureBlendStages = kTextureStageCount;
  c.MaxSimultaneousTextures = kTextureStageCount;
  c.VertexProcessingCaps = 0x3F;
  c.MaxActiveLights = kMaxActiveLights;
  c.MaxUserClipPlanes = 6;
  c.MaxVertexBlendMatrices = 4;
  c.MaxVertexBlendMatrixIndex = 255;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFF;
  c.MaxStreams = kMaxStreams;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(1, 1);
  c.MaxVertexShaderConst = kMaxVertexShaderConstants;
  c.PixelShaderVersion = D3DPS_VERSION(1, 4);
  c.MaxPixelShaderValue = 8.0f;
  return c;
}

RefAdapter MakeRefAdapter(DWORD vendorId, DWORD deviceId, const char* description) {
  RefAdapter a;
  // snprintf cuts text that is too long to the size of the field and still terminates it.
  std::snprintf(a.identifier.Driver, sizeof a.identifier.Driver, "%s", "reference");
  std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "%s", description);
  a.identifier.VendorId = vendorId;
  a.identifier.DeviceId = deviceId;
  a.desktopMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
  // Two formats times four sizes give eight modes, with the 16-bit ones first. A search that takes
  // the first match depends on this order.
  for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
    for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 1024u}})
      a.modes.push_back({w, h, 60, f});
  a.halCaps = ReferenceDeviceCaps(D3DDEVTYPE_HAL);
  a.refCaps = ReferenceDeviceCaps(D3DDEVTYPE_REF);
  a.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5};
  a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                      D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R8G8B8, D3DFMT_A8,
                      D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_V8U8,   D3DFMT_DXT1,
                      D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,   D3DFMT_DXT5};
  a.depthFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D16_LOCKABLE};
  a.multiSampleTypes = {2, 4};
  return a;
}

namespace {

// Reads the first word of a file as base 16, with or without a 0x prefix: "0x1234" gives 4660. A
// missing or empty file, a word that is not hex and a number too large for stoul all give nullopt.
std::optional<DWORD> ReadHexFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  try {
    return static_cast<DWORD>(std::stoul(text, nullptr, 16));
  } catch (...) {
    return std::nullopt;
  }
}

std::mutex gAdaptersLock;
std::optional<std::vector<RefAdapter>> gAdapters;
// Whether gAdapters is the machine's adapter rather than a list a test gave.
bool gFromMachine = false;
// Kept apart from gAdapters so that the screen's modes outlive a reset and go into each rebuilt
// adapter.
std::optional<std::pair<std::vector<D3DDISPLAYMODE>, D3DDISPLAYMODE>> gMachineModes;

std::vector<RefAdapter> MachineAdapters() {
  DWORD vendor = 0, device = 0;
  // The ids are written only on success, so without a readable card both stay 0.
  ReadDrmAdapterIds("/sys/class/drm", &vendor, &device);
  RefAdapter adapter = MakeRefAdapter(vendor, device, "Reference display adapter");
  if (gMachineModes) {
    adapter.modes = gMachineModes->first;
    adapter.desktopMode = gMachineModes->second;
  }
  return {adapter};
}

}  // namespace

bool ReadDrmAdapterIds(const char* root, DWORD* vendorId, DWORD* deviceId) {
  std::error_code ec;
  std::vector<std::filesystem::path> cards;
  // With the error code overload, a root that cannot be opened gives an empty loop and a false
  // result, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    std::string name = entry.path().filename().string();
    // card0, card1 ... but not their connectors (card0-HDMI-A-1).
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting makes the choice repeatable. Paths compare as text,
  // which puts card10 before card2.
  std::sort(cards.begin(), cards.end());
  for (const auto& card : cards) {
    auto vendor = ReadHexFile(card / "device" / "vendor");
    auto device = ReadHexFile(card / "device" / "device");
    // Both ids must come from the same card. A card with just one is passed over and the outputs
    // stay untouched.
    if (vendor && device) {
      *vendorId = *vendor;
      *deviceId = *device;
      return true;
    }
  }
  return false;
}

void SetRefAdapters(std::vector<RefAdapter> adapters) {
  std::lock_guard lock(gAdaptersLock);
  // An empty list counts as set, so GetRefAdapters returns it as it is and does not rebuild the
  // machine's adapter.
  gAdapters = std::move(adapters);
  gFromMachine = false;
}

// Only drops the list; the next GetRefAdapters rebuilds it and sets gFromMachine again.
void ResetRefAdapters() {
  std::lock_guard lock(gAdaptersLock);
  gAdapters.reset();
}

std::vector<RefAdapter> GetRefAdapters() {
  std::lock_guard lock(gAdaptersLock);
  if (!gAdapters) {
    gAdapters = MachineAdapters();
    gFromMachine = true;
  }
  return *gAdapters;
}

void SetMachineDisplayModes(std::vector<D3DDISPLAYMODE> modes, D3DDISPLAYMODE desktop) {
  std::lock_guard lock(gAdaptersLock);
  gMachineModes.emplace(std::move(modes), desktop);
  // Dropping the cached adapter makes the next GetRefAdapters build one with the new modes.
  if (gFromMachine) gAdapters.reset();
}

}  // namespace gfx

// The adapters that the reference Direct3D object reports. By default there
// is one, named after the machine's display adapter (its PCI vendor and
// device id from /sys/class/drm); tests replace the list to give other
// identities, capabilities, modes, formats and memory sizes.
#pragma once
#include <vector>

#include "gfx/d3d8/d3d8_caps.h"
#include "gfx/d3d8/d3d8_records.h"

namespace gfx {

struct RefAdapter {
  D3DADAPTER_IDENTIFIER8 identifier{};
  D3DDISPLAYMODE desktopMode{};
  std::vector<D3DDISPLAYMODE> modes;
  bool halAvailable = true;
  D3DCAPS8 halCaps{};
  D3DCAPS8 refCaps{};
  // Formats usable as display and back-buffer formats.
  std::vector<D3DFORMAT> displayFormats;
  // Formats usable for textures and image surfaces.
  std::vector<D3DFORMAT> textureFormats;
  std::vector<D3DFORMAT> depthFormats;
  // Multisample types beside none.
  std::vector<DWORD> multiSampleTypes;
  UINT videoMemory = 64u << 20;
  // The rows of uncompressed texture levels are padded to a multiple of this
  // many bytes, as drivers pad them (0: rows are tightly packed).
  UINT texturePitchAlignment = 0;
};

// The default adapter for the given PCI ids.
RefAdapter MakeRefAdapter(DWORD vendorId, DWORD deviceId, const char* description);

// The adapter list that Direct3DCreate8 will report from now on.
void SetRefAdapters(std::vector<RefAdapter> adapters);
// Back to the machine's adapter.
void ResetRefAdapters();
std::vector<RefAdapter> GetRefAdapters();
// The display modes and desktop mode of the machine's screen, for the
// machine's adapter (a list given by SetRefAdapters stays as it is).
void SetMachineDisplayModes(std::vector<D3DDISPLAYMODE> modes, D3DDISPLAYMODE desktop);

// The PCI vendor and device id of the first display adapter under root
// (normally /sys/class/drm); false when none can be read.
bool ReadDrmAdapterIds(const char* root, DWORD* vendorId, DWORD* deviceId);

}  // namespace gfx

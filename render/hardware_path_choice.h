// Whether this machine may render on the hardware path, and whether its
// adapter is one of the newer ones that may use the copy swap effect.
#pragma once
#include <cstdint>

#include "gfx/d3d8/d3d8.h"

// One PCI id range of an adapter family: a vendor and an inclusive range of
// device ids.
struct AdapterIdRange {
  uint32_t vendor;
  uint32_t lowestDevice;
  uint32_t highestDevice;
};

// True when the adapter's vendor and device id fall in a range of one of the
// allowed families (compared unsigned, both ends inclusive).
bool IsAdapterInAllowedFamily(uint32_t vendorId, uint32_t deviceId);

// The registry override (a readable "ForceHW" value under the product key's
// Interface key, whatever its data) or the allowed family table.
bool ReadForceHardwareSetting(const gfx::D3DADAPTER_IDENTIFIER8* identifier);

// Vendor 0x10DE with a device id of 0x250 or above.
bool IsPreferredAdapter(const gfx::D3DADAPTER_IDENTIFIER8* identifier);

// The display's decision, from what adapter 0's HAL device reports: a pixel
// shader and a pure device allow it outright; otherwise the adapter identity
// decides through ReadForceHardwareSetting. A null object allows nothing.
bool IsHardwarePathAllowed(gfx::IDirect3D8* direct3d, const gfx::D3DCAPS8& halCaps);


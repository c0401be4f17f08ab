// What the renderer, the resource handles and the device resources need from
// the display and the texture cache, which are built on top of them: the
// current renderer, a new empty texture of the current path, and the
// notice that a cache slot is gone. The display and the cache fill these in
// when they come up; until then the renderer is null, no texture is made
// and slot notices go nowhere.
#pragma once
#include "prismor/prismor_api.h"
#include "prismor/prismor_types.h"

class CDirect3DTexture;
class CDisplay;
class Render3D;
namespace gfx {
class IDirect3DDevice8;
}

struct DisplayLink {
  Render3D* (*currentRenderer)() = nullptr;
  CDirect3DTexture* (*createTexture)() = nullptr;
  // Takes the place of the texture cache's RemoveMe (tests watch the notices).
  void (*removeCacheSlot)(int slot) = nullptr;
  // The display's Direct3D 8 device (null without one).
  gfx::IDirect3DDevice8* (*currentDevice)() = nullptr;
  // What device set-up and drawing ask of a display (null: the current one):
  // whether it runs the hardware path (true without the link), its
  // full-screen rectangle (the render size without the link), and the PCI
  // ids of the first adapter of its device list (false when it has none).
  bool (*isHardware)(const CDisplay* display) = nullptr;
  bool (*fullScreenRect)(const CDisplay* display, RECT* rect) = nullptr;
  bool (*adapterIds)(const CDisplay* display, DWORD* vendorId, DWORD* deviceId) = nullptr;
  // The display's texture-format test: whether the current device takes
  // textures of the format with that usage (every format without the link).
  bool (*isTextureSupported)(D3DFORMAT format, DWORD usage) = nullptr;
};

// Installs the links and returns the ones they replace.
PRISMOR_API DisplayLink SetDisplayLink(const DisplayLink& link);
PRISMOR_API const DisplayLink& GetDisplayLink();

// The display's current renderer, or null.
PRISMOR_API Render3D* GetGlobalRenderer();
// The display's texture-format test (true without the link).
PRISMOR_API bool IsTextureSupported(D3DFORMAT format, DWORD usage);

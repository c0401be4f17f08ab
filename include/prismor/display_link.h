// What the renderer, the resource handles and the device resources need from
// the display and the texture cache, which are built on top of them: the
// current renderer, a new empty texture of the current path, and the
// notice that a cache slot is gone. The display and the cache fill these in
// when they come up; until then the renderer is null, no texture is made
// and slot notices go nowhere.
#pragma once
#include "prismor/prismor_api.h"

class CDirect3DTexture;
class Render3D;
namespace gfx {
class IDirect3DDevice8;
}

struct DisplayLink {
  Render3D* (*currentRenderer)() = nullptr;
  CDirect3DTexture* (*createTexture)() = nullptr;
  void (*removeCacheSlot)(int slot) = nullptr;
  // The display's Direct3D 8 device (null without one), and whether the
  // display is on the hardware path (unset: hardware).
  gfx::IDirect3DDevice8* (*currentDevice)() = nullptr;
  bool (*hardwarePath)() = nullptr;
};

// Installs the links and returns the ones they replace.
PRISMOR_API DisplayLink SetDisplayLink(const DisplayLink& link);
PRISMOR_API const DisplayLink& GetDisplayLink();

// The display's current renderer, or null.
PRISMOR_API Render3D* GetGlobalRenderer();

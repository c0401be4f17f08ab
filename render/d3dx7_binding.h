// The D3DX7 entry points of the software path, bound by their exported
// names when first needed: D3DX7 is loaded by name (the host has it loaded
// already, or it is found beside the program). Deliverables link no other
// deliverable, so these calls go through the loaded library.
#pragma once
#include "d3dx7/d3dx7_exports.h"

struct D3DX7Binding {
  decltype(&D3DXCreateTexture7) createTexture = nullptr;
  decltype(&D3DXDrawSpriteSimple7) drawSpriteSimple = nullptr;
  decltype(&D3DXPrepareDeviceForSprite7) prepareDeviceForSprite = nullptr;
  decltype(&D3DXLoadTextureFromSurface7) loadTextureFromSurface = nullptr;
  decltype(&D3DXLoadTextureFromFile7) loadTextureFromFile = nullptr;
  decltype(&D3DXLoadTextureFromMemory7) loadTextureFromMemory = nullptr;
  decltype(&D3DXCreateTextureFromFile7) createTextureFromFile = nullptr;

  bool Complete() const;
};

// The binding, made once; incomplete (every call then fails with E_FAIL in
// its callers) when D3DX7 cannot be loaded.
const D3DX7Binding& D3DX7();

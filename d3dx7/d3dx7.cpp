// D3DX7: seven thin wrappers over the DirectX 7 texture and sprite helpers.
// The helpers are started on the first call of any wrapper but the sprite
// preparation, once per process whatever the start answers, and stopped
// when the library unloads.
#include "d3dx7/d3dx7_exports.h"

using namespace gfx;

namespace {

// Set when the library loads; the first calls come on the host's rendering thread.
bool gNotStarted = true;

// Does the start for the wrappers that need it. The flag is a plain bool without a lock, so the
// first calls must not come from two threads at once.
void StartOnFirstUse() {
  if (!gNotStarted) return;
  D3DXInitialize();
  // Cleared without reading the start's result: three wrapper calls in a row give one start, not
  // three.
  gNotStarted = false;
}

// The loader runs this at unload or at normal process exit. It does not look at gNotStarted, so
// the stop is issued even when no wrapper ever started the helpers.
__attribute__((destructor)) void StopAtUnload() { D3DXUninitialize(); }

}  // namespace

HRESULT D3DXCreateTexture7(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                           D3DX_SURFACEFORMAT* format, IDirectDrawPalette* palette, IDirectDrawSurface7** texture,
                           DWORD* mipLevels) {
  // The start has to come before the forwarding call, so that the helper does not run ahead of
  // D3DXInitialize. The other starting wrappers keep the same order.
  StartOnFirstUse();
  return D3DXCreateTexture(device, flags, width, height, format, palette, texture, mipLevels);
}

HRESULT D3DXDrawSpriteSimple7(IDirectDrawSurface7* texture, IDirect3DDevice7* device, const D3DXVECTOR3* destination,
                              float alpha, float scale, float angle, const D3DXVECTOR2* offset, const RECT* srcRect) {
  StartOnFirstUse();
  return D3DXDrawSpriteSimple(texture, device, destination, alpha, scale, angle, offset, srcRect);
}

// Leaves gNotStarted as it is, so a create, draw or load call that follows still performs the
// start. The test that counts starts depends on this.
HRESULT D3DXPrepareDeviceForSprite7(IDirect3DDevice7* device, BOOL zEnable) {
  return D3DXPrepareDeviceForSprite(device, zEnable);
}

HRESULT D3DXLoadTextureFromSurface7(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel,
                                    IDirectDrawSurface7* source, RECT* srcRect, RECT* dstRect,
                                    D3DX_FILTERTYPE filter) {
  StartOnFirstUse();
  return D3DXLoadTextureFromSurface(device, texture, mipLevel, source, srcRect, dstRect, filter);
}

HRESULT D3DXLoadTextureFromFile7(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel, char* path,
                                 RECT* srcRect, RECT* dstRect, D3DX_FILTERTYPE filter) {
  StartOnFirstUse();
  return D3DXLoadTextureFromFile(device, texture, mipLevel, path, srcRect, dstRect, filter);
}

HRESULT D3DXLoadTextureFromMemory7(IDirect3DDevice7* device, IDirectDrawSurface7* texture, DWORD mipLevel,
                                   void* memory, IDirectDrawPalette* palette, D3DX_SURFACEFORMAT format, DWORD pitch,
                                   RECT* dstRect, D3DX_FILTERTYPE filter) {
  StartOnFirstUse();
  return D3DXLoadTextureFromMemory(device, texture, mipLevel, memory, palette, format, pitch, dstRect, filter);
}

// The size, format and level pointers carry requests in and the chosen values out: a 3 x 2 file
// asked for with D3DX7_DEFAULT comes back as 3 and 2.
HRESULT D3DXCreateTextureFromFile7(IDirect3DDevice7* device, DWORD* flags, DWORD* width, DWORD* height,
                                   D3DX_SURFACEFORMAT* format, IDirectDrawPalette* palette,
                                   IDirectDrawSurface7** texture, DWORD* mipLevels, char* path,
                                   D3DX_FILTERTYPE filter) {
  StartOnFirstUse();
  return D3DXCreateTextureFromFile(device, flags, width, height, format, palette, texture, mipLevels, path, filter);
}

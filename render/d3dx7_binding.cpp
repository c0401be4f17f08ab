/*
 * Binds the D3DX7 entry points at run time. The first call to D3DX7() opens the library and looks
 * up each function by name, and later calls return the same const object. If the library does not
 * open, the pointers stay null, so Complete() is the test to make before calling through them.
 */
#include "render/d3dx7_binding.h"

#include "platform/dynlib.h"

bool D3DX7Binding::Complete() const {
  return createTexture && drawSpriteSimple && prepareDeviceForSprite && loadTextureFromSurface && loadTextureFromFile &&
         loadTextureFromMemory && createTextureFromFile;
}

const D3DX7Binding& D3DX7() {
  static const D3DX7Binding binding = [] {
    D3DX7Binding b;
    // Static, so the library object outlives this initialiser and the function pointers taken from
    // it stay valid.
    static platform::DynamicLibrary library;
    if (!library.Open("D3DX7")) return b;
    b.createTexture = library.Function<decltype(b.createTexture)>("D3DXCreateTexture7");
    b.drawSpriteSimple = library.Function<decltype(b.drawSpriteSimple)>("D3DXDrawSpriteSimple7");
    b.prepareDeviceForSprite = library.Function<decltype(b.prepareDeviceForSprite)>("D3DXPrepareDeviceForSprite7");
    b.loadTextureFromSurface = library.Function<decltype(b.loadTextureFromSurface)>("D3DXLoadTextureFromSurface7");
    b.loadTextureFromFile = library.Function<decltype(b.loadTextureFromFile)>("D3DXLoadTextureFromFile7");
    b.loadTextureFromMemory = library.Function<decltype(b.loadTextureFromMemory)>("D3DXLoadTextureFromMemory7");
    b.createTextureFromFile = library.Function<decltype(b.createTextureFromFile)>("D3DXCreateTextureFromFile7");
    return b;
  }();
  return binding;
}

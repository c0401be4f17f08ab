// A device cursor made from a window icon.
#include <cstdint>

#include "prismor/dx_util.h"

using namespace gfx;
using platform::HRESULT;

namespace {

// The cursor image is width pixels a row, packed; a set AND-mask pixel is
// transparent, any other pixel its colour made opaque.
void WriteCursorPixels(const platform::Icon& icon, int width, int height, const D3DLOCKED_RECT& locked) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
    for (int x = 0; x < width; ++x) {
      const uint32_t andMask = icon.mask.pixels[size_t(y) * width + x];
      // A monochrome icon's colour is the XOR half, under the AND half.
      const uint32_t colour = icon.hasColour ? icon.colour.pixels[size_t(y) * width + x]
                                             : icon.mask.pixels[size_t(y + height) * width + x];
      row[x] = andMask != 0 ? 0u : (0xFF000000u | (colour & 0x00FFFFFFu));
    }
  }
}

bool BitmapHolds(const platform::IconBitmap& bitmap, int width, int height) {
  return bitmap.width == width && bitmap.height >= height &&
         bitmap.pixels.size() >= size_t(width) * size_t(bitmap.height);
}

}  // namespace

HRESULT SetDeviceCursorFromIcon(IDirect3DDevice8* device, platform::HICON icon) {
  if (!device || !icon) return platform::E_FAIL;
  const int width = icon->mask.width;
  // A monochrome icon's mask is both halves, AND over XOR.
  const int height = icon->hasColour ? icon->mask.height : icon->mask.height / 2;
  if (width <= 0 || height <= 0 || !BitmapHolds(icon->mask, width, icon->hasColour ? height : height * 2) ||
      (icon->hasColour && !BitmapHolds(icon->colour, width, height)))
    return platform::E_FAIL;

  IDirect3DSurface8* surface = nullptr;
  HRESULT result = device->CreateImageSurface(UINT(width), UINT(height), D3DFMT_A8R8G8B8, &surface);
  if (result != D3D_OK) return result;
  D3DLOCKED_RECT locked{};
  result = surface->LockRect(&locked, nullptr, 0);
  if (result == D3D_OK) {
    WriteCursorPixels(*icon, width, height, locked);
    surface->UnlockRect();
    result = device->SetCursorProperties(icon->hotSpotX, icon->hotSpotY, surface);
  }
  surface->Release();
  return result;
}


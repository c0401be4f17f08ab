// A texture of the hardware path for tests and tools that need an image of
// known pixels held as a grid of tiles: the library's own texture, filled by
// splitting a DDS image of the pixels into tiles of the size asked for.
#pragma once
#include <cstdint>
#include <functional>

#include "prismor/direct3d_texture8.h"

namespace testsupport {

class TiledTexture : public CDirect3DTexture8 {
 public:
  // Makes columns x rows tiles of tileWidth x tileHeight in A8R8G8B8 (one
  // level, managed pool, row by row) on the current renderer's device and
  // fills them with pixel(x, y) -> 0xAARRGGBB in whole-image coordinates.
  // False when the device refuses a tile. The device argument is the
  // renderer's own and is not used.
  bool Create(IDirect3DDevice8* device, int tileWidth, int tileHeight, int columns, int rows,
              const std::function<uint32_t(int x, int y)>& pixel);
};

}  // namespace testsupport

/*
 * Evaluates the pixel function over the whole image, writes the result to a temporary DDS file and
 * lets the inherited SplitDDSIntoTiles cut that file into tiles.
 */
#include "testsupport/render/tiled_texture.h"

#include "platform/files.h"
#include "testsupport/dds_builder.h"
#include "testsupport/file_io.h"

namespace testsupport {

bool TiledTexture::Create(IDirect3DDevice8*, int tileWidth, int tileHeight, int columns, int rows,
                          const std::function<uint32_t(int x, int y)>& pixel) {
  const int width = tileWidth * columns, height = tileHeight * rows;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = pixel(x, y);
  auto file = platform::MakeTempFile("tiles");
  if (!file) return false;
  if (!WriteFile(*file, dds::Argb32(width, height, pixels))) return false;
  const HRESULT hr = SplitDDSIntoTiles(7, file->string(), static_cast<unsigned long>(tileWidth),
                                       static_cast<unsigned long>(tileHeight));
  // The split is given only the file's path, so the file has to exist until that call returns.
  std::filesystem::remove(*file);
  // Success is exactly 1 here, so D3D_OK, which is 0, gives false too.
  return hr == 1;
}

}  // namespace testsupport

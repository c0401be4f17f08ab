// Splitting a 32-bit DDS file that is larger than the device's textures into
// a grid of tiles, each loaded as a DDS image of its own.
#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/image/dds.h"
#include "platform/files.h"
#include "prismor/direct3d_texture8.h"

using namespace gfx;

namespace {

constexpr size_t kBytesPerPixel = 4;
// Tile buffer: the image's length, the magic, the header, then the pixels.
constexpr size_t kTileHeaderBytes = 4 + formats::kDdsPixelsOffset;

}  // namespace

HRESULT CDirect3DTexture8::SplitDDSIntoTiles(unsigned short hint, const CString& path, unsigned long maxWidth,
                                             unsigned long maxHeight) {
  const std::filesystem::path file = platform::ResolveCaseInsensitive(path).value_or(path);
  auto bytes = platform::ReadBinaryFile(file);
  formats::DdsHeader header;
  if (!bytes || maxWidth == 0 || maxHeight == 0 || !formats::ReadDdsHeader(bytes->data(), bytes->size(), &header) ||
      header.pixelFormat.rgbBitCount != 32 || header.width == 0 || header.height == 0)
    return platform::E_FAIL;

  const uint64_t columns = (header.width + maxWidth - 1) / maxWidth;
  const uint64_t rows = (header.height + maxHeight - 1) / maxHeight;
  if (columns * rows > kMaxTiles) return platform::E_FAIL;
  // The rows of the top level, each `sourcePitch` apart; the header's pitch
  // counts only when it is a real pitch that holds a row.
  const uint64_t rowBytes = uint64_t{header.width} * kBytesPerPixel;
  uint64_t sourcePitch = rowBytes;
  if (!(header.flags & formats::kDdsLinearSizeFlag) && header.pitchOrLinearSize >= rowBytes)
    sourcePitch = header.pitchOrLinearSize;
  const unsigned char* pixels = bytes->data() + formats::kDdsPixelsOffset;
  const size_t available = bytes->size() - formats::kDdsPixelsOffset;
  if (sourcePitch * (header.height - 1) + rowBytes > available) return platform::E_FAIL;

  ReleaseTiles();
  m_tiles.assign(static_cast<size_t>(columns * rows), nullptr);
  m_imageWidth = static_cast<int>(columns * maxWidth);
  m_imageHeight = static_cast<int>(rows * maxHeight);

  const size_t tileRowBytes = static_cast<size_t>(maxWidth) * kBytesPerPixel;
  std::vector<unsigned char> tile(kTileHeaderBytes + tileRowBytes * maxHeight);
  const uint32_t imageLength = static_cast<uint32_t>(tile.size() - 4);
  std::memcpy(tile.data(), &imageLength, 4);
  std::memcpy(tile.data() + 4, &formats::kDdsMagic, 4);
  formats::DdsHeader tileHeader = header;
  tileHeader.width = static_cast<uint32_t>(maxWidth);
  tileHeader.height = static_cast<uint32_t>(maxHeight);
  tileHeader.pitchOrLinearSize = static_cast<uint32_t>(tileRowBytes);
  tileHeader.flags &= ~formats::kDdsLinearSizeFlag;
  // A tile holds its top level only.
  tileHeader.mipMapCount = 1;
  std::memcpy(tile.data() + 8, &tileHeader, sizeof tileHeader);
  unsigned char* tilePixels = tile.data() + kTileHeaderBytes;

  bool allLoaded = true;
  for (uint64_t r = 0; r < rows; ++r) {
    for (uint64_t c = 0; c < columns; ++c) {
      // The image's pixels inside this cell; the rest of the tile is zero.
      const uint64_t x0 = c * maxWidth, y0 = r * maxHeight;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(maxWidth, header.width - x0) * kBytesPerPixel);
      const size_t k = static_cast<size_t>(std::min<uint64_t>(maxHeight, header.height - y0));
      std::memset(tilePixels, 0, tileRowBytes * maxHeight);
      for (size_t y = 0; y < k; ++y)
        std::memcpy(tilePixels + y * tileRowBytes, pixels + (y0 + y) * sourcePitch + x0 * kBytesPerPixel, n);
      m_currentTile = static_cast<unsigned char>(r * columns + c);
      if (Load(hint, tile.data(), static_cast<int>(tile.size()), false) != 1) allLoaded = false;
    }
  }
  m_currentTile = 0;
  return allLoaded ? 1 : 0;
}

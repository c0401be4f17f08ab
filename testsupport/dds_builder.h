// Builders of DDS images for tests: a header of each pixel format the
// reader knows, and whole images with levels of known bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "formats/image/dds.h"

namespace testsupport::dds {

using Bytes = std::vector<uint8_t>;

// A header of that format and size: the pixel-format fields that the
// format's rule asks for, the mip-map count, and the pitch of the top level
// (its linear size with the linear-size flag for DXT).
formats::DdsHeader Header(formats::DdsFormat format, uint32_t width, uint32_t height, uint32_t mipMapCount = 0);

// The magic, the header and `pixels` after them.
Bytes Image(const formats::DdsHeader& header, const Bytes& pixels);

// The bytes of a level: byte i of level `level` is (i * 7 + level * 31 + 1) mod 251.
Bytes LevelPattern(uint64_t size, uint32_t level);

// An image whose levels (max(1, mip-map count) of them) hold LevelPattern.
Bytes PatternImage(const formats::DdsHeader& header);

// A one-level A8R8G8B8 image of the given pixels (0xAARRGGBB, rows from the top).
Bytes Argb32(int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace testsupport::dds

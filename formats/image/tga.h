// TGA images decoded from bytes in memory (numbers little-endian): an
// 18-byte header (id length at 0, colour map type at 1, image type at 2,
// first map index at 3, map length at 5, map entry bits at 7, width at 12,
// height at 14, bits per pixel at 16, descriptor at 17), the image id, the
// colour map and the pixels.
//
// Types read: 1, 2, 3 (colour-mapped, true-colour, grey) and their
// run-length forms 9, 10, 11; pixels of 8 or 16 bits (mapped, grey) or 15,
// 16, 24 or 32 bits (true colour); map entries of 15, 16, 24 or 32 bits.
// Alpha comes from the pixel (or map entry) when the descriptor gives it
// attribute bits, otherwise pixels are opaque; 5-bit channels are widened by
// repeating their top bits. An index outside the map is opaque black.
// Images larger than 16384 pixels on a side or 2^24 pixels in all are
// refused, and every read is bounded by the bytes given.
//
// The conversion program's own reader (a subset of the types, see
// holtmere::RgbImage::ReadTga) differs in three ways, kept by TgaOptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

struct TgaHeader {
  int idLength = 0;
  int mapType = 0;
  int imageType = 0;
  int mapFirst = 0;
  int mapLength = 0;
  int mapEntryBits = 0;
  int width = 0;
  int height = 0;
  int pixelBits = 0;
  int descriptor = 0;
};

// False when the data are shorter than the header.
bool ReadTgaHeader(const uint8_t* data, size_t size, TgaHeader* header);

// Whether the map type and image type are ones that DecodeTga reads.
bool TgaTypeKnown(const TgaHeader& header);

struct TgaOptions {
  // Run-length packets end at the end of each row: the rest of a run is
  // dropped, and so are raw values past the row's end (which must still be
  // in the data). Otherwise a packet runs on into the next row and is cut
  // only at the end of the image.
  bool packetsEndAtRows = false;
  // Colour-mapped pixels are one index byte each whatever the pixel depth
  // says, and index the map from its first stored entry (the header's first
  // map index is not used).
  bool byteIndexes = false;
  // Rows and pixels are kept in the order the file stores them, whatever
  // the descriptor's origin bits say. Otherwise rows come from the top and
  // pixels from the left.
  bool storedOrder = false;
};

// A decoded image: width x height pixels 0xAARRGGBB (in memory,
// little-endian, the bytes B, G, R, A).
struct TgaImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Decodes `size` bytes. False, with `error` saying why and `image`
// untouched, for an unknown type or depth, a size of 0 or beyond the limits,
// or data that end early.
bool DecodeTga(const uint8_t* data, size_t size, const TgaOptions& options, TgaImage* image,
               std::string* error = nullptr);

}  // namespace formats

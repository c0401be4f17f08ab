// Splitting the texture archive of an old course (TEXTURES.FSH, read with
// formats::FshArchive) into BMP files for the conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/image/fsh.h"

namespace holtmere {

// Splits TEXTURES.FSH into 24-bit BMP files in `workFolder`: the images are
// the entries before the first entry of height 1 and the palette is the
// last entry's data (RGB565, little-endian; each channel is shifted to 8 bits
// with its low bits 0). Image i becomes texture row i,
// named "<entry name>_texture.bmp", and the first converted row becomes the
// number of images (at most the 64 reserved rows). An invalid archive
// writes nothing and sets the first converted row to 0. An entry name that
// is not a plain file name, or an image whose data do not hold w x h index
// bytes, is passed over with a debug message (its row stays unnamed).
// Returns the number of BMP files written.
int ExtractFshTextures(const uint8_t* fshFile, size_t size, const std::string& workFolder);

}  // namespace holtmere

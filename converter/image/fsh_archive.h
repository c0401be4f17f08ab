// FSH image archives (numbers little-endian): a 16-byte header (identifier,
// file size, entry count E, directory identifier), E directory entries of a
// 4-byte name and a record offset, and at each offset a record of a 16-byte
// header (code at 0, signed 16-bit width at 4 and height at 6) followed by
// its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace holtmere {

class FshArchive {
 public:
  struct Entry {
    char name[5] = {};        // up to 4 characters, NUL-terminated here
    uint32_t offset = 0;
    uint8_t header[16] = {};  // copy of the record header
    std::vector<uint8_t> data;

    int code() const { return header[0]; }
    int width() const { return int16_t(header[4] | (header[5] << 8)); }
    int height() const { return int16_t(header[6] | (header[7] << 8)); }
  };

  // The data byte count of a record code for a w x h image, -1 for a code
  // accepted without a count, -2 for a code that is not accepted at all.
  static int64_t DataSize(int code, int w, int h);

  // Parses an archive of `size` bytes. Data sizes follow from the record
  // codes; a record whose code has no count keeps the bytes up to the next
  // record (or the end of the file). A code with bit 7 set is accepted only
  // when its data begin with a packed-data header (10 FB, 18 FB, 1A FB or
  // 20 FB). Any other code, a negative size, or a header, directory or
  // record that does not lie inside the file makes the archive invalid:
  // false, with nothing kept and `error` saying why.
  bool Parse(const uint8_t* file, size_t size, std::string* error = nullptr);

  uint32_t identifier = 0;
  uint32_t fileSize = 0;
  uint32_t directoryId = 0;
  std::vector<Entry> entries;
};

// Splits TEXTURES.FSH into 24-bit BMP files in `workFolder`: the images are
// the entries before the first entry of height 1 and the palette is the
// last entry's data (RGB565, little-endian). Image i becomes texture row i,
// named "<entry name>_texture.bmp", and the first converted row becomes the
// number of images (at most the 64 reserved rows). An invalid archive
// writes nothing and sets the first converted row to 0. An entry name that
// is not a plain file name, or an image whose data do not hold w x h index
// bytes, is passed over with a debug message (its row stays unnamed).
// Returns the number of BMP files written.
int ExtractFshTextures(const uint8_t* fshFile, size_t size, const std::string& workFolder);

}  // namespace holtmere

// FSH image archives (numbers little-endian): a 16-byte header (identifier,
// file size, entry count E, directory identifier), E directory entries of a
// 4-byte name and a record offset, and at each offset a record of a 16-byte
// header (code at 0, signed 16-bit width at 4 and height at 6) followed by
// its data. A code with bit 7 set marks data packed with the archive codecs.
//
// Two readings of an archive are in use. The conversion program reads an
// archive strictly (FshArchive::Parse): every record must have a known code
// and hold the data its size calls for, or the archive is refused. The
// image library reads the directory only (ParseFshDirectory) and decodes the
// records it can (DecodeFshImage), passing over the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// One record as the directory places it.
struct FshRecord {
  char name[5] = {};        // up to 4 characters, NUL-terminated here
  uint32_t offset = 0;
  uint8_t header[16] = {};  // copy of the record header
  size_t dataStart = 0;     // offset + 16
  size_t dataEnd = 0;       // the next record's offset (never before dataStart), or the end of the file

  int code() const { return header[0]; }
  int width() const { return int16_t(header[4] | (header[5] << 8)); }
  int height() const { return int16_t(header[6] | (header[7] << 8)); }
};

// Reads the header and directory of an archive of `size` bytes. False, with
// `error` saying why and `records` empty, when the header, the directory or
// a record header does not lie inside the file. An archive of no records is
// read (true, no records).
bool ParseFshDirectory(const uint8_t* file, size_t size, std::vector<FshRecord>* records,
                       std::string* error = nullptr);

// The strict reading, with each record's data copied out.
class FshArchive {
 public:
  // A record with its data: as many bytes as its code calls for, or up to
  // the next record for a code without a count.
  struct Entry : FshRecord {
    std::vector<uint8_t> data;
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

// A decoded record: pixels of 4 bytes B, G, R, A, rows from the top.
struct FshImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
};

// Largest side and pixel count that DecodeFshImage accepts.
constexpr int kFshMaxSide = 16384;
constexpr int64_t kFshMaxPixels = int64_t(1) << 24;

// Decodes record `index` of `records` (from ParseFshDirectory on the same
// bytes). Codes read: 0x7D and 0x2A (B, G, R, A), 0x7F and 0x24 (B, G, R),
// 0x78, 0x29 and 0x2D (RGB565), 0x7E (ARGB1555), 0x6D (ARGB4444), 0x7B
// (8-bit indexes into the palette record of height 1 that follows the
// image, or the archive's last record when that has height 1; palette codes
// 0x2A, 0x24, 0x29 and 0x2D; without a palette an index is a grey level),
// 0x60 (DXT1 blocks), 0x61 (DXT3 blocks), and any of these with bit 7 set
// and its data packed. Channels of fewer than 8 bits are widened by
// repeating their top bits. False for another code, a size of 0 or less or
// beyond the limits, or data (up to the next record) that do not hold the
// image.
bool DecodeFshImage(const uint8_t* file, size_t size, const std::vector<FshRecord>& records, size_t index,
                    FshImage* image);

}  // namespace formats

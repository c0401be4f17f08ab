// Builders of image files for tests (TGA, BMP, FSH), and a real decoder
// (python3-pil) as the oracle for the files the code under test writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/file_io.h"

namespace testsupport::images {

using Bytes = std::vector<uint8_t>;

// Little-endian numbers appended to `b`.
void Put16(Bytes& b, uint32_t v);
void Put32(Bytes& b, uint32_t v);

// Whole files, through testsupport/file_io.h.
using testsupport::WriteFile;
inline Bytes ReadFile(const std::filesystem::path& path) { return ReadBytes(path); }

// The fields of an 18-byte TGA header.
struct TgaHeader {
  int type = 2;
  int width = 0;
  int height = 0;
  int pixelBits = 24;
  int descriptor = 0;
  int mapType = -1;    // -1: 1 when a colour map is given, else 0
  int mapFirst = 0;    // index of the map's first entry
  int mapLength = -1;  // -1: the map's bytes over the entry bytes
  int mapEntryBits = 0;
  std::string id;
};

// The header, the image id, the colour map and the pixel data as given
// (already run-length coded where the type says so).
Bytes Tga(const TgaHeader& header, const Bytes& colourMap, const Bytes& pixelData);
Bytes Tga(int type, int w, int h, int pixelBits, const Bytes& pixelData, const Bytes& colourMap = {},
          int mapEntryBits = 0, const std::string& id = "", int descriptor = 0);

// A BMP with a 40-byte info header (and the given bit masks after it).
// `rows` are given from the top; the builder stores them bottom-up unless
// topDown and pads each to 4 bytes. For RLE8 (compression 1) rows[0] is the
// coded stream as given. Palette entries are 0x00RRGGBB.
Bytes Bmp(int w, int h, int bpp, bool topDown, const std::vector<uint32_t>& palette, const std::vector<Bytes>& rows,
          uint32_t compression = 0, const std::vector<uint32_t>& masks = {});

struct FshRecord {
  std::string name;  // up to 4 characters
  int code;
  int w;
  int h;
  Bytes data;
};

// An FSH archive: header, directory (with the given 4-character
// identifier), then the records one after another.
Bytes Fsh(const std::vector<FshRecord>& records, const char* directoryId = "GIMX");

// What a real decoder sees: "<width> <height>" and then each pixel as
// RRGGBBAA in hex, rows from the top. Nothing when python3-pil is missing.
bool HaveOracle();
std::optional<std::string> OracleRgba(const std::filesystem::path& path);

// RRGGBBAA in hex, as OracleRgba writes a pixel.
std::string Hex(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace testsupport::images

// Builds hole archives (".hbf") for tests and fixture tools: a header member
// of any of the three versions and packed height and cell members.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

enum class HoleCodec { Lz, Huffman, BytePair, RunNibble };

struct HoleArchiveSpec {
  std::string base = "H01";  // member names: base + ".MIS", ".QZH", ".QF1"
  int version = 2;           // 0, 1 or 2: "QELADV HOLE V1.x"
  int width = 0;
  int height = 0;
  std::vector<uint8_t> types;    // width * height terrain types (0 to 15)
  std::vector<uint8_t> objects;  // width * height object codes; empty: none
  std::vector<int32_t> heights;  // width * height, 16.16; empty: all 0
  int32_t pins[4] = {};          // V1.0/V1.1 store pins 1 to 3 only
  int32_t tees[4] = {};
  int32_t pivot = 0;  // V1.2 only
  int32_t value24 = 0;
  int32_t value60 = 0;
  HoleCodec codec = HoleCodec::Lz;
  int archiveKind = 1;
};

// A grid of one type everywhere, for specs to paint on.
HoleArchiveSpec FlatHole(int width, int height, uint8_t type = 3);
// Paints the rectangle [x0, x1) x [z0, z1) with a type.
void Paint(HoleArchiveSpec& spec, int x0, int z0, int x1, int z1, uint8_t type);

Bytes BuildHoleHeader(const HoleArchiveSpec& spec);
Bytes BuildHeightMember(const HoleArchiveSpec& spec);  // unpacked bytes
Bytes BuildCellMember(const HoleArchiveSpec& spec);    // unpacked bytes
Bytes Pack(const Bytes& data, HoleCodec codec);

// The whole archive.
Bytes BuildHoleArchive(const HoleArchiveSpec& spec);
void WriteHoleArchive(const std::filesystem::path& path, const HoleArchiveSpec& spec);

}  // namespace testsupport

/*
 * Encodes a HoleArchiveSpec into an archive of three members: a plain header, packed heights and
 * packed cells. Tests can start from FlatHole, change the grid with Paint and then call
 * BuildHoleArchive or WriteHoleArchive. The member builders are separate, so the unpacked bytes
 * can also be had on their own.
 */
#include "testsupport/hole_archive_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "testsupport/archive_encoders.h"

namespace testsupport {

namespace {

void PutLe32(Bytes& out, size_t at, int32_t v) {
  const uint32_t u = uint32_t(v);
  // Writes the low byte first whatever the host's order; -2 becomes FE FF FF FF. The caller must
  // have sized the buffer.
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(u >> (8 * i));
}

size_t CellCount(const HoleArchiveSpec& spec) { return size_t(spec.width) * size_t(spec.height); }

}  // namespace

HoleArchiveSpec FlatHole(int width, int height, uint8_t type) {
  HoleArchiveSpec spec;
  spec.width = width;
  spec.height = height;
  spec.types.assign(size_t(width) * size_t(height), type);
  return spec;
}

// Cells outside the grid are skipped, so a rectangle may hang over an edge. The types vector must
// already hold width * height entries, as FlatHole leaves it.
void Paint(HoleArchiveSpec& spec, int x0, int z0, int x1, int z1, uint8_t type) {
  for (int z = z0; z < z1; ++z)
    for (int x = x0; x < x1; ++x)
      if (x >= 0 && z >= 0 && x < spec.width && z < spec.height)
        spec.types[size_t(z) * size_t(spec.width) + size_t(x)] = type;
}

Bytes BuildHoleHeader(const HoleArchiveSpec& spec) {
  const bool longForm = spec.version >= 2;
  Bytes out(longForm ? 92 : 56, 0);
  const std::string magic = "QELADV HOLE V1." + std::to_string(spec.version);
  // The 15-character prefix and a one-digit version fill the 16 bytes exactly, with no terminator.
  std::memcpy(out.data(), magic.data(), 16);
  PutLe32(out, 16, spec.width);
  PutLe32(out, 20, spec.height);
  PutLe32(out, 24, spec.value24);
  if (longForm) {
    for (int i = 0; i < 4; ++i) PutLe32(out, 28 + 4 * size_t(i), spec.pins[i]);
    for (int i = 0; i < 4; ++i) PutLe32(out, 44 + 4 * size_t(i), spec.tees[i]);
    PutLe32(out, 60, spec.value60);
    PutLe32(out, 64, spec.pivot);
  } else {
    // The short form has room for three pins, so the tees begin at 28 + 3 * 4 = 40 instead of 44,
    // and the fourth pin is dropped.
    for (int i = 0; i < 3; ++i) PutLe32(out, 28 + 4 * size_t(i), spec.pins[i]);
    for (int i = 0; i < 4; ++i) PutLe32(out, 40 + 4 * size_t(i), spec.tees[i]);
  }
  return out;
}

Bytes BuildHeightMember(const HoleArchiveSpec& spec) {
  Bytes out(CellCount(spec) * 4, 0);
  // Missing heights stay 0 and surplus ones are ignored, so the member's size depends on the grid
  // alone.
  for (size_t i = 0; i < spec.heights.size() && i < CellCount(spec); ++i) PutLe32(out, 4 * i, spec.heights[i]);
  return out;
}

Bytes BuildCellMember(const HoleArchiveSpec& spec) {
  Bytes out(CellCount(spec) * 4, 0);
  for (size_t i = 0; i < CellCount(spec); ++i) {
    out[4 * i] = 0xAA;  // bytes 0 and 1 are never read
    out[4 * i + 1] = 0x55;
    // The type goes in the high four bits and the low four are all set: type 3 gives 0x3F. Types
    // above 15 lose their upper bits.
    if (i < spec.types.size()) out[4 * i + 2] = uint8_t(spec.types[i] << 4 | 0x0F);
    if (i < spec.objects.size()) out[4 * i + 3] = spec.objects[i];
  }
  return out;
}

Bytes Pack(const Bytes& data, HoleCodec codec) {
  switch (codec) {
    case HoleCodec::Lz: return encoders::PackLz(data);
    case HoleCodec::Huffman: return encoders::PackHuffman(data);
    case HoleCodec::BytePair: return encoders::PackBytePair(data);
    case HoleCodec::RunNibble: return encoders::PackRunNibble(data);
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  throw std::invalid_argument("unknown codec");
}

Bytes BuildHoleArchive(const HoleArchiveSpec& spec) {
  return encoders::BuildArchive(spec.archiveKind,
                                {{spec.base + ".MIS", BuildHoleHeader(spec)},
                                 {spec.base + ".QZH", Pack(BuildHeightMember(spec), spec.codec)},
                                 {spec.base + ".QF1", Pack(BuildCellMember(spec), spec.codec)}});
}

void WriteHoleArchive(const std::filesystem::path& path, const HoleArchiveSpec& spec) {
  const Bytes bytes = BuildHoleArchive(spec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // A failed open ends here too, because writing to an unopened stream leaves it in a failed
  // state.
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace testsupport

// Writers for packed files and BIG archives, for test fixtures and fixture
// tools. The conversion program itself only reads these formats; these
// writers produce data that its decoders accept, from any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport::encoders {

using Bytes = std::vector<uint8_t>;

// MSB-first bit writer, with the variable-length numbers of the Huffman
// format.
class BitWriter {
 public:
  void Put(uint32_t value, int bits);  // bits <= 32
  // Writes a number as the Huffman format reads it. Values from 2^18 - 4 to
  // 2^19 - 5 have no encoding; they throw std::invalid_argument.
  void PutNumber(uint32_t value);
  // Pads with zero bits to a whole byte and returns the bytes.
  Bytes Finish();
  size_t BitCount() const { return bits_; }

 private:
  Bytes out_;
  uint64_t acc_ = 0;
  int pending_ = 0;
  size_t bits_ = 0;
};

// LZ (id 0x10, or 0x11 with the size at offset 5). A greedy encoder on hash
// chains that uses every command form as distances and lengths need.
Bytes PackLz(const Bytes& data, bool oddId = false);

// Huffman with canonical codes of up to 16 bits, escape-coded repeats and
// literals. runningSums 0, 1 or 2 selects id 0x30, 0x32 or 0x34 (flag 0xFB);
// the data are differenced so that the decoder's running sums restore them.
// oddId puts the size at offset 5.
Bytes PackHuffman(const Bytes& data, int runningSums = 0, bool oddId = false);

// Byte pair (id 0x46, or 0x47 with flag 0xFB and the size at offset 5):
// repeatedly replaces the most frequent adjacent pair by an unused byte.
Bytes PackBytePair(const Bytes& data, bool longHeader = false);

// Run and nibble (id 0x4A): literal, fill-setting, fill and nibble packets.
Bytes PackRunNibble(const Bytes& data);

// One DXT1 block from 16 RGB565 pixels (row by row). By default the end
// colours are ordered for four colours; threeColour orders them for the
// three-colour mode (colour 3 = 0).
void EncodeBc1Block(const uint16_t pixels[16], uint8_t block[8], bool threeColour = false);

// Block colour (id 0x18): width x height RGB565 pixels in DXT1 blocks.
Bytes PackDxt1(const std::vector<uint16_t>& pixels, int width, int height);

// A BIG archive: kind 1 (magic C0 FB, 3-byte fields) or kind 2 ("BIGF",
// 4-byte fields). Members are stored in the given order after the directory.
struct Member {
  std::string name;
  Bytes data;
};
Bytes BuildArchive(int kind, const std::vector<Member>& members);

// Members of a small course archive for directory tests: names in mixed
// case, an empty member and a name with two dots.
extern const std::vector<Member> kSampleCourseMembers;

}  // namespace testsupport::encoders

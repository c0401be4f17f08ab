#include "formats/archive/codecs.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testsupport/archive_encoders.h"

namespace formats {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::encoders::BitWriter;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bits written as '0'/'1' characters (anything else ignored), MSB first,
// padded with zeros to a whole byte.
Bytes FromBits(const std::string& bits) {
  Bytes out;
  int n = 0;
  uint8_t acc = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    acc = uint8_t(acc << 1 | (c == '1'));
    if (++n == 8) {
      out.push_back(acc);
      acc = 0;
      n = 0;
    }
  }
  if (n) out.push_back(uint8_t(acc << (8 - n)));
  return out;
}

// Unpacks with a guard zone after the output and checks that no byte past the
// unpacked size changed.
struct Unpacked {
  UnpackStatus status;
  int result;
  Bytes out;
};
Unpacked Unpack(const Bytes& packed) {
  const int size = UnpackedSize(packed.data(), packed.size());
  Bytes buf(size_t(size) + 64, 0xA5);
  UnpackStatus st;
  const int r = UnpackData(packed.data(), packed.size(), buf.data(), buf.size(), &st);
  for (size_t i = size_t(size); i < buf.size(); ++i) {
    EXPECT_EQ(buf[i], 0xA5) << "byte " << i << " past the unpacked size was written";
  }
  buf.resize(size_t(size));
  return {st, r, buf};
}

// ---------------------------------------------------------------------------
// Headers

TEST(PackedHeader, SizeFieldAndCodecByIdAndFlag) {
  struct Case {
    Bytes header;
    Codec codec;
    int size;
  };
  const Case cases[] = {
      {{0x10, 0xFB, 0x01, 0x02, 0x03}, Codec::Lz, 0x010203},
      {{0x10, 0x32, 0x00, 0x00, 0x07}, Codec::Lz, 7},
      {{0x11, 0xFB, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00}, Codec::Lz, 256},
      {{0x18, 0xFB, 0x00, 0x00, 0x20, 0xEE, 0x00, 0x04}, Codec::Dxt1, 32},
      {{0x19, 0xFB, 0x00, 0x00, 0x20, 0xEE, 0x00, 0x04}, Codec::Dxt1, 32},
      {{0x30, 0xFB, 0x00, 0x00, 0x09, 0x00}, Codec::Huffman, 9},
      {{0x31, 0xFB, 0x99, 0x99, 0x99, 0x00, 0x00, 0x09, 0x00}, Codec::Huffman, 9},
      {{0x35, 0x32, 0x99, 0x99, 0x99, 0x00, 0x00, 0x0A, 0x00}, Codec::Huffman, 10},
      {{0x46, 0xFB, 0x00, 0x00, 0x05}, Codec::BytePair, 5},
      {{0x47, 0x32, 0x00, 0x00, 0x05}, Codec::BytePair, 5},
      {{0x47, 0xFB, 0x99, 0x99, 0x99, 0x00, 0x00, 0x06}, Codec::BytePair, 6},
      {{0x4B, 0xFB, 0x00, 0x01, 0x00}, Codec::RunNibble, 256},
      // Not packed: id out of range, unknown flag, ids in the range without a codec.
      {{0x0F, 0xFB, 0x00, 0x00, 0x05}, Codec::None, 0},
      {{0x4C, 0xFB, 0x00, 0x00, 0x05}, Codec::None, 0},
      {{0x10, 0xFA, 0x00, 0x00, 0x05}, Codec::None, 0},
      {{0x12, 0xFB, 0x00, 0x00, 0x05}, Codec::None, 0},
      {{0x36, 0xFB, 0x00, 0x00, 0x05, 0x00}, Codec::None, 0},
      {{0x44, 0xFB, 0x00, 0x00, 0x05}, Codec::None, 0},
      // Too short for the codec's own header.
      {{0x10, 0xFB, 0x00, 0x00}, Codec::None, 0},
      {{0x11, 0xFB, 0x00, 0x00, 0x00, 0x00, 0x05}, Codec::None, 0},
      {{0x18, 0xFB, 0x00, 0x00, 0x20, 0x00, 0x00}, Codec::None, 0},
      {{0x10}, Codec::None, 0},
  };
  for (const Case& c : cases) {
    PackedHeader h;
    const bool ok = ParsePackedHeader(c.header.data(), c.header.size(), &h);
    EXPECT_EQ(ok, c.codec != Codec::None) << testing::PrintToString(c.header);
    EXPECT_EQ(h.codec, c.codec) << testing::PrintToString(c.header);
    EXPECT_EQ(UnpackedSize(c.header.data(), c.header.size()), c.size) << testing::PrintToString(c.header);
  }
  PackedHeader h;
  ASSERT_TRUE(ParsePackedHeader(cases[3].header.data(), cases[3].header.size(), &h));
  EXPECT_EQ(h.width, 4);
  EXPECT_EQ(h.payloadOffset, 8u);
}

TEST(PackedHeader, RunningSumsOnlyWithFlagFB) {
  struct Case { uint8_t id, flag; int sums; };
  const Case cases[] = {{0x30, 0xFB, 0}, {0x31, 0xFB, 0}, {0x32, 0xFB, 1}, {0x33, 0xFB, 1},
                        {0x34, 0xFB, 2}, {0x35, 0xFB, 2}, {0x32, 0x32, 0}, {0x35, 0x32, 0}};
  for (const Case& c : cases) {
    const Bytes data = {c.id, c.flag, 0, 0, 0, 0, 0, 1, 0};
    PackedHeader h;
    ASSERT_TRUE(ParsePackedHeader(data.data(), data.size(), &h));
    EXPECT_EQ(h.runningSums, c.sums) << int(c.id) << "/" << int(c.flag);
  }
}

TEST(UnpackData, NotPackedAndSmallBuffer) {
  const Bytes plain = Str("plain text, not packed");
  uint8_t out[64];
  UnpackStatus st;
  EXPECT_EQ(UnpackData(plain.data(), plain.size(), out, sizeof out, &st), 0);
  EXPECT_EQ(st, UnpackStatus::NotPacked);
  const Bytes shortLz = {0x10, 0xFB, 0x00};
  EXPECT_EQ(UnpackData(shortLz.data(), shortLz.size(), out, sizeof out, &st), 0);
  EXPECT_EQ(st, UnpackStatus::HeaderTruncated);
  const Bytes packed = testsupport::encoders::PackLz(Bytes(100, 'x'));
  EXPECT_EQ(UnpackData(packed.data(), packed.size(), out, sizeof out, &st), 0);
  EXPECT_EQ(st, UnpackStatus::OutputTooSmall);
}

TEST(UnpackData, OtherHeaderFormsFromTheirOwnOffsets) {
  // Bytes that the header form does not read hold values that would break a
  // decoder reading them.
  struct Case { const char* what; Bytes file; std::string expected; };
  const Case cases[] = {
      {"LZ, odd id: size at 5, commands at 8",
       {0x11, 0xFB, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x03, 0xFF, 'a', 'b', 'c'}, "abc"},
      {"byte pair, id 0x47 with flag 0x32: size at 2, escape at 5",
       {0x47, 0x32, 0x00, 0x00, 0x02, 0xFE, 0x00, 'h', 'i'}, "hi"},
      {"run and nibble, odd id: size at 2, packets at 5", {0x4B, 0x32, 0x00, 0x00, 0x03, 0x43, 'r'}, "rrr"},
  };
  for (const Case& c : cases) {
    const Unpacked u = Unpack(c.file);
    EXPECT_EQ(u.status, UnpackStatus::Ok) << c.what;
    EXPECT_EQ(std::string(u.out.begin(), u.out.end()), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// LZ

Bytes LzFile(uint32_t size, const Bytes& commands) {
  return Cat({{0x10, 0xFB, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)}, commands});
}

TEST(Lz, HandMadeCommandForms) {
  struct Case {
    const char* what;
    Bytes commands;
    std::string expected;
  };
  const Case cases[] = {
      {"4 literals, then 1 literal and a 3-byte copy from 4 back",
       Cat({{0xE0}, Str("abcd"), {0x01, 0x03}, Str("e"), {0xFC}}), "abcdebcd"},
      {"copy with D = 1 repeats the last byte", Cat({{0x1D, 0x00}, Str("x"), {0xFC}}), "xxxxxxxxxxx"},
      {"3-byte form: 2 literals, 5 bytes from 4 back, end with 1 literal",
       Cat({{0xE0}, Str("abcd"), {0x81, 0x80, 0x03}, Str("ef"), {0xFD}, Str("z")}), "abcdefcdefcz"},
      {"4-byte form: 1 literal, 5 bytes from 2 back",
       Cat({{0xE0}, Str("abcd"), {0xC1, 0x00, 0x01, 0x00}, Str("e"), {0xFC}}), "abcdededed"},
      {"end command with three literals", Cat({{0xFF}, Str("xyz")}), "xyz"},
      {"longest literal run", Cat({{0xFB}, Bytes(112, 'q'), {0xFC}}), std::string(112, 'q')},
  };
  for (const Case& c : cases) {
    const Unpacked u = Unpack(LzFile(uint32_t(c.expected.size()), c.commands));
    EXPECT_EQ(u.status, UnpackStatus::Ok) << c.what;
    EXPECT_EQ(u.result, int(c.expected.size())) << c.what;
    EXPECT_EQ(std::string(u.out.begin(), u.out.end()), c.expected) << c.what;
  }
}

TEST(Lz, HighBitsOfDistanceAndLength) {
  // 70000 distinct-ish literals, then one copy of each form at its far end.
  Bytes prefix;
  Bytes commands;
  for (int i = 0; i < 625; ++i) {
    commands.push_back(0xFB);
    for (int k = 0; k < 112; ++k) {
      const uint8_t b = uint8_t((i * 112 + k) * 7 % 251);
      commands.push_back(b);
      prefix.push_back(b);
    }
  }
  struct Copy { Bytes cmd; size_t n, d; };
  const Copy copies[] = {
      {{0x7C, 0xFF}, 10, 1024},                // 2-byte form, D and N at their largest
      {{0xBF, 0x3F, 0xFF}, 67, 16384},         // 3-byte form
      {{0xDC, 0x01, 0x02, 0x10}, 789, 65795},  // 4-byte form with the high bits of N and D
  };
  // The copies go in twice: far from the end of the data, and as the last
  // commands before the end.
  Bytes expected = prefix;
  for (int round = 0; round < 2; ++round) {
    for (const Copy& c : copies) {
      commands.insert(commands.end(), c.cmd.begin(), c.cmd.end());
      for (size_t i = 0; i < c.n; ++i) expected.push_back(expected[expected.size() - c.d]);
    }
    for (int k = 0; round == 0 && k < 20; ++k) {
      commands.push_back(0xFB);
      for (int j = 0; j < 112; ++j) {
        commands.push_back(uint8_t(j));
        expected.push_back(uint8_t(j));
      }
    }
  }
  commands.push_back(0xFC);
  const Unpacked u = Unpack(LzFile(uint32_t(expected.size()), commands));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out, expected);
}

TEST(Lz, DamagedData) {
  struct Case {
    const char* what;
    uint32_t size;
    Bytes commands;
    UnpackStatus status;
  };
  const Case cases[] = {
      {"copy before any output", 5, {0x08, 0x00, 0xFC}, UnpackStatus::BadBackReference},
      {"copy from further back than the output", 10,
       Cat({{0xE0}, Str("abcd"), {0x00, 0x04, 0xFC}}), UnpackStatus::BadBackReference},
      {"command bytes cut off", 10, Cat({{0xE0}, Str("abcd"), {0xC0, 0x00}}), UnpackStatus::InputTruncated},
      {"literals cut off", 10, Cat({{0xE0}, Str("ab")}), UnpackStatus::InputTruncated},
      {"no end command", 10, Cat({{0xE0}, Str("abcd")}), UnpackStatus::InputTruncated},
      {"end before the declared size", 10, Cat({{0xE0}, Str("abcd"), {0xFC}}), UnpackStatus::EndedEarly},
      {"nothing at all", 1, {}, UnpackStatus::InputTruncated},
  };
  for (const Case& c : cases) {
    const Unpacked u = Unpack(LzFile(c.size, c.commands));
    EXPECT_EQ(u.status, c.status) << c.what;
    EXPECT_EQ(u.result, 0) << c.what;
  }
}

TEST(Lz, StopsAtTheDeclaredSize) {
  // Commands for 11 bytes, declared size 6: the copy is cut and nothing past
  // byte 6 is written (Unpack checks the guard zone).
  const Unpacked u = Unpack(LzFile(6, Cat({{0x1D, 0x00}, Str("x"), {0xFC}})));
  EXPECT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.result, 6);
  EXPECT_EQ(u.out, Bytes(6, 'x'));
  // Size 0 unpacks to nothing, which callers treat as a failure.
  EXPECT_EQ(Unpack(LzFile(0, {0xFC})).result, 0);
}

// ---------------------------------------------------------------------------
// Huffman

// Two hand-made streams. Numbers: "1xx" is 0..3; "01" + 3 bits is 4..11;
// "0001" + 5 bits is 28..59; and so on.
TEST(Huffman, HandMadeStream) {
  // Codes: 7 -> "0", escape 0xFF -> "10", 'A' -> "11". The symbol list
  // counts untaken values forward from the last one taken: 7, then 247 values
  // up to 0xFF, then wrapping around to 'A' (64 untaken values before it).
  const Bytes stream = FromBits(
      "00000000 00000000 00000110"  // unpacked size 6
      "11111111"                    // escape byte
      "101 110"                     // one code of length 1, two of length 2
      "01 011"                      // 7
      "000001 1111011"              // 247
      "00001 000100"                // 64
      "11 0"                        // 'A', 7
      "10 111"                      // escape, repeat 3 more times
      "10 100 0 11111111"           // escape, 0, literal 0xFF
      "10 100 1");                  // escape, 0, end
  const Unpacked u = Unpack(Cat({{0x30, 0xFB}, stream}));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out, (Bytes{'A', 7, 7, 7, 7, 0xFF}));

  // The same table in an odd-id file, whose stream starts at offset 5.
  const Unpacked odd = Unpack(Cat({{0x31, 0xFB, 0x12, 0x34, 0x56}, stream}));
  ASSERT_EQ(odd.status, UnpackStatus::Ok);
  EXPECT_EQ(odd.out, u.out);
}

TEST(Huffman, LongNumbersEitherSideOfThe16BitRule) {
  // A repeat count whose 1 bit is the 16th bit of the number takes z + 2 = 17
  // bits; with 16 leading zeros it takes z + 3 = 19 bits.
  struct Case { const char* bits; uint32_t repeat; };
  const Case cases[] = {
      {"000000000000000 1 00000000000000000", (1u << 17) - 4},
      {"0000000000000000 1 0000000000000000000", (1u << 19) - 4},
  };
  for (const Case& c : cases) {
    const uint32_t size = 1 + c.repeat;
    BitWriter w;
    w.Put(size, 24);
    w.Put(0xFF, 8);
    const Bytes head = w.Finish();
    const Bytes stream = Cat({head, FromBits(std::string("101 110"
                                                         "01 011 000001 1111011 00001 000100"  // 7, 0xFF, 'A'
                                                         "0 10") +                             // 7, escape
                                             c.bits)});
    const Unpacked u = Unpack(Cat({{0x30, 0xFB}, stream}));
    ASSERT_EQ(u.status, UnpackStatus::Ok) << c.bits;
    EXPECT_EQ(u.out, Bytes(size, 7)) << c.bits;
  }
}

TEST(Huffman, HandMadeCodesLongerThanEightBits) {
  // One code each of lengths 1 to 7 ('a' to 'g'), none of length 8, three of
  // length 9 ('h', 'i', 'j') and two of length 10 ('k', 'l'):
  // 0, 10, 110, ..., 1111110, 111111100..111111110, 1111111110, 1111111111.
  const Bytes stream = FromBits(
      "00000000 00000000 00010100"          // unpacked size 20
      "01100111"                            // escape 'g'
      "101 101 101 101 101 101 101"         // lengths 1..7: one code each
      "100 111 110"                         // length 8: none; 9: three; 10: two
      "00001 100101"                        // 97: 'a'
      "100 100 100 100 100 100 100 100 100 100 100"  // 'b' to 'l'
      "1111111111 1111111110 111111110 111111101 111111100"  // l k j i h
      "0 10 110 1110 11110 111110"          // a b c d e f
      "1111110 101"                         // escape, repeat 1
      "1111111110 000000 10");              // k, a x 6 (the 16 bits at k are the end of length 9), b
  const Unpacked u = Unpack(Cat({{0x30, 0xFB}, stream}));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(std::string(u.out.begin(), u.out.end()), "lkjihabcdeffkaaaaaab");
}

TEST(Huffman, RunningSumsFollowIdAndFlag) {
  const Bytes base = testsupport::encoders::PackHuffman(Bytes{1, 1, 1, 1, 2});
  struct Case { uint8_t id, flag; Bytes expected; };
  const Case cases[] = {
      {0x30, 0xFB, {1, 1, 1, 1, 2}},
      {0x32, 0xFB, {1, 2, 3, 4, 6}},
      {0x34, 0xFB, {1, 3, 6, 10, 16}},
      {0x32, 0x32, {1, 1, 1, 1, 2}},
      {0x34, 0x32, {1, 1, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    Bytes packed = base;
    packed[0] = c.id;
    packed[1] = c.flag;
    const Unpacked u = Unpack(packed);
    ASSERT_EQ(u.status, UnpackStatus::Ok);
    EXPECT_EQ(u.out, c.expected) << int(c.id) << "/" << int(c.flag);
  }
}

TEST(Huffman, DamagedTables) {
  const std::string header = "00000000 00000000 00000100 11111111";
  struct Case { const char* what; std::string bits; UnpackStatus status; };
  const Case cases[] = {
      {"no code length ever completes", header + "100100100100100100100100100100100100100100100100100",
       UnpackStatus::BadCodeTable},
      {"more codes of length 1 than fit", header + "111", UnpackStatus::BadCodeTable},
      {"number with 32 leading zeros", header + "101 110 " + std::string(40, '0') + "1", UnpackStatus::BadCodeTable},
      {"stream ends inside the symbol list", header + "110 01011", UnpackStatus::InputTruncated},
      {"end marker before the declared size",
       header + "110 01011 000001 1111011 0 1 100 1", UnpackStatus::EndedEarly},
      {"repeat before any output", header + "110 01011 000001 1111011 1 101", UnpackStatus::NothingToRepeat},
      {"codes run past the end", header + "110 01011 000001 1111011 0 0", UnpackStatus::InputTruncated},
  };
  for (const Case& c : cases) {
    const Unpacked u = Unpack(Cat({{0x30, 0xFB}, FromBits(c.bits)}));
    EXPECT_EQ(u.status, c.status) << c.what;
    EXPECT_EQ(u.result, 0) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Byte pair

Bytes PairFile(uint32_t size, const Bytes& body) {
  return Cat({{0x46, 0xFB, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)}, body});
}

TEST(BytePair, HandMadeExpansion) {
  // Escape 0xFF; 0x80 -> "ab", 0x81 -> 0x80 'c' (a pair inside a pair).
  const Bytes body = {0xFF, 2, 0x80, 'a', 'b', 0x81, 0x80, 'c',
                      0x81, 0x80, 0xFF, 0x80, 'z', 0xFF, 0x00};
  const Unpacked u = Unpack(PairFile(7, body));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out, (Bytes{'a', 'b', 'c', 'a', 'b', 0x80, 'z'}));
  // The long header form: id 0x47 with flag 0xFB, size at offset 5.
  const Unpacked longForm = Unpack(Cat({{0x47, 0xFB, 0, 0, 0, 0, 0, 7}, body}));
  EXPECT_EQ(longForm.out, u.out);
}

TEST(BytePair, DamagedData) {
  struct Case { const char* what; uint32_t size; Bytes body; UnpackStatus status; };
  const Case cases[] = {
      {"pair that contains itself", 4, {0xFF, 1, 0x80, 0x80, 'a', 0x80, 0xFF, 0}, UnpackStatus::SelfReferencingPair},
      {"two pairs that contain each other", 4, {0xFF, 2, 0x80, 0x81, 'a', 0x81, 'b', 0x80, 0x80},
       UnpackStatus::SelfReferencingPair},
      {"pair table cut off", 4, {0xFF, 3, 0x80, 'a', 'b'}, UnpackStatus::InputTruncated},
      {"data cut off", 4, {0xFF, 0, 'a', 'b'}, UnpackStatus::InputTruncated},
      {"escape at the very end", 4, {0xFF, 0, 'a', 0xFF}, UnpackStatus::InputTruncated},
      {"end before the declared size", 4, {0xFF, 0, 'a', 0xFF, 0}, UnpackStatus::EndedEarly},
  };
  for (const Case& c : cases) {
    const Unpacked u = Unpack(PairFile(c.size, c.body));
    EXPECT_EQ(u.status, c.status) << c.what;
  }
}

TEST(BytePair, LongExpansionLeftBeforeRight) {
  // 1 -> "ab", 2..6 each the pair of the one before (64 bytes), 7 -> 6 'z',
  // 8 -> 'y' 7: code 8 stands for "y", 32 times "ab", then "z".
  const Bytes body = {0xFF, 8, 1, 'a', 'b', 2, 1, 1, 3, 2, 2, 4, 3, 3, 5, 4, 4, 6, 5, 5,
                      7, 6, 'z', 8, 'y', 7, 8};
  std::string expected = "y";
  for (int i = 0; i < 32; ++i) expected += "ab";
  expected += "z";
  const Unpacked u = Unpack(PairFile(uint32_t(expected.size()), body));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(std::string(u.out.begin(), u.out.end()), expected);
}

TEST(BytePair, HugeExpansionStopsAtTheDeclaredSize) {
  // Codes 1..200, each the pair of the one before: code 200 stands for 2^199
  // copies of 0xF0. Only the declared 5000 bytes are produced.
  Bytes body = {0xFF, 200, 1, 0xF0, 0xF0};
  for (int c = 2; c <= 200; ++c) {
    body.push_back(uint8_t(c));
    body.push_back(uint8_t(c - 1));
    body.push_back(uint8_t(c - 1));
  }
  body.push_back(200);
  const Unpacked u = Unpack(PairFile(5000, body));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out, Bytes(5000, 0xF0));
}

// ---------------------------------------------------------------------------
// Run and nibble

Bytes RunFile(uint32_t size, const Bytes& body) {
  return Cat({{0x4A, 0xFB, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)}, body});
}

TEST(RunNibble, HandMadePackets) {
  const Bytes body = {0x82,                // 2 fill bytes: the fill starts as 0
                      0x02, 'a', 'b',      // 2 literals
                      0x43, 'x',           // fill 'x', 3 of it
                      0x82,                // 2 more of the last fill
                      0xC4, 0x35, 0x12, 0x30,   // 0x35 and 3 bytes from nibbles 1, 2, 3
                      0xC2, 0x46, 0x90,         // 0x46 and 0x49: the low nibble is unused
                      0x01, 'q'};               // the next packet starts on the next byte
  const Unpacked u = Unpack(RunFile(16, body));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out, (Bytes{0, 0, 'a', 'b', 'x', 'x', 'x', 'x', 'x', 0x35, 0x31, 0x32, 0x33, 0x46, 0x49, 'q'}));
}

TEST(RunNibble, DamagedData) {
  struct Case { const char* what; Bytes body; UnpackStatus status; };
  const Case cases[] = {
      {"literal packet of length 0", {0x00, 0x01, 'a'}, UnpackStatus::ZeroLengthPacket},
      {"fill packet of length 0", {0x80}, UnpackStatus::ZeroLengthPacket},
      {"nibble packet of length 0", {0xC0, 0x35}, UnpackStatus::ZeroLengthPacket},
      {"literals cut off", {0x05, 'a', 'b'}, UnpackStatus::InputTruncated},
      {"fill byte missing", {0x44}, UnpackStatus::InputTruncated},
      {"nibbles cut off", {0xC5, 0x35, 0x12}, UnpackStatus::InputTruncated},
      {"no packets", {}, UnpackStatus::InputTruncated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unpack(RunFile(4, c.body)).status, c.status) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Block colour

Bytes Dxt1File(uint32_t size, int width, const Bytes& blocks) {
  return Cat({{0x18, 0xFB, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), 0,
               uint8_t(width >> 8), uint8_t(width)},
              blocks});
}

uint16_t Pixel(const Bytes& out, size_t x, size_t y, size_t width) {
  const size_t at = (y * width + x) * 2;
  return uint16_t(out[at] | out[at + 1] << 8);
}

TEST(Dxt1, HandMadeBlocksInBothModes) {
  // Four-colour block: red over blue, row 0 uses indices 0, 1, 2, 3.
  // Three-colour block: blue over red (c0 < c1), row 0 the same indices.
  const Bytes blocks = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x55, 0xFF,
                        0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
  const Unpacked u = Unpack(Dxt1File(8 * 4 * 2, 8, blocks));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  const uint16_t four[4] = {0xF800, 0x001F, (20 << 11) | 10, (10 << 11) | 20};
  const uint16_t three[4] = {0x001F, 0xF800, (15 << 11) | 15, 0};
  for (size_t x = 0; x < 4; ++x) {
    EXPECT_EQ(Pixel(u.out, x, 0, 8), four[x]) << x;
    EXPECT_EQ(Pixel(u.out, x + 4, 0, 8), three[x]) << x;
    EXPECT_EQ(Pixel(u.out, x, 1, 8), four[0]);
    EXPECT_EQ(Pixel(u.out, x, 2, 8), four[1]);
    EXPECT_EQ(Pixel(u.out, x, 3, 8), four[3]);
  }
}

TEST(Dxt1, BlockLayoutWithAPartialBlockColumnAndRow) {
  // 5 x 5 pixels: two blocks per block row, two block rows; every pixel of a
  // block takes its colour 0. The odd id reads the same header.
  const Bytes blocks = {0x11, 0x11, 0, 0, 0, 0, 0, 0, 0x22, 0x22, 0, 0, 0, 0, 0, 0,
                        0x33, 0x33, 0, 0, 0, 0, 0, 0, 0x44, 0x44, 0, 0, 0, 0, 0, 0};
  for (uint8_t id : {0x18, 0x19}) {
    Bytes file = Dxt1File(5 * 5 * 2, 5, blocks);
    file[0] = id;
    const Unpacked u = Unpack(file);
    ASSERT_EQ(u.status, UnpackStatus::Ok) << int(id);
    for (size_t y = 0; y < 5; ++y) {
      for (size_t x = 0; x < 5; ++x) {
        const uint16_t expected = y < 4 ? (x < 4 ? 0x1111 : 0x2222) : (x < 4 ? 0x3333 : 0x4444);
        EXPECT_EQ(Pixel(u.out, x, y, 5), expected) << "id " << int(id) << " at " << x << "," << y;
      }
    }
  }
}

TEST(Dxt1, MatchesReferenceDecoderOnRandomBlocks) {
  std::mt19937 rng(7);
  auto expand = [](uint32_t v, int bits) { return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4); };
  for (int trial = 0; trial < 2000; ++trial) {
    uint8_t block[8];
    for (uint8_t& b : block) b = uint8_t(rng());
    if (trial % 10 == 0) block[2] = block[0], block[3] = block[1];  // c0 == c1
    const Unpacked u = Unpack(Dxt1File(32, 4, Bytes(block, block + 8)));
    ASSERT_EQ(u.status, UnpackStatus::Ok);
    uint8_t rgba[64];
    squish::Decompress(rgba, block, squish::kDxt1);
    for (int i = 0; i < 16; ++i) {
      const uint16_t px = Pixel(u.out, size_t(i % 4), size_t(i / 4), 4);
      const int index = (block[4 + i / 4] >> (2 * (i % 4))) & 3;
      const int got[3] = {int(expand(px >> 11, 5)), int(expand((px >> 5) & 63, 6)), int(expand(px & 31, 5))};
      // End colours agree exactly; the interpolated ones are computed on 5-6-5
      // fields here and on 8-bit channels by the reference.
      const int tolerance = index < 2 ? 0 : 12;
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(got[ch], int(rgba[i * 4 + ch]), tolerance)
            << "trial " << trial << " pixel " << i << " channel " << ch << " index " << index;
      }
    }
  }
}

// Pixels with at most two colours per 4x4 block survive the block writer
// unchanged, so the decoded image must equal the input exactly.
std::vector<uint16_t> TwoColourImage(int w, int h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint16_t a = uint16_t(0x1000 * (x / 4) + 0x21 * (y / 4) + 0x0841);
      px[size_t(y * w + x)] = ((x + y) & 1) ? a : uint16_t(a + 0x0800 + 0x20);
    }
  }
  return px;
}

TEST(Dxt1, PartialBlocksAndOddSizes) {
  for (auto [w, h] : {std::pair{4, 4}, {6, 5}, {13, 9}, {1, 7}}) {
    const std::vector<uint16_t> px = TwoColourImage(w, h);
    const Unpacked u = Unpack(testsupport::encoders::PackDxt1(px, w, h));
    ASSERT_EQ(u.status, UnpackStatus::Ok) << w << "x" << h;
    ASSERT_EQ(u.out.size(), px.size() * 2);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(Pixel(u.out, size_t(x), size_t(y), size_t(w)), px[size_t(y * w + x)]) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
  // A size that ends inside a pixel and inside a block row: only the bytes up
  // to it are written, and only the blocks it reaches are needed.
  const std::vector<uint16_t> px = TwoColourImage(8, 8);
  Bytes packed = testsupport::encoders::PackDxt1(px, 8, 8);
  const uint32_t size = 8 * 4 * 2 + 3;  // one block row and one and a half pixels
  packed[2] = 0, packed[3] = 0, packed[4] = uint8_t(size);
  packed.resize(8 + 3 * 8);  // the first block of the second row is the last needed
  const Unpacked u = Unpack(packed);
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out.back(), uint8_t(px[33]));
}

TEST(Dxt1, DamagedData) {
  EXPECT_EQ(Unpack(Dxt1File(32, 0, Bytes(8, 0))).status, UnpackStatus::BadWidth);
  EXPECT_EQ(Unpack(Dxt1File(64, 4, Bytes(12, 0))).status, UnpackStatus::InputTruncated);
}

// ---------------------------------------------------------------------------
// Round trips through the fixture writers

std::vector<std::pair<std::string, Bytes>> Corpus() {
  std::vector<std::pair<std::string, Bytes>> out;
  std::mt19937 rng(42);
  Bytes random(40000);
  for (uint8_t& b : random) b = uint8_t(rng());
  out.push_back({"random", random});
  // Height-map-like: smooth 16.16 heights, little-endian int32.
  Bytes heights;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      const int32_t v = int32_t((1000 + 30 * x + 20 * y + (x * y) % 17) * 65536 / 8);
      for (int k = 0; k < 4; ++k) heights.push_back(uint8_t(v >> (8 * k)));
    }
  }
  out.push_back({"heights", heights});
  // Cell-like: 4-byte records with few distinct values, long runs.
  Bytes cells;
  for (int i = 0; i < 20000; ++i) {
    const uint8_t type = uint8_t(((i / 700) % 5) << 4);
    cells.insert(cells.end(), {0, 0, type, uint8_t(i % 97 == 0 ? 0x21 : 0)});
  }
  out.push_back({"cells", cells});
  std::string text;
  while (text.size() < 30000) text += "TEXTURE grass01 1.0 0.5\r\nOBJECT tree 12 44 0\r\n";
  out.push_back({"text", Str(text)});
  // Short periods exercise copies that overlap their source.
  for (int period = 1; period <= 17; ++period) {
    Bytes p(5000 + size_t(period));
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i % size_t(period) * 37 + 1);
    out.push_back({"period " + std::to_string(period), p});
  }
  Bytes nibbles;
  for (int i = 0; i < 3000; ++i) nibbles.push_back(uint8_t(0x70 | (rng() & 15)));
  out.push_back({"nibbles", nibbles});
  out.push_back({"one byte", {42}});
  out.push_back({"all 256 values", [] { Bytes b(256); for (int i = 0; i < 256; ++i) b[size_t(i)] = uint8_t(i); return b; }()});
  out.push_back({"same byte", Bytes(70000, 0xFF)});
  return out;
}

struct Packer {
  const char* name;
  Bytes (*pack)(const Bytes&);
};
const Packer kPackers[] = {
    {"lz", [](const Bytes& d) { return testsupport::encoders::PackLz(d); }},
    {"lz odd", [](const Bytes& d) { return testsupport::encoders::PackLz(d, true); }},
    {"huffman", [](const Bytes& d) { return testsupport::encoders::PackHuffman(d); }},
    {"huffman sum", [](const Bytes& d) { return testsupport::encoders::PackHuffman(d, 1); }},
    {"huffman sum2 odd", [](const Bytes& d) { return testsupport::encoders::PackHuffman(d, 2, true); }},
    {"byte pair", [](const Bytes& d) { return testsupport::encoders::PackBytePair(d); }},
    {"byte pair long", [](const Bytes& d) { return testsupport::encoders::PackBytePair(d, true); }},
    {"run nibble", [](const Bytes& d) { return testsupport::encoders::PackRunNibble(d); }},
};

TEST(RoundTrip, EveryCodecOnEveryKindOfData) {
  for (const Packer& p : kPackers) {
    for (const auto& [what, data] : Corpus()) {
      const Bytes packed = p.pack(data);
      const Unpacked u = Unpack(packed);
      ASSERT_EQ(u.status, UnpackStatus::Ok) << p.name << " on " << what;
      ASSERT_EQ(u.out, data) << p.name << " on " << what;
    }
  }
}

TEST(RoundTrip, HuffmanWithCodesLongerThanEightBits) {
  // Frequencies falling by half: a deep code, cut to 16 bits by the writer.
  Bytes data;
  for (int s = 0; s < 24; ++s) {
    for (int k = 0; k < (1 << (17 - std::min(s, 17))); ++k) data.push_back(uint8_t(s * 3));
  }
  std::shuffle(data.begin(), data.end(), std::mt19937(3));
  const Unpacked u = Unpack(testsupport::encoders::PackHuffman(data));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.out, data);
}

TEST(RoundTrip, LzWriterUsesEveryCommandForm) {
  // Walks the commands of the packed corpus and counts each form.
  int forms[5] = {};
  for (const auto& [what, data] : Corpus()) {
    const Bytes packed = testsupport::encoders::PackLz(data);
    size_t at = 5;
    for (;;) {
      const uint8_t b0 = packed[at];
      if (b0 < 0x80) { ++forms[0]; at += 2 + (b0 & 3); }
      else if (b0 < 0xC0) { ++forms[1]; at += 3 + (packed[at + 1] >> 6); }
      else if (b0 < 0xE0) { ++forms[2]; at += 4 + (b0 & 3); }
      else if (b0 <= 0xFB) { ++forms[3]; at += 1 + ((b0 & 0x1F) + 1) * 4; }
      else { ++forms[4]; at += 1 + (b0 & 3); break; }
    }
    EXPECT_EQ(at, packed.size()) << what;
  }
  for (int f = 0; f < 5; ++f) EXPECT_GT(forms[f], 0) << "form " << f + 1;
}

TEST(RoundTrip, TruncatedOrCorruptedInputNeverMisbehaves) {
  // Every prefix of a packed file, and files with bytes changed at random,
  // either unpack to a buffer of the declared size or fail; the guard zone
  // after the output stays untouched (checked by Unpack) and ASan watches
  // the reads.
  std::mt19937 rng(11);
  Bytes sample;
  for (int i = 0; i < 600; ++i) sample.push_back(uint8_t((i % 13) * (i % 7) + (i / 50)));
  for (const Packer& p : kPackers) {
    const Bytes packed = p.pack(sample);
    for (size_t n = 0; n < packed.size(); ++n) {
      const Bytes cut(packed.begin(), packed.begin() + long(n));
      const Unpacked u = Unpack(cut);
      if (u.status == UnpackStatus::Ok) {
        EXPECT_EQ(u.out, sample) << p.name << " cut to " << n;
      }
    }
    for (int trial = 0; trial < 300; ++trial) {
      Bytes bad = packed;
      for (int k = 0; k < 3; ++k) bad[5 + rng() % (bad.size() - 5)] = uint8_t(rng());
      Unpack(bad);
    }
  }
}

}  // namespace
}  // namespace formats

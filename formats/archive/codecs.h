// Decoders for the packed files found inside old course archives.
//
// A packed file starts with a two-byte header: a codec id (16..75) and a flag
// byte (0xFB or 0x32). The id with its lowest bit cleared picks the codec:
// 0x10 LZ, 0x18 block colour (DXT1 blocks to RGB565), 0x30/0x32/0x34 Huffman
// (the latter two with one or two running-sum passes), 0x46 byte pair and
// 0x4A run and nibble. The unpacked size is a 24-bit big-endian field whose
// position depends on the codec and on the id's lowest bit.
//
// Packed data come from outside, so every decoder is bounded by the bytes it
// is given and by the output size: input that ends early, a back-reference
// before the start of the output, a pair code that expands to itself, a
// packet that produces nothing, a malformed code table or a stream that ends
// before the declared size each give a failure status and never read or write
// out of bounds. No byte of the output beyond the unpacked size is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

// Outcome of a decode.
enum class UnpackStatus {
  Ok,
  NotPacked,           // no known codec header
  HeaderTruncated,     // data shorter than the codec's header
  OutputTooSmall,      // caller's buffer smaller than the unpacked size
  InputTruncated,      // packed data end before the output is complete
  BadBackReference,    // LZ copy reaches before the start of the output
  SelfReferencingPair, // byte-pair code whose expansion contains itself
  ZeroLengthPacket,    // run/nibble packet that would produce no bytes
  BadCodeTable,        // Huffman code lengths or symbol list malformed
  BadWidth,            // block colour data with a width of 0
  EndedEarly,          // end marker before the declared unpacked size
  NothingToRepeat,     // Huffman repeat with no byte output yet
};

// A short English description of a status, for error messages.
const char* UnpackStatusText(UnpackStatus status);

// The codec a header selects.
enum class Codec { None, Lz, Dxt1, Huffman, BytePair, RunNibble };

// What the two-byte header and the codec's own header say.
struct PackedHeader {
  Codec codec = Codec::None;
  int unpackedSize = 0;      // from the 24-bit size field
  size_t payloadOffset = 0;  // where the codec's data start (Huffman: the bit stream, size included)
  int width = 0;             // block colour only: pixels per row
  int runningSums = 0;       // Huffman only: 0, 1 or 2 running-sum passes
};

// Parses the header of `size` bytes at `data`. False (codec None) when the
// data are not packed or too short to hold the codec's header.
bool ParsePackedHeader(const uint8_t* data, size_t size, PackedHeader* header);

// 0 when the data are not packed (or too short for their header), else the
// unpacked size from the header.
int UnpackedSize(const uint8_t* data, size_t size);

// The largest size a header can declare (a 24-bit field).
constexpr int kMaxUnpackedSize = 0xFFFFFF;

// False when `size` bytes of packed data cannot possibly unpack to the size
// their header declares: LZ, run/nibble and block colour data produce at most
// a fixed number of bytes per input byte. Lets a caller refuse a damaged file
// before allocating its output.
bool UnpackedSizePlausible(const uint8_t* data, size_t size);

// Unpacks `size` bytes of packed data into `out` (room for `capacity`
// bytes). Returns the unpacked size, or 0 when the data are not packed or
// cannot be unpacked; `status`, when given, says why.
int UnpackData(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
               UnpackStatus* status = nullptr);

// The individual codecs, on the codec's data (after the header) and an
// output of exactly `outSize` bytes.
UnpackStatus UnpackLz(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize);
// `width` in pixels; output is little-endian RGB565, `width` pixels per row.
UnpackStatus UnpackDxt1(const uint8_t* src, size_t srcSize, int width, uint8_t* out, size_t outSize);
// `src` is the whole bit stream, starting with its 24-bit size and escape byte.
UnpackStatus UnpackHuffman(const uint8_t* src, size_t srcSize, int runningSums, uint8_t* out,
                           size_t outSize);
UnpackStatus UnpackBytePair(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize);
UnpackStatus UnpackRunNibble(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize);

}  // namespace formats

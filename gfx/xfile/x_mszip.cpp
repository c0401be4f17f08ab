/*
 * Expands the compressed body of an X file into one buffer. InflateMsZip reads the total size and
 * then walks the blocks, and InflateBlock appends the output of each to out. A block may copy from
 * the output before it, so blocks have to be inflated in order into the same buffer. On failure
 * out may hold partial output.
 */
#include "gfx/xfile/x_mszip.h"

#include <zlib.h>

#include <algorithm>

namespace gfx::xfile {

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kHeaderSize = 16;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Inflates one raw deflate block of exactly `expected` bytes, with the
// output so far as its dictionary.
bool InflateBlock(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out, std::string& error) {
  z_stream stream{};
  // Negative window bits select raw deflate, with no zlib header or checksum around it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    error = "cannot start the inflater";
    return false;
  }
  const size_t dictionary = std::min(out.size(), kWindow);
  if (dictionary > 0 &&
      inflateSetDictionary(&stream, out.data() + out.size() - dictionary, static_cast<uInt>(dictionary)) != Z_OK) {
    inflateEnd(&stream);
    error = "cannot set the block's window";
    return false;
  }
  const size_t start = out.size();
  // Growing out may move it, so next_out is taken afterwards. The dictionary is not affected, as
  // zlib has copied it by then.
  out.resize(start + expected);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data() + start;
  stream.avail_out = static_cast<uInt>(expected);
  int result = inflate(&stream, Z_FINISH);
  const size_t produced = expected - stream.avail_out;
  inflateEnd(&stream);
  // A stream can end with fewer bytes than expected, so reaching its end is not enough.
  if (result != Z_STREAM_END || produced != expected) {
    error = "compressed block does not inflate to its stated size";
    return false;
  }
  return true;
}

}  // namespace

bool InflateMsZip(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (size < 4) {
    error = "compressed file lacks its size field";
    return false;
  }
  const uint32_t total = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                         uint32_t(data[3]) << 24;
  // total counts the 16-byte file header, which is not part of out; this check keeps total -
  // kHeaderSize from wrapping.
  if (total < kHeaderSize) {
    error = "compressed file states a size below its header";
    return false;
  }
  size_t position = 4;
  while (position < size) {
    if (size - position < 6) {
      error = "compressed block header runs past the end of the data";
      return false;
    }
    const uint16_t uncompressed = U16(data + position);
    const uint16_t compressed = U16(data + position + 2);
    position += 4;
    // compressed includes the two CK bytes: a stated 50 leaves 48 bytes of deflate data.
    if (compressed < 2 || compressed > size - position) {
      error = "compressed block runs past the end of the data";
      return false;
    }
    if (data[position] != 'C' || data[position + 1] != 'K') {
      error = "compressed block lacks its CK signature";
      return false;
    }
    if (out.size() + uncompressed > total - kHeaderSize) {
      error = "compressed blocks exceed the stated file size";
      return false;
    }
    if (!InflateBlock(data + position + 2, compressed - 2u, uncompressed, out, error)) return false;
    position += compressed;
  }
  if (out.size() != total - kHeaderSize) {
    error = "compressed blocks fall short of the stated file size";
    return false;
  }
  return true;
}

}  // namespace gfx::xfile

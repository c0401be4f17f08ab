// The compressed X-file forms ("tzip", "bzip"): after the 16-byte header a
// 32-bit size of the whole uncompressed file (header included), then blocks
// of {16-bit uncompressed size, 16-bit compressed size, "CK", raw deflate
// data}, the compressed size counting the "CK". Each block may refer back
// into the output of the blocks before it (a 32 KiB window).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx::xfile {

// Inflates the blocks that follow the header and the size field (data and
// size cover everything after the 16-byte header). out receives the
// uncompressed bytes after the header; false with a reason on bad data.
bool InflateMsZip(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error);

}  // namespace gfx::xfile

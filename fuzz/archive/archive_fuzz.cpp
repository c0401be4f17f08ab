// Fuzz targets for the packed-file decoders and the archive directory
// reader. Each target is this file built with one FUZZ_* macro set.
//
// The per-codec targets read the output size from the first three bytes
// (limited to 256 KiB so that runs stay fast) and give the rest to the decoder;
// the output buffer is exactly that size, so ASan reports any write past it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/archive/big_archive.h"
#include "formats/archive/codecs.h"

using namespace formats;

namespace {

[[maybe_unused]] size_t OutSize(const uint8_t* data) {
  return ((size_t(data[0]) << 16) | (size_t(data[1]) << 8) | data[2]) & 0x3FFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_UNPACK)
  const int n = UnpackedSize(data, size);
  std::vector<uint8_t> out(static_cast<size_t>(n));
  UnpackData(data, size, out.data(), out.size());
#elif defined(FUZZ_ARCHIVE)
  // Directory walks, lookups by index and by every name found, the check.
  std::string why;
  CheckArchive(data, size, &why);
  const int count = ArchiveMemberCount(data, size);
  char name[256];
  for (int i = 0; i <= count && i < 64; ++i) {
    int offset = 0, memberSize = 0;
    BIG_locateentry(data, size, nullptr, i, &offset, &memberSize);
    if (const uint8_t* m = ArchiveMemberByIndex(data, size, i)) {
      volatile uint8_t sink = 0;
      for (int k = 0; k < LastMemberSize(); ++k) sink = sink ^ m[k];
    }
    if (ArchiveMemberName(data, size, i, name, sizeof name)) {
      ArchiveMemberByName(data, size, name);
    }
  }
  ArchiveMemberByName(data, size, "h01.mis");
#else
  if (size < 3) return 0;
  const size_t outSize = OutSize(data);
  std::vector<uint8_t> out(outSize);
  const uint8_t* src = data + 3;
  const size_t srcSize = size - 3;
#if defined(FUZZ_LZ)
  UnpackLz(src, srcSize, out.data(), out.size());
#elif defined(FUZZ_DXT1)
  if (srcSize < 2) return 0;
  UnpackDxt1(src + 2, srcSize - 2, (src[0] << 8) | src[1], out.data(), out.size());
#elif defined(FUZZ_HUFFMAN)
  if (srcSize < 1) return 0;
  UnpackHuffman(src + 1, srcSize - 1, src[0] % 3, out.data(), out.size());
#elif defined(FUZZ_BYTEPAIR)
  UnpackBytePair(src, srcSize, out.data(), out.size());
#elif defined(FUZZ_RUNNIBBLE)
  UnpackRunNibble(src, srcSize, out.data(), out.size());
#endif
#endif
  return 0;
}

/*
 * Runs each fill and copy variant beside memset and memcpy and compares whole buffers, so a wrong
 * byte in the range and a stray write outside it both show. A second test runs Fill and Copy with
 * the detected processor flags, which are process-wide and are therefore set back at the end.
 */
#include "converter/runtime/memory_moves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace holtmere::runtime {
namespace {

using FillFunction = void (*)(void*, int, size_t);
using CopyFunction = void (*)(void*, const void*, size_t);

// Bytes left in front of the destination. The furthest write ends at 40 + 63 + 1000 = 1103 of
// 1200, which leaves 97 bytes behind it.
constexpr size_t kGuard = 40;

// Every destination alignment 0..63 and lengths around the block sizes,
// against memset and memcpy on buffers whose surroundings must stay as
// they were.
TEST(MemoryMoves, EveryVariantAtEveryAlignmentMatchesMemsetAndMemcpy) {
  const struct {
    const char* name;
    FillFunction fill;
    CopyFunction copy;
  } variants[] = {{"32-bit words", FillWords32, CopyWords32},
                  {"64-bit words", FillWords64, CopyWords64},
                  {"16-byte blocks", FillBlocks128, CopyBlocks128},
                  {"chosen", Fill, Copy}};
  const size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 1000};
  std::vector<uint8_t> source(1200), got(1200), want(1200);
  // As 7 is odd, the pattern repeats only after 256 bytes, so a copy from a slightly wrong place
  // shows.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 3);
  for (const auto& v : variants) {
    for (size_t destOffset = 0; destOffset < 64; ++destOffset) {
      for (size_t n : lengths) {
        // Varies the source alignment apart from the destination's: offset 1 and length 4 give 9.
        const size_t srcOffset = (destOffset * 5 + n) % 17;
        for (auto* buffer : {&got, &want}) std::fill(buffer->begin(), buffer->end(), 0xEE);
        // The value is wider than a byte; as with memset, only its low byte, 0xA5, may be written.
        v.fill(got.data() + kGuard + destOffset, 0x1A5, n);
        std::memset(want.data() + kGuard + destOffset, 0xA5, n);
        ASSERT_EQ(got, want) << v.name << " fill at +" << destOffset << " of " << n;
        v.copy(got.data() + kGuard + destOffset, source.data() + srcOffset, n);
        std::memcpy(want.data() + kGuard + destOffset, source.data() + srcOffset, n);
        ASSERT_EQ(got, want) << v.name << " copy at +" << destOffset << " from +" << srcOffset << " of " << n;
      }
    }
  }
}

TEST(MemoryMoves, FlagsChooseTheVariant) {
  EXPECT_FALSE(GetProcessorFlags().streamingSimd) << "the program sets no flag";
  const ProcessorFlags detected = DetectProcessorFlags();
#if defined(__x86_64__)
  EXPECT_TRUE(detected.streamingSimd);
  EXPECT_TRUE(detected.floatingPoint);
#endif
  SetProcessorFlags(detected);
  std::vector<uint8_t> a(300, 0), b(300, 1);
  // Fills a[3] to a[292]; the copy lands in b[1] to b[290], so b[0] and b[291] must keep their 1.
  Fill(a.data() + 3, 9, 290);
  Copy(b.data() + 1, a.data() + 3, 290);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 9);
  EXPECT_EQ(b[290], 9);
  EXPECT_EQ(b[291], 1);
  SetProcessorFlags({});
}

}  // namespace
}  // namespace holtmere::runtime

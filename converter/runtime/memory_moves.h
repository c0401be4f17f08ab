// Memory fill and copy in several processor variants. Each variant moves
// the unaligned head of the destination and the tail with 4-, 2- and 1-byte
// moves and the aligned middle in its own units: 32-bit words; 64-bit words
// (the floating-point and multimedia variant); or, with the streaming-SIMD
// extensions, 16-byte blocks with non-temporal stores into a destination
// aligned to 32. Fill and Copy choose by the processor flags, which the
// program never sets, so the 32-bit variant runs unless a caller sets them.
#pragma once

#include <cstddef>

namespace holtmere::runtime {

struct ProcessorFlags {
  bool streamingSimd = false;
  bool multimedia = false;
  bool floatingPoint = false;
};

ProcessorFlags GetProcessorFlags();
void SetProcessorFlags(const ProcessorFlags& flags);
// What the processor running the program offers.
ProcessorFlags DetectProcessorFlags();

// n bytes of `value` (its low byte), and n bytes from src (not
// overlapping), by the variant the flags choose.
void Fill(void* dest, int value, size_t n);
void Copy(void* dest, const void* src, size_t n);

void FillWords32(void* dest, int value, size_t n);
void FillWords64(void* dest, int value, size_t n);
void FillBlocks128(void* dest, int value, size_t n);
void CopyWords32(void* dest, const void* src, size_t n);
void CopyWords64(void* dest, const void* src, size_t n);
void CopyBlocks128(void* dest, const void* src, size_t n);

}  // namespace holtmere::runtime

/*
 * Fills and copies memory through one shared routine, MoveAligned, which walks an offset from head
 * to tail. A small move type supplies the 1- to 8-byte steps for either filling or copying, and
 * each variant passes its own block step and alignment. Fill and Copy pick the variant from the
 * process-wide flags at each call.
 */
#include "converter/runtime/memory_moves.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define HOLTMERE_HAVE_SSE2 1
#endif

namespace holtmere::runtime {

namespace {

// All flags start false, which selects the 32-bit variants. No lock guards them, so set them
// before other threads fill or copy.
ProcessorFlags g_flags;

// Moves of 1, 2, 4 or 8 bytes at one offset; memcpy of a constant size
// compiles to one load and one store.
struct FillMoves {
  uint8_t* d;
  // All eight bytes are equal, so a move of any size at any offset writes the right value.
  uint64_t pattern;
  template <size_t N>
  void Move(size_t at) const {
    std::memcpy(d + at, &pattern, N);
  }
};

struct CopyMoves {
  uint8_t* d;
  const uint8_t* s;
  template <size_t N>
  void Move(size_t at) const {
    std::memcpy(d + at, s + at, N);
  }
};

// The head up to `align` (a power of two, 4 or more) with 1-, 2- and 4-byte
// moves, the middle in `Block`-byte units by `block`, the tail with 4-, 2-
// and 1-byte moves.
template <size_t Block, class Moves, class BlockMove>
void MoveAligned(const Moves& moves, uint8_t* d, size_t n, size_t align, BlockMove block) {
  // For a destination address ending in 3, n = 20 and 8-byte blocks aligned to 8, the steps are 1
  // and 4 (now aligned), one block of 8, then 4, 2 and 1. Each step first checks the bytes left,
  // so n - at cannot wrap below zero.
  size_t at = 0;
  auto misaligned = [&](size_t mask) { return (reinterpret_cast<uintptr_t>(d + at) & mask) != 0; };
  auto move = [&](auto size) {
    moves.template Move<decltype(size)::value>(at);
    at += decltype(size)::value;
  };
  using One = std::integral_constant<size_t, 1>;
  using Two = std::integral_constant<size_t, 2>;
  using Four = std::integral_constant<size_t, 4>;
  if (misaligned(1) && n - at >= 1) move(One{});
  if (misaligned(2) && n - at >= 2) move(Two{});
  while (misaligned(align - 1) && n - at >= 4) move(Four{});
  // A short range may run out before alignment is reached. The blocks must then be skipped,
  // because streamed stores fault on an unaligned address; the tail moves finish the job.
  if (!misaligned(align - 1))
    for (; n - at >= Block; at += Block) block(at);
  while (n - at >= 4) move(Four{});
  if (n - at >= 2) move(Two{});
  if (n - at >= 1) move(One{});
}

// Only the low byte counts: 0x1AB gives 0xAB repeated eight times.
uint64_t Pattern(int value) { return 0x0101010101010101ull * static_cast<uint8_t>(value); }

}  // namespace

ProcessorFlags GetProcessorFlags() { return g_flags; }
void SetProcessorFlags(const ProcessorFlags& flags) { g_flags = flags; }

// This only reports; the result takes effect when passed to SetProcessorFlags.
ProcessorFlags DetectProcessorFlags() {
  ProcessorFlags flags;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  flags.floatingPoint = true;  // every processor of these families has it
  flags.multimedia = __builtin_cpu_supports("mmx");
#if HOLTMERE_HAVE_SSE2
  // Left false in builds without SSE2, where the 128-bit functions merely forward.
  flags.streamingSimd = __builtin_cpu_supports("sse2");
#endif
#endif
  return flags;
}

void FillWords32(void* dest, int value, size_t n) {
  const FillMoves m{static_cast<uint8_t*>(dest), Pattern(value)};
  MoveAligned<4>(m, m.d, n, 4, [&](size_t at) { m.Move<4>(at); });
}

void FillWords64(void* dest, int value, size_t n) {
  const FillMoves m{static_cast<uint8_t*>(dest), Pattern(value)};
  MoveAligned<8>(m, m.d, n, 8, [&](size_t at) { m.Move<8>(at); });
}

void CopyWords32(void* dest, const void* src, size_t n) {
  const CopyMoves m{static_cast<uint8_t*>(dest), static_cast<const uint8_t*>(src)};
  MoveAligned<4>(m, m.d, n, 4, [&](size_t at) { m.Move<4>(at); });
}

void CopyWords64(void* dest, const void* src, size_t n) {
  const CopyMoves m{static_cast<uint8_t*>(dest), static_cast<const uint8_t*>(src)};
  MoveAligned<8>(m, m.d, n, 8, [&](size_t at) { m.Move<8>(at); });
}

#if HOLTMERE_HAVE_SSE2
void FillBlocks128(void* dest, int value, size_t n) {
  const FillMoves m{static_cast<uint8_t*>(dest), Pattern(value)};
  const __m128i block = _mm_set1_epi8(static_cast<char>(value));
  // Alignment to 32 also meets the 16 bytes the store demands, and steps of 16 keep it.
  MoveAligned<16>(m, m.d, n, 32, [&](size_t at) { _mm_stream_si128(reinterpret_cast<__m128i*>(m.d + at), block); });
  _mm_sfence();  // the streamed stores are seen before anything after
}

void CopyBlocks128(void* dest, const void* src, size_t n) {
  const CopyMoves m{static_cast<uint8_t*>(dest), static_cast<const uint8_t*>(src)};
  MoveAligned<16>(m, m.d, n, 32, [&](size_t at) {
    // Only the destination was aligned, so the source needs the unaligned load.
    _mm_stream_si128(reinterpret_cast<__m128i*>(m.d + at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.s + at)));
  });
  _mm_sfence();
}
#else
// Without the extensions the 64-bit variant does the work.
void FillBlocks128(void* dest, int value, size_t n) { FillWords64(dest, value, n); }
void CopyBlocks128(void* dest, const void* src, size_t n) { CopyWords64(dest, src, n); }
#endif

void Fill(void* dest, int value, size_t n) {
  // Streaming wins when several flags are set; the other two share the 64-bit variant.
  if (g_flags.streamingSimd) FillBlocks128(dest, value, n);
  else if (g_flags.multimedia || g_flags.floatingPoint) FillWords64(dest, value, n);
  else FillWords32(dest, value, n);
}

void Copy(void* dest, const void* src, size_t n) {
  if (g_flags.streamingSimd) CopyBlocks128(dest, src, n);
  else if (g_flags.multimedia || g_flags.floatingPoint) CopyWords64(dest, src, n);
  else CopyWords32(dest, src, n);
}

}  // namespace holtmere::runtime

#include "formats/archive/codecs.h"

#include <array>
#include <cstring>
#include <vector>

#include "formats/image/dxt.h"

namespace formats {

namespace {

uint32_t Be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

}  // namespace

const char* UnpackStatusText(UnpackStatus status) {
  switch (status) {
    case UnpackStatus::Ok: return "unpacked";
    case UnpackStatus::NotPacked: return "data are not packed in a known way";
    case UnpackStatus::HeaderTruncated: return "packed data too short for their header";
    case UnpackStatus::OutputTooSmall: return "output buffer smaller than the unpacked size";
    case UnpackStatus::InputTruncated: return "packed data end before the output is complete";
    case UnpackStatus::BadBackReference: return "copy reaches before the start of the output";
    case UnpackStatus::SelfReferencingPair: return "byte-pair code expands to itself";
    case UnpackStatus::ZeroLengthPacket: return "packet of length 0";
    case UnpackStatus::BadCodeTable: return "malformed code table";
    case UnpackStatus::BadWidth: return "image width of 0";
    case UnpackStatus::EndedEarly: return "end marker before the declared unpacked size";
    case UnpackStatus::NothingToRepeat: return "repeat before any byte was output";
  }
  return "unknown unpack status";
}

bool ParsePackedHeader(const uint8_t* data, size_t size, PackedHeader* header) {
  PackedHeader h;
  *header = h;
  if (data == nullptr || size < 2) return false;
  const uint8_t id = data[0];
  const uint8_t flag = data[1];
  if (id < 16 || id > 75 || (flag != 0xFB && flag != 0x32)) return false;
  const bool odd = (id & 1) != 0;
  size_t sizeAt = 0;
  switch (id & ~1) {
    case 0x10:
      h.codec = Codec::Lz;
      sizeAt = odd ? 5 : 2;
      h.payloadOffset = sizeAt + 3;
      break;
    case 0x18:
      h.codec = Codec::Dxt1;
      sizeAt = 2;
      h.payloadOffset = 8;
      break;
    case 0x30:
    case 0x32:
    case 0x34:
      h.codec = Codec::Huffman;
      sizeAt = odd ? 5 : 2;
      h.payloadOffset = sizeAt;  // the bit stream starts with the size
      if (flag == 0xFB) h.runningSums = (id & ~1) == 0x32 ? 1 : (id & ~1) == 0x34 ? 2 : 0;
      break;
    case 0x46:
      h.codec = Codec::BytePair;
      sizeAt = (id == 0x47 && flag == 0xFB) ? 5 : 2;
      h.payloadOffset = sizeAt + 3;
      break;
    case 0x4A:
      h.codec = Codec::RunNibble;
      sizeAt = 2;
      h.payloadOffset = 5;
      break;
    default:
      return false;
  }
  // The Huffman stream must hold at least its size and escape byte.
  const size_t needed = h.codec == Codec::Huffman ? sizeAt + 4 : h.payloadOffset;
  if (size < needed) return false;
  h.unpackedSize = int(Be24(data + sizeAt));
  if (h.codec == Codec::Dxt1) h.width = int(Be16(data + 6));
  *header = h;
  return true;
}

int UnpackedSize(const uint8_t* data, size_t size) {
  PackedHeader h;
  return ParsePackedHeader(data, size, &h) ? h.unpackedSize : 0;
}

bool UnpackedSizePlausible(const uint8_t* data, size_t size) {
  PackedHeader h;
  if (!ParsePackedHeader(data, size, &h)) return false;
  const uint64_t in = size - h.payloadOffset;
  const uint64_t out = uint64_t(h.unpackedSize);
  switch (h.codec) {
    case Codec::Lz: return out <= 257 * in;        // 4 command bytes copy up to 1028
    case Codec::RunNibble: return out <= 63 * in;  // 1 packet byte fills up to 63
    case Codec::Dxt1: return out <= 32 * (in / 8); // 8 bytes per 4 x 4 block
    default: return true;                          // repeats and pairs expand without bound
  }
}

int UnpackData(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
               UnpackStatus* status) {
  UnpackStatus dummy;
  UnpackStatus& st = status ? *status : dummy;
  PackedHeader h;
  if (!ParsePackedHeader(data, size, &h)) {
    bool known = false;
    if (data != nullptr && size >= 2) {
      const uint8_t id = data[0];
      const uint8_t base = id & ~1;
      known = id >= 16 && id <= 75 && (data[1] == 0xFB || data[1] == 0x32) &&
              (base == 0x10 || base == 0x18 || base == 0x30 || base == 0x32 || base == 0x34 ||
               base == 0x46 || base == 0x4A);
    }
    st = known ? UnpackStatus::HeaderTruncated : UnpackStatus::NotPacked;
    return 0;
  }
  const size_t outSize = size_t(h.unpackedSize);
  if (!UnpackedSizePlausible(data, size)) {
    st = UnpackStatus::InputTruncated;
    return 0;
  }
  if (capacity < outSize || (outSize > 0 && out == nullptr)) {
    st = UnpackStatus::OutputTooSmall;
    return 0;
  }
  const uint8_t* src = data + h.payloadOffset;
  const size_t srcSize = size - h.payloadOffset;
  switch (h.codec) {
    case Codec::Lz: st = UnpackLz(src, srcSize, out, outSize); break;
    case Codec::Dxt1: st = UnpackDxt1(src, srcSize, h.width, out, outSize); break;
    case Codec::Huffman: st = UnpackHuffman(src, srcSize, h.runningSums, out, outSize); break;
    case Codec::BytePair: st = UnpackBytePair(src, srcSize, out, outSize); break;
    case Codec::RunNibble: st = UnpackRunNibble(src, srcSize, out, outSize); break;
    case Codec::None: st = UnpackStatus::NotPacked; break;
  }
  return st == UnpackStatus::Ok ? h.unpackedSize : 0;
}

// ---------------------------------------------------------------------------
// LZ

namespace {

// Forward byte copy of n bytes from dist back; the regions may overlap, in
// which case the copy repeats what it has just written.
inline void CopyMatchSlow(uint8_t* op, size_t dist, size_t n) {
  const uint8_t* from = op - dist;
  if (dist == 1) {
    std::memset(op, *from, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) op[i] = from[i];
}

// Same as CopyMatchSlow, but may write up to 31 bytes past op + n; the
// caller guarantees that room.
inline void CopyMatchFast(uint8_t* op, size_t dist, size_t n) {
  const uint8_t* from = op - dist;
  if (dist >= 16) {
    // Most copies are 16 bytes or less: one step, and the rest only when
    // needed.
    std::memcpy(op, from, 16);
    if (n > 16) {
      std::memcpy(op + 16, from + 16, 16);
      for (size_t k = 32; k < n; k += 16) std::memcpy(op + k, from + k, 16);
    }
  } else {
    // The output repeats with period dist, and so with every multiple of
    // it: after the first 16 bytes, whole 16-byte steps copy from the
    // smallest multiple of dist that is at least 16 back.
    for (size_t i = 0; i < 16; ++i) op[i] = from[i];
    const size_t period = dist * ((16 + dist - 1) / dist);
    for (size_t k = 16; k < n; k += 16) std::memcpy(op + k, op + k - period, 16);
  }
}

// What the command byte alone says of a copy command (b0 below 0xE0): its
// length in bytes, and the parts of its literal count, copy length and
// distance that it fixes. What the bytes after it add is a shift and a mask
// of its first four bytes read big-endian (b0 b1 b2 b3), so that a command
// decodes without branching on its form.
struct alignas(16) LzCopyForm {
  uint8_t length;       // command bytes: 2, 3 or 4
  uint8_t literals;     // literal count, without what b1 adds
  uint8_t literalMask;  // mask of the word >> 22 (b1's top two bits) added to the literals
  uint8_t distanceShift;
  uint16_t copy;      // copy length, without what b3 adds
  uint16_t copyMask;  // mask of the word (b3) added to the copy length
  uint32_t distance;  // distance, without what b1 and b2 add
  uint32_t distanceMask;
};

constexpr LzCopyForm LzCopyFormOf(uint32_t b0) {
  if (b0 < 0x80) return {2, uint8_t(b0 & 3), 0, 16, uint16_t(((b0 >> 2) & 7) + 3), 0, ((b0 & 0x60) << 3) + 1, 0xFF};
  if (b0 < 0xC0) return {3, 0, 3, 8, uint16_t((b0 & 0x3F) + 4), 0, 1, 0x3FFF};
  return {4, uint8_t(b0 & 3), 0, 8, uint16_t(((b0 & 0x0C) << 6) + 5), 0xFF, ((b0 & 0x10) << 12) + 1, 0xFFFF};
}

constexpr std::array<LzCopyForm, 0xE0> MakeLzCopyForms() {
  std::array<LzCopyForm, 0xE0> t{};
  for (uint32_t b = 0; b < 0xE0; ++b) t[b] = LzCopyFormOf(b);
  return t;
}
constexpr std::array<LzCopyForm, 0xE0> kLzCopyForms = MakeLzCopyForms();

// Literal count, copy length and distance of the copy command whose first
// four bytes are b (bytes past the command are masked out).
inline void LzCopyFields(const LzCopyForm& f, const uint8_t* b, size_t* lit, size_t* n, size_t* dist) {
  uint32_t word;
  std::memcpy(&word, b, 4);
  word = __builtin_bswap32(word);
  *lit = f.literals + ((word >> 22) & f.literalMask);
  *n = f.copy + (word & f.copyMask);
  *dist = f.distance + ((word >> f.distanceShift) & f.distanceMask);
}

// Literal count of a command of literals alone (b0 from 0xE0): 4 to 112 for
// 0xE0-0xFB, 0 to 3 for the last command (0xFC-0xFF).
constexpr size_t LzLiteralRun(uint32_t b0) { return b0 <= 0xFB ? ((b0 & 0x1F) + 1) * 4 : b0 & 3; }

}  // namespace

UnpackStatus UnpackLz(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize) {
  const uint8_t* ip = src;
  const uint8_t* const iend = src + srcSize;
  uint8_t* op = out;
  uint8_t* const oend = out + outSize;
  if (outSize == 0) return UnpackStatus::Ok;

  // Largest output of one command is 3 literals + 1028 copied bytes, or 112
  // literals; the largest input is 4 command bytes + 112 literals. With this
  // much room on both sides a command needs no clamping and copies may
  // overshoot by up to 31 bytes.
  constexpr size_t kOutMargin = 1028 + 3 + 32;
  constexpr size_t kInMargin = 4 + 112 + 8;

  for (;;) {
    // Fast path: no bounds need checking inside the command, other than the
    // distance.
    while (size_t(oend - op) >= kOutMargin && size_t(iend - ip) >= kInMargin) {
      const uint32_t b0 = ip[0];
      size_t lit, n, dist;
      if (b0 >= 0xE0) {
        if (b0 > 0xFB) break;  // the last command goes through the careful path
        // 4 to 112 literals, copied in whole 16-byte steps: the margins
        // hold the overshoot, which what follows overwrites.
        lit = LzLiteralRun(b0);
        for (size_t k = 0; k < lit; k += 16) std::memcpy(op + k, ip + 1 + k, 16);
        op += lit;
        ip += 1 + lit;
        continue;
      }
      const LzCopyForm& f = kLzCopyForms[b0];
      LzCopyFields(f, ip, &lit, &n, &dist);
      std::memcpy(op, ip + f.length, 4);  // up to 3 literals; bytes past them are overwritten by what follows
      ip += f.length + lit;
      op += lit;
      if (__builtin_expect(dist > size_t(op - out), 0)) return UnpackStatus::BadBackReference;
      CopyMatchFast(op, dist, n);
      op += n;
    }

    // Careful path near either end.
    if (op == oend) return UnpackStatus::Ok;
    if (ip >= iend) return UnpackStatus::InputTruncated;
    const uint32_t b0 = ip[0];
    const bool copies = b0 < 0xE0;
    const size_t cmdLen = copies ? kLzCopyForms[b0].length : 1;
    if (size_t(iend - ip) < cmdLen) return UnpackStatus::InputTruncated;
    size_t lit = copies ? 0 : LzLiteralRun(b0), n = 0, dist = 0;
    const bool last = b0 > 0xFB;
    if (copies) {
      uint8_t bytes[4] = {};
      std::memcpy(bytes, ip, cmdLen);
      LzCopyFields(kLzCopyForms[b0], bytes, &lit, &n, &dist);
    }
    ip += cmdLen;

    size_t take = lit;
    const size_t room = size_t(oend - op);
    if (take > room) take = room;
    if (take > size_t(iend - ip)) return UnpackStatus::InputTruncated;
    std::memcpy(op, ip, take);
    op += take;
    ip += take;
    if (op == oend) return UnpackStatus::Ok;
    if (last) return UnpackStatus::EndedEarly;
    if (n == 0) continue;
    if (dist > size_t(op - out)) return UnpackStatus::BadBackReference;
    if (n > size_t(oend - op)) n = size_t(oend - op);
    CopyMatchSlow(op, dist, n);
    op += n;
  }
}

// ---------------------------------------------------------------------------
// Block colour

UnpackStatus UnpackDxt1(const uint8_t* src, size_t srcSize, int width, uint8_t* out, size_t outSize) {
  if (outSize == 0) return UnpackStatus::Ok;
  if (width <= 0) return UnpackStatus::BadWidth;
  const size_t w = size_t(width);
  const size_t rowBytes = w * 2;
  const size_t blocksPerRow = (w + 3) / 4;
  const uint8_t* ip = src;
  const uint8_t* const iend = src + srcSize;
  for (size_t by = 0;; ++by) {
    const size_t y0 = by * 4;
    if (y0 * rowBytes >= outSize) return UnpackStatus::Ok;
    for (size_t bx = 0; bx < blocksPerRow; ++bx) {
      const size_t x0 = bx * 4;
      const size_t first = y0 * rowBytes + x0 * 2;
      if (first >= outSize) return UnpackStatus::Ok;
      if (iend - ip < 8) return UnpackStatus::InputTruncated;
      uint16_t pal[4];
      Dxt1Palette(uint16_t(ip[0] | (ip[1] << 8)), uint16_t(ip[2] | (ip[3] << 8)), pal);
      const size_t cols = w - x0 < 4 ? w - x0 : 4;
      const bool whole = first + 3 * rowBytes + cols * 2 <= outSize;
      for (size_t r = 0; r < 4; ++r) {
        uint32_t bits = ip[4 + r];
        const size_t rowStart = first + r * rowBytes;
        for (size_t c = 0; c < cols; ++c, bits >>= 2) {
          const uint16_t px = pal[bits & 3];
          const size_t at = rowStart + c * 2;
          if (whole || at + 2 <= outSize) {
            out[at] = uint8_t(px);
            out[at + 1] = uint8_t(px >> 8);
          } else if (at < outSize) {
            out[at] = uint8_t(px);  // an odd size ends inside this pixel
          }
        }
      }
      ip += 8;
    }
  }
}

// ---------------------------------------------------------------------------
// Huffman

namespace {

// MSB-first bit reader. Past the end it supplies zero bits and counts them,
// so a caller can tell whether it consumed bits that are not there.
class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  // Makes more than 48 bits available: three codes of up to 16 bits.
  inline void Refill() {
    if (count_ > 48) return;
    if (end_ - p_ >= 8) {
      // Whole bytes that fit go in at once; the bits of a partly fitting byte
      // are the true stream bits too, so the next refill ORs them in again
      // unchanged.
      uint64_t v;
      std::memcpy(&v, p_, 8);
      v = __builtin_bswap64(v);
      buf_ |= v >> count_;
      const int bytes = (63 - count_) >> 3;
      p_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 48) {
      uint64_t byte = 0;
      if (p_ < end_) {
        byte = *p_++;
      } else {
        ++phantom_;
      }
      buf_ |= byte << (56 - count_);
      count_ += 8;
    }
  }
  // Next n bits (n <= 32) without consuming them; Refill first.
  inline uint32_t Peek(int n) const { return n == 0 ? 0 : uint32_t(buf_ >> (64 - n)); }
  inline void Skip(int n) {
    buf_ <<= n;
    count_ -= n;
  }
  inline uint32_t Get(int n) {
    Refill();
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // True when bits beyond the end of the data have been consumed.
  inline bool Overrun() const { return phantom_ != 0 && int64_t(phantom_) * 8 > count_; }
  // True when the next n bits reach beyond the end of the data.
  inline bool Beyond(int n) const { return phantom_ != 0 && int64_t(phantom_) * 8 > count_ - n; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buf_ = 0;
  int count_ = 0;
  size_t phantom_ = 0;
};

// Reads one variable-length number. Fails with InputTruncated when it runs
// past the end of the data, BadCodeTable when it is longer than any valid
// number can be.
UnpackStatus ReadNumber(BitReader& br, uint32_t* value) {
  br.Refill();
  if (br.Peek(1)) {
    *value = br.Peek(3) - 4;
    br.Skip(3);
    return br.Overrun() ? UnpackStatus::InputTruncated : UnpackStatus::Ok;
  }
  // Count the zeros before the next 1 bit.
  const uint32_t window = br.Peek(32);
  const int z = window == 0 ? 32 : __builtin_clz(window);
  if (z > 24) return br.Beyond(z + 1) ? UnpackStatus::InputTruncated : UnpackStatus::BadCodeTable;
  br.Skip(z + 1);
  const int n = z <= 15 ? z + 2 : z + 3;
  *value = br.Get(n) + (uint32_t(1) << n) - 4;
  return br.Overrun() ? UnpackStatus::InputTruncated : UnpackStatus::Ok;
}

constexpr int kMaxCodeLength = 16;

constexpr int kFastBits = 11;

struct HuffmanTable {
  // Fast table on the next kFastBits bits: symbol in the low byte, length
  // above it; length 0 means the code is longer.
  std::array<uint16_t, 1 << kFastBits> fast{};
  // For lengths above kFastBits: left-justified (16-bit) end code; for every
  // length: first code and the index of its first symbol.
  uint32_t endCode[kMaxCodeLength + 2] = {};
  uint32_t firstCode[kMaxCodeLength + 2] = {};
  uint32_t firstIndex[kMaxCodeLength + 2] = {};
  int maxLength = 0;
  uint8_t symbols[256] = {};
};

UnpackStatus ReadTable(BitReader& br, HuffmanTable& t) {
  uint32_t counts[kMaxCodeLength + 2] = {};
  uint32_t code = 0;
  uint32_t total = 0;
  int L = 0;
  for (;;) {
    ++L;
    if (L > kMaxCodeLength) return UnpackStatus::BadCodeTable;
    uint32_t c;
    if (const UnpackStatus st = ReadNumber(br, &c); st != UnpackStatus::Ok) return st;
    if (c > 256 || total + c > 256) return UnpackStatus::BadCodeTable;
    counts[L] = c;
    t.firstCode[L] = code;
    t.firstIndex[L] = total;
    total += c;
    const uint32_t reach = code + c;
    if (reach > (uint32_t(1) << L)) return UnpackStatus::BadCodeTable;
    if (c > 0 && reach == (uint32_t(1) << L)) break;
    code = reach * 2;
  }
  t.maxLength = L;

  // Symbols: each number counts forward among the values not yet taken.
  bool taken[256] = {};
  int cursor = -1;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t v;
    if (const UnpackStatus st = ReadNumber(br, &v); st != UnpackStatus::Ok) return st;
    const uint32_t free = 256 - i;
    uint32_t steps = v % free + 1;
    int pos = cursor;
    while (steps > 0) {
      pos = (pos + 1) & 255;
      if (!taken[pos]) --steps;
    }
    taken[pos] = true;
    cursor = pos;
    t.symbols[i] = uint8_t(pos);
  }

  // Fast table for the short codes.
  for (int len = 1; len <= L && len <= kFastBits; ++len) {
    for (uint32_t k = 0; k < counts[len]; ++k) {
      const uint32_t c = t.firstCode[len] + k;
      const uint32_t start = c << (kFastBits - len);
      const uint32_t span = uint32_t(1) << (kFastBits - len);
      const uint16_t entry = uint16_t((len << 8) | t.symbols[t.firstIndex[len] + k]);
      for (uint32_t e = 0; e < span; ++e) t.fast[start + e] = entry;
    }
  }
  for (int len = kFastBits + 1; len <= L; ++len) {
    t.endCode[len] = (t.firstCode[len] + counts[len]) << (16 - len);
  }
  return UnpackStatus::Ok;
}

// One symbol from at least 16 available bits (the caller refills).
inline uint8_t DecodeSymbol(BitReader& br, const HuffmanTable& t) {
  const uint16_t e = t.fast[br.Peek(kFastBits)];
  if (e >> 8) {
    br.Skip(e >> 8);
    return uint8_t(e);
  }
  const uint32_t v = br.Peek(16);
  int len = kFastBits + 1;
  while (len < t.maxLength && v >= t.endCode[len]) ++len;
  const uint32_t code = v >> (16 - len);
  br.Skip(len);
  return t.symbols[t.firstIndex[len] + (code - t.firstCode[len])];
}

}  // namespace

UnpackStatus UnpackHuffman(const uint8_t* src, size_t srcSize, int runningSums, uint8_t* out,
                           size_t outSize) {
  BitReader br(src, srcSize);
  br.Get(24);  // the unpacked size, already known to the caller
  const uint8_t escape = uint8_t(br.Get(8));
  if (br.Overrun()) return UnpackStatus::InputTruncated;
  HuffmanTable t;
  const UnpackStatus tableStatus = ReadTable(br, t);
  if (tableStatus != UnpackStatus::Ok) return tableStatus;

  uint8_t* op = out;
  uint8_t* const oend = out + outSize;
  while (op < oend) {
    // Up to three symbols from one refill, with one check for bits read
    // past the end of the data: those read as zeros and only end the decode.
    br.Refill();
    uint8_t sym = DecodeSymbol(br, t);
    if (sym != escape && op + 3 <= oend) {
      *op++ = sym;
      sym = DecodeSymbol(br, t);
      if (sym != escape) {
        *op++ = sym;
        sym = DecodeSymbol(br, t);
        if (sym != escape) *op++ = sym;
      }
    } else if (sym != escape) {
      *op++ = sym;
    }
    if (br.Overrun()) return UnpackStatus::InputTruncated;
    if (sym != escape) continue;
    uint32_t r;
    if (const UnpackStatus st = ReadNumber(br, &r); st != UnpackStatus::Ok) return st;
    if (r > 0) {
      if (op == out) return UnpackStatus::NothingToRepeat;
      size_t n = r;
      if (n > size_t(oend - op)) n = size_t(oend - op);
      std::memset(op, op[-1], n);
      op += n;
    } else if (br.Get(1)) {
      if (br.Overrun()) return UnpackStatus::InputTruncated;
      return UnpackStatus::EndedEarly;
    } else {
      *op++ = uint8_t(br.Get(8));
    }
    if (br.Overrun()) return UnpackStatus::InputTruncated;
  }

  for (int pass = 0; pass < runningSums; ++pass) {
    uint8_t sum = 0;
    for (size_t i = 0; i < outSize; ++i) {
      sum = uint8_t(sum + out[i]);
      out[i] = sum;
    }
  }
  return UnpackStatus::Ok;
}

// ---------------------------------------------------------------------------
// Byte pair

UnpackStatus UnpackBytePair(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize) {
  if (srcSize < 2) return outSize == 0 ? UnpackStatus::Ok : UnpackStatus::InputTruncated;
  const uint8_t escape = src[0];
  const size_t pairs = src[1];
  if (srcSize < 2 + 3 * pairs) return UnpackStatus::InputTruncated;
  bool isPair[256] = {};
  uint8_t left[256], right[256];
  for (size_t i = 0; i < pairs; ++i) {
    const uint8_t* t = src + 2 + 3 * i;
    isPair[t[0]] = true;
    left[t[0]] = t[1];
    right[t[0]] = t[2];
  }

  // Reject cycles: a pair whose expansion reaches itself would never end.
  {
    uint8_t state[256] = {};  // 0 unvisited, 1 on the path, 2 done
    struct Frame { uint8_t code; uint8_t next; };
    Frame stack[257];
    for (int start = 0; start < 256; ++start) {
      if (!isPair[start] || state[start]) continue;
      int depth = 0;
      stack[depth++] = {uint8_t(start), 0};
      state[start] = 1;
      while (depth > 0) {
        Frame& f = stack[depth - 1];
        if (f.next == 2) {
          state[f.code] = 2;
          --depth;
          continue;
        }
        const uint8_t child = f.next++ == 0 ? left[f.code] : right[f.code];
        if (!isPair[child]) continue;
        if (state[child] == 1) return UnpackStatus::SelfReferencingPair;
        if (state[child] == 0) {
          state[child] = 1;
          stack[depth++] = {child, 0};
        }
      }
    }
  }

  // Short expansions are flattened once; longer ones are expanded on the fly.
  constexpr size_t kFlatMax = 64;
  uint8_t flat[256][kFlatMax];
  uint8_t flatLen[256] = {};  // 0: not flattened
  {
    // Resolve in dependency order: repeat until no new code could be flattened.
    bool progress = true;
    while (progress) {
      progress = false;
      for (int c = 0; c < 256; ++c) {
        if (!isPair[c] || flatLen[c]) continue;
        const uint8_t parts[2] = {left[c], right[c]};
        size_t len[2];
        bool ready = true;
        for (int k = 0; k < 2; ++k) {
          if (!isPair[parts[k]]) {
            len[k] = 1;
          } else if (flatLen[parts[k]]) {
            len[k] = flatLen[parts[k]];
          } else {
            ready = false;
          }
        }
        if (!ready || len[0] + len[1] > kFlatMax) continue;
        size_t at = 0;
        for (int k = 0; k < 2; ++k) {
          if (!isPair[parts[k]]) {
            flat[c][at++] = parts[k];
          } else {
            std::memcpy(flat[c] + at, flat[parts[k]], len[k]);
            at += len[k];
          }
        }
        flatLen[c] = uint8_t(at);
        progress = true;
      }
    }
  }

  const uint8_t* ip = src + 2 + 3 * pairs;
  const uint8_t* const iend = src + srcSize;
  uint8_t* op = out;
  uint8_t* const oend = out + outSize;
  uint8_t stack[300];
  while (op < oend) {
    if (ip >= iend) return UnpackStatus::InputTruncated;
    const uint8_t b = *ip++;
    if (b == escape) {
      if (ip >= iend) return UnpackStatus::InputTruncated;
      const uint8_t lit = *ip++;
      if (lit == 0) return UnpackStatus::EndedEarly;
      *op++ = lit;
    } else if (!isPair[b]) {
      *op++ = b;
    } else if (flatLen[b]) {
      size_t n = flatLen[b];
      if (n > size_t(oend - op)) n = size_t(oend - op);
      std::memcpy(op, flat[b], n);
      op += n;
    } else {
      // Depth is at most the number of pair codes, since there are no cycles.
      int depth = 0;
      stack[depth++] = b;
      while (depth > 0 && op < oend) {
        const uint8_t c = stack[--depth];
        if (!isPair[c]) {
          *op++ = c;
        } else if (flatLen[c]) {
          size_t n = flatLen[c];
          if (n > size_t(oend - op)) n = size_t(oend - op);
          std::memcpy(op, flat[c], n);
          op += n;
        } else {
          stack[depth++] = right[c];
          stack[depth++] = left[c];
        }
      }
    }
  }
  return UnpackStatus::Ok;
}

// ---------------------------------------------------------------------------
// Run and nibble

UnpackStatus UnpackRunNibble(const uint8_t* src, size_t srcSize, uint8_t* out, size_t outSize) {
  const uint8_t* ip = src;
  const uint8_t* const iend = src + srcSize;
  uint8_t* op = out;
  uint8_t* const oend = out + outSize;
  uint8_t fill = 0;
  while (op < oend) {
    if (ip >= iend) return UnpackStatus::InputTruncated;
    const uint8_t p = *ip++;
    const size_t n = p & 0x3F;
    if (n == 0) return UnpackStatus::ZeroLengthPacket;
    const size_t room = size_t(oend - op);
    const size_t take = n < room ? n : room;
    switch (p >> 6) {
      case 0:
        if (size_t(iend - ip) < take) return UnpackStatus::InputTruncated;
        std::memcpy(op, ip, take);
        ip += n < size_t(iend - ip) ? n : size_t(iend - ip);
        op += take;
        break;
      case 1:
        if (ip >= iend) return UnpackStatus::InputTruncated;
        fill = *ip++;
        [[fallthrough]];
      case 2:
        std::memset(op, fill, take);
        op += take;
        break;
      default: {
        if (ip >= iend) return UnpackStatus::InputTruncated;
        const uint8_t e = *ip++;
        *op++ = e;
        const uint8_t high = e & 0xF0;
        // take - 1 nibble bytes, two per input byte, high nibble first.
        for (size_t i = 0; i + 1 < take; ++i) {
          const size_t at = i / 2;
          if (size_t(iend - ip) <= at) return UnpackStatus::InputTruncated;
          const uint8_t nib = (i & 1) ? (ip[at] & 0x0F) : (ip[at] >> 4);
          *op++ = uint8_t(high | nib);
        }
        const size_t used = n / 2;  // bytes holding n - 1 nibbles
        ip += used < size_t(iend - ip) ? used : size_t(iend - ip);
        break;
      }
    }
  }
  return UnpackStatus::Ok;
}

}  // namespace formats

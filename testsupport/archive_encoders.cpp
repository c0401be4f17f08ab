/*
 * Packs bytes into several compressed formats and joins members into an archive, for tests. Each
 * packer first checks its input, then writes an identifying two-byte header, the unpacked size
 * with the highest byte first, and the commands, tokens or blocks that describe the input. The
 * Huffman packer sends its size and all that follows through a BitWriter, because its codes do not
 * end on byte boundaries. The archive builder works out all sizes before it writes, since the
 * directory with the offsets precedes the data. The functions share no changing state, so equal
 * input gives equal output.
 */
#include "testsupport/archive_encoders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <stdexcept>

#include "formats/image/dxt.h"

namespace testsupport::encoders {

namespace {

// Higher bytes that do not fit are dropped silently, so callers check the range first: 0x012345 in
// 2 bytes becomes 23 45.
void PutBe(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// The limit applies to the unpacked size, which goes into a 3-byte field or a 24-bit number and
// would lose its top bits beyond it.
void CheckSize(size_t size) {
  if (size > 0xFFFFFF) throw std::invalid_argument("packed files hold at most 16 MiB - 1");
}

}  // namespace

// ---------------------------------------------------------------------------
// BitWriter

void BitWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((value >> i) & 1);
    ++bits_;
    // acc_ holds just the unfinished byte, so pending_ is 0 to 7 between calls and Finish() knows
    // how many bits to pad.
    if (++pending_ == 8) {
      out_.push_back(uint8_t(acc_));
      acc_ = 0;
      pending_ = 0;
    }
  }
}

void BitWriter::PutNumber(uint32_t value) {
  if (value < 4) {
    Put(4 + value, 3);
    return;
  }
  // Finds n with 2^n - 4 <= value < 2^(n+1) - 4. The form is a row of zeros, a one, then n bits of
  // offset into that range. For 20, n is 4 and the range starts at 12, so two zeros, a one and
  // 1000 are written. The 64-bit arithmetic keeps the shift from overflowing for values near 2^32.
  int n = 3;
  while (uint64_t(value) >= (uint64_t(1) << (n + 1)) - 4) ++n;
  int z;
  if (n <= 17) {
    z = n - 2;
  } else if (n >= 19) {
    // The count of zeros skips n = 18, so 17 gives 15 zeros and 19 gives 16; the two branches
    // never produce the same prefix.
    z = n - 3;
  } else {
    throw std::invalid_argument("number has no encoding");
  }
  Put(0, z);
  Put(1, 1);
  Put(uint32_t(value - ((uint64_t(1) << n) - 4)), n);
}

Bytes BitWriter::Finish() {
  // Pads a copy and leaves the pending bits alone, so writing can go on after this call.
  Bytes out = out_;
  if (pending_) out.push_back(uint8_t(acc_ << (8 - pending_)));
  return out;
}

// ---------------------------------------------------------------------------
// LZ

namespace {

// p is advanced locally, while pending returns the 0 to 3 literals still unwritten; the caller
// finds them at the end of its run. With 118 pending, 112 go out under 0xFB, 4 under 0xE0, and 2
// remain.
void EmitLiterals(Bytes& out, const uint8_t* p, size_t& pending) {
  // Runs of 4..112 literals; at most 3 are left for the next command.
  while (pending >= 4) {
    // The run length is stored in units of 4. Stopping at 112 keeps the command byte at or below
    // 0xFB, as 0xFC to 0xFF close the stream.
    size_t n = std::min<size_t>(pending & ~size_t(3), 112);
    out.push_back(uint8_t(0xE0 + n / 4 - 1));
    out.insert(out.end(), p, p + n);
    p += n;
    pending -= n;
  }
}

// Must agree with the three command forms in PackLz: a pair accepted here without a form ends in
// the logic_error there.
bool Encodable(size_t len, size_t dist) {
  return (len >= 3 && dist <= 1024) || (len >= 4 && dist <= 16384) || (len >= 5 && dist <= 131072);
}

}  // namespace

Bytes PackLz(const Bytes& data, bool oddId) {
  CheckSize(data.size());
  Bytes out;
  out.push_back(oddId ? 0x11 : 0x10);
  out.push_back(0xFB);
  // Three zero bytes move the size from offset 2 to offset 5.
  if (oddId) PutBe(out, 0, 3);
  PutBe(out, uint32_t(data.size()), 3);

  const size_t n = data.size();
  constexpr int kHashBits = 15;
  constexpr size_t kWindow = 131072;
  // head holds the newest position for each hash and prev links it to the one before, with -1
  // ending a chain. Different byte triples can share a hash, so candidates are compared byte by
  // byte below.
  std::vector<int64_t> head(size_t(1) << kHashBits, -1);
  std::vector<int64_t> prev(n, -1);
  auto hash = [&](size_t i) {
    const uint32_t v = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8) | (uint32_t(data[i + 2]) << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    // The hash reads three bytes, so the last two positions are never entered.
    if (i + 2 >= n) return;
    const uint32_t h = hash(i);
    prev[i] = head[h];
    head[h] = int64_t(i);
  };

  size_t pos = 0, litStart = 0;
  while (pos < n) {
    size_t bestLen = 0, bestDist = 0;
    if (pos + 2 < n) {
      int64_t cand = head[hash(pos)];
      // 1028 is the longest length of the largest form: 10 bits holding len - 5, so 1023 + 5.
      const size_t maxLen = std::min<size_t>(1028, n - pos);
      // Chains run from newest to oldest, so distances only grow and the first one outside the
      // window ends the search. The 48 tries bound the time on repetitive data.
      for (int tries = 0; cand >= 0 && tries < 48; ++tries, cand = prev[size_t(cand)]) {
        const size_t dist = pos - size_t(cand);
        if (dist > kWindow) break;
        size_t len = 0;
        while (len < maxLen && data[size_t(cand) + len] == data[pos + len]) ++len;
        // A strict comparison keeps the nearest of equally long matches. A match may run past pos
        // into itself: a long run of one byte becomes distance 1, which needs a decoder that
        // copies byte by byte in order.
        if (len > bestLen && Encodable(len, dist)) {
          bestLen = len;
          bestDist = dist;
          if (len == maxLen) break;
        }
      }
    }
    if (bestLen == 0) {
      insert(pos);
      ++pos;
      continue;
    }
    size_t pending = pos - litStart;
    // Commands carry at most 3 literals in two bits, so longer runs go out first and the rest
    // travels with the match.
    EmitLiterals(out, data.data() + litStart, pending);
    const uint8_t* lits = data.data() + pos - pending;
    const size_t L = pending;
    const size_t d = bestDist - 1;
    size_t len = bestLen;
    if (len <= 10 && bestDist <= 1024) {
      // Example with 2 literals, length 5 and distance 300: d is 299 (0x12B), so the bytes are 2 |
      // 2 << 2 | 1 << 5 = 0x2A and 0x2B.
      out.push_back(uint8_t(L | ((len - 3) << 2) | ((d >> 8) << 5)));
      out.push_back(uint8_t(d));
    } else if (len <= 67 && bestDist <= 16384) {
      out.push_back(uint8_t(0x80 | (len - 4)));
      out.push_back(uint8_t((L << 6) | (d >> 8)));
      out.push_back(uint8_t(d));
    } else if (len >= 5) {
      out.push_back(uint8_t(0xC0 | L | (((len - 5) >> 8) << 2) | ((d >> 16) << 4)));
      out.push_back(uint8_t(d >> 8));
      out.push_back(uint8_t(d));
      out.push_back(uint8_t(len - 5));
    } else {
      // len 4, distance over 16384: no form; Encodable() excludes this.
      throw std::logic_error("unencodable match");
    }
    out.insert(out.end(), lits, lits + L);
    // Positions inside the match are entered too, so that later matches can start there.
    for (size_t i = 0; i < len; ++i) insert(pos + i);
    pos += len;
    litStart = pos;
  }
  size_t pending = n - litStart;
  EmitLiterals(out, data.data() + litStart, pending);
  // The closing command holds the last 0 to 3 literals in its low bits and is written even for
  // empty input.
  out.push_back(uint8_t(0xFC | pending));
  out.insert(out.end(), data.end() - pending, data.end());
  return out;
}

// ---------------------------------------------------------------------------
// Huffman

namespace {

// Code lengths of a Huffman code over the given frequencies (0 = unused),
// limited to maxLen bits by flattening the frequencies until they fit.
std::array<int, 256> CodeLengths(std::array<uint64_t, 256> freq, int maxLen) {
  // Needs at least two used symbols: a lone one would get depth 0, which reads as unused. The loop
  // ends for limits of 8 or more, because repeated halving brings all frequencies to 1, where 256
  // symbols need 8 bits.
  for (;;) {
    std::array<int, 256> len{};
    struct Node { uint64_t f; int left, right; };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    for (int s = 0; s < 256; ++s) {
      if (freq[s]) {
        // A leaf stores its symbol as -1 - s, which is negative even for symbol 0; inner nodes
        // have indices from 0 up, so the sign of left tells them apart.
        nodes.push_back({freq[s], -1 - s, 0});
        q.push({freq[s], int(nodes.size()) - 1});
      }
    }
    while (q.size() > 1) {
      auto a = q.top(); q.pop();
      auto b = q.top(); q.pop();
      nodes.push_back({a.first + b.first, a.second, b.second});
      q.push({a.first + b.first, int(nodes.size()) - 1});
    }
    // Depths by walking down from the root.
    std::vector<std::pair<int, int>> stack{{int(nodes.size()) - 1, 0}};
    int deepest = 0;
    while (!stack.empty()) {
      auto [i, depth] = stack.back();
      stack.pop_back();
      const Node& nd = nodes[size_t(i)];
      if (nd.left < 0) {
        len[size_t(-1 - nd.left)] = depth;
        deepest = std::max(deepest, depth);
      } else {
        stack.push_back({nd.left, depth + 1});
        stack.push_back({nd.right, depth + 1});
      }
    }
    if (deepest <= maxLen) return len;
    for (auto& f : freq) {
      // Rounding up keeps a used symbol at 1 or more, so none loses its code: 1 stays 1, 5 becomes
      // 3.
      if (f) f = (f + 1) / 2;
    }
  }
}

}  // namespace

Bytes PackHuffman(const Bytes& input, int runningSums, bool oddId) {
  CheckSize(input.size());
  if (runningSums < 0 || runningSums > 2) throw std::invalid_argument("runningSums is 0, 1 or 2");
  Bytes data = input;
  for (int pass = 0; pass < runningSums; ++pass) {
    // Runs from the end so that data[i - 1] still has its value from before this pass: 5 7 10
    // becomes 5 2 3.
    for (size_t i = data.size(); i-- > 1;) data[i] = uint8_t(data[i] - data[i - 1]);
  }

  // The escape byte is the least frequent value.
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  const int escape = int(std::min_element(counts.begin(), counts.end()) - counts.begin());

  // Tokens: a symbol, a repeat of the last byte, or an escaped literal.
  struct Token { int kind; uint32_t value; };  // 0 symbol, 1 repeat, 2 literal
  std::vector<Token> tokens;
  std::array<uint64_t, 256> freq{};
  constexpr uint32_t kMaxRun = 200000;  // well below the first value without an encoding
  for (size_t i = 0; i < data.size();) {
    const uint8_t b = data[i];
    if (b == escape) {
      tokens.push_back({2, b});
    } else {
      tokens.push_back({0, b});
      ++freq[b];
    }
    size_t run = 0;
    while (i + 1 + run < data.size() && data[i + 1 + run] == b) ++run;
    i += 1;
    // A single repeat is left for the next turn as an ordinary token; from two on, a repeat token
    // replaces them.
    if (run >= 2) {
      while (run > 0) {
        // Each count is at least 1, which matters because a count of 0 introduces a literal or the
        // end marker.
        const uint32_t r = uint32_t(std::min<size_t>(run, kMaxRun));
        tokens.push_back({1, r});
        run -= r;
        i += r;
      }
    }
  }
  for (const Token& t : tokens) {
    // Repeats and literals both start with the escape symbol, so its frequency counts them and not
    // its occurrences in the data.
    if (t.kind != 0) ++freq[size_t(escape)];
  }
  ++freq[size_t(escape)];  // the end marker
  // A complete code needs two symbols at least.
  if (std::count_if(freq.begin(), freq.end(), [](uint64_t f) { return f != 0; }) < 2) {
    // Reached just for empty input, where the escape is 0 and symbol 1 gets an unused code.
    freq[size_t((escape + 1) & 255)] = 1;
  }
  const std::array<int, 256> len = CodeLengths(freq, 16);

  // Canonical codes: symbols ordered by length, then value.
  std::vector<int> order;
  for (int s = 0; s < 256; ++s) {
    if (len[size_t(s)]) order.push_back(s);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return len[size_t(a)] < len[size_t(b)]; });
  const int maxLen = len[size_t(order.back())];
  std::array<uint32_t, 256> code{};
  std::vector<uint32_t> perLength(size_t(maxLen) + 1, 0);
  for (int s : order) ++perLength[size_t(len[size_t(s)])];
  {
    uint32_t next = 0;
    int current = 1;
    for (int s : order) {
      while (current < len[size_t(s)]) {
        // Each step to a longer length appends a zero bit, which keeps the codes prefix-free:
        // lengths 1, 2, 3, 3 give 0, 10, 110, 111.
        next <<= 1;
        ++current;
      }
      code[size_t(s)] = next++;
    }
  }

  BitWriter w;
  w.Put(uint32_t(data.size()), 24);
  w.Put(uint32_t(escape), 8);
  // maxLen itself is not written: the code is complete, so the counts fill the code space exactly
  // at the last length.
  for (int L = 1; L <= maxLen; ++L) w.PutNumber(perLength[size_t(L)]);
  bool taken[256] = {};
  int cursor = -1;
  for (int s : order) {
    uint32_t v = 0;
    // Symbols are sent as the number of untaken values skipped since the previous one, wrapping
    // after 255. For 5 then 3, the numbers are 5 (0 to 4) and 253 (6 to 255 and 0 to 2).
    for (int p = (cursor + 1) & 255; p != s; p = (p + 1) & 255) {
      if (!taken[p]) ++v;
    }
    w.PutNumber(v);
    taken[s] = true;
    cursor = s;
  }
  auto putSymbol = [&](int s) { w.Put(code[size_t(s)], len[size_t(s)]); };
  for (const Token& t : tokens) {
    switch (t.kind) {
      case 0:
        putSymbol(int(t.value));
        break;
      case 1:
        putSymbol(escape);
        w.PutNumber(t.value);
        break;
      default:
        putSymbol(escape);
        w.PutNumber(0);
        w.Put(0, 1);
        w.Put(t.value, 8);
        break;
    }
  }
  putSymbol(escape);
  w.PutNumber(0);
  w.Put(1, 1);

  Bytes out;
  out.push_back(uint8_t(0x30 + 2 * runningSums + (oddId ? 1 : 0)));
  out.push_back(0xFB);
  if (oddId) PutBe(out, 0, 3);
  const Bytes stream = w.Finish();
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// ---------------------------------------------------------------------------
// Byte pair

Bytes PackBytePair(const Bytes& data, bool longHeader) {
  CheckSize(data.size());
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  std::vector<int> unused;
  // 0 is left out because the escape byte followed by 0 ends the stream; an escaped literal must
  // therefore never be 0.
  for (int v = 1; v < 256; ++v) {
    if (!counts[size_t(v)]) unused.push_back(v);
  }
  // The escape byte: an unused value if there is one, else the rarest
  // non-zero value (its occurrences are then escaped).
  int escape;
  if (!unused.empty()) {
    escape = unused.back();
    unused.pop_back();
  } else {
    escape = int(std::min_element(counts.begin() + 1, counts.end()) - counts.begin());
  }

  // Tokens: 0..255 plain or code bytes; 256 + v an escaped literal v.
  std::vector<int> tokens;
  tokens.reserve(data.size());
  for (uint8_t b : data) tokens.push_back(b == escape ? 256 + b : b);

  struct Pair { uint8_t code, left, right; };
  std::vector<Pair> pairs;
  std::vector<uint32_t> pairCount(65536);
  while (!unused.empty() && pairs.size() < 255) {
    std::fill(pairCount.begin(), pairCount.end(), 0);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      // Escaped literals are 256 or more and stay out of pairs, since a pair entry holds two plain
      // bytes.
      if (tokens[i] < 256 && tokens[i + 1] < 256) ++pairCount[size_t(tokens[i] << 8 | tokens[i + 1])];
    }
    const size_t best = size_t(std::max_element(pairCount.begin(), pairCount.end()) - pairCount.begin());
    // Each replacement saves one byte and a table entry costs three, so a pair pays off from four
    // replacements.
    if (pairCount[best] < 4) break;
    const int codeByte = unused.back();
    unused.pop_back();
    const int a = int(best >> 8), b = int(best & 255);
    // Either half may be a code byte from an earlier round, so expanding a code can lead to
    // further codes.
    pairs.push_back({uint8_t(codeByte), uint8_t(a), uint8_t(b)});
    size_t o = 0;
    for (size_t i = 0; i < tokens.size();) {
      if (i + 1 < tokens.size() && tokens[i] == a && tokens[i + 1] == b) {
        // Compacts in place; o never passes i, so no unread token is overwritten.
        tokens[o++] = codeByte;
        i += 2;
      } else {
        tokens[o++] = tokens[i++];
      }
    }
    tokens.resize(o);
  }

  Bytes out;
  out.push_back(longHeader ? 0x47 : 0x46);
  out.push_back(longHeader ? 0xFB : 0x32);
  if (longHeader) PutBe(out, 0, 3);
  PutBe(out, uint32_t(data.size()), 3);
  out.push_back(uint8_t(escape));
  out.push_back(uint8_t(pairs.size()));
  for (const Pair& p : pairs) {
    out.push_back(p.code);
    out.push_back(p.left);
    out.push_back(p.right);
  }
  for (int t : tokens) {
    if (t >= 256) out.push_back(uint8_t(escape));
    out.push_back(uint8_t(t));
  }
  out.push_back(uint8_t(escape));
  out.push_back(0);
  return out;
}

// ---------------------------------------------------------------------------
// Run and nibble

Bytes PackRunNibble(const Bytes& data) {
  CheckSize(data.size());
  Bytes out;
  out.push_back(0x4A);
  out.push_back(0xFB);
  PutBe(out, uint32_t(data.size()), 3);

  const size_t n = data.size();
  // Packet counts have six bits, hence the limit of 63 here and in nibbleAt. A run of 100 sevens
  // becomes 7F 07, then A5 for the other 37 with the fill already set.
  auto runAt = [&](size_t i) {
    size_t r = 1;
    while (i + r < n && r < 63 && data[i + r] == data[i]) ++r;
    return r;
  };
  auto nibbleAt = [&](size_t i) {
    size_t m = 1;
    while (i + m < n && m < 63 && (data[i + m] & 0xF0) == (data[i] & 0xF0)) ++m;
    return m;
  };
  // The fill starts at 0, so a first run of zeros needs no fill-setting packet.
  int fill = 0;
  Bytes literals;
  auto flush = [&]() {
    for (size_t at = 0; at < literals.size();) {
      const size_t k = std::min<size_t>(63, literals.size() - at);
      out.push_back(uint8_t(k));
      out.insert(out.end(), literals.begin() + long(at), literals.begin() + long(at + k));
      at += k;
    }
    literals.clear();
  };
  for (size_t i = 0; i < n;) {
    const size_t r = runAt(i);
    if (r >= 3) {
      // Waiting literals come before this packet in the data, so they must be written first.
      flush();
      if (fill == data[i]) {
        out.push_back(uint8_t(0x80 | r));
      } else {
        out.push_back(uint8_t(0x40 | r));
        out.push_back(data[i]);
        fill = data[i];
      }
      i += r;
      continue;
    }
    const size_t m = nibbleAt(i);
    // From five bytes on, the packet is shorter than the plain bytes: 31 32 33 34 35 36 becomes C6
    // 31 23 45 60, with the last low nibble padded by 0.
    if (m >= 5) {
      flush();
      out.push_back(uint8_t(0xC0 | m));
      out.push_back(data[i]);
      for (size_t k = 1; k < m; k += 2) {
        const uint8_t hi = data[i + k] & 0x0F;
        const uint8_t lo = k + 1 < m ? (data[i + k + 1] & 0x0F) : 0;
        out.push_back(uint8_t(hi << 4 | lo));
      }
      i += m;
      continue;
    }
    literals.push_back(data[i]);
    ++i;
  }
  flush();
  return out;
}

// ---------------------------------------------------------------------------
// Block colour

namespace {

int Distance565(uint16_t a, uint16_t b) {
  const int dr = int(a >> 11) - int(b >> 11);
  const int dg = int((a >> 5) & 63) - int((b >> 5) & 63);
  const int db = int(a & 31) - int(b & 31);
  // Red and blue have 5 bits and green 6, so one step of red or blue counts as two of green, which
  // is 4 after squaring.
  return 4 * dr * dr + dg * dg + 4 * db * db;
}

}  // namespace

void EncodeBc1Block(const uint16_t pixels[16], uint8_t block[8], bool threeColour) {
  uint16_t lo = pixels[0], hi = pixels[0];
  for (int i = 1; i < 16; ++i) {
    lo = std::min(lo, pixels[i]);
    hi = std::max(hi, pixels[i]);
  }
  const uint16_t c0 = threeColour ? lo : hi;
  const uint16_t c1 = threeColour ? hi : lo;
  uint16_t pal[4];
  formats::Dxt1Palette(c0, c1, pal);
  // The order of the end colours selects the mode. A block of one colour has c0 == c1 and so falls
  // into the three-colour mode even by default; index 3 is then never chosen.
  const int usable = (c0 > c1) ? 4 : 3;
  block[0] = uint8_t(c0);
  block[1] = uint8_t(c0 >> 8);
  block[2] = uint8_t(c1);
  block[3] = uint8_t(c1 >> 8);
  for (int r = 0; r < 4; ++r) {
    uint8_t bits = 0;
    for (int c = 0; c < 4; ++c) {
      int best = 0, bestDist = Distance565(pixels[r * 4 + c], pal[0]);
      for (int k = 1; k < usable; ++k) {
        const int d = Distance565(pixels[r * 4 + c], pal[k]);
        if (d < bestDist) {
          best = k;
          bestDist = d;
        }
      }
      // The leftmost pixel takes the lowest two bits of its row's byte.
      bits = uint8_t(bits | (best << (2 * c)));
    }
    block[4 + r] = bits;
  }
}

Bytes PackDxt1(const std::vector<uint16_t>& pixels, int width, int height) {
  if (width <= 0 || width > 0xFFFF || height < 0 || pixels.size() != size_t(width) * size_t(height)) {
    throw std::invalid_argument("pixels do not match width x height");
  }
  CheckSize(pixels.size() * 2);
  Bytes out;
  out.push_back(0x18);
  out.push_back(0xFB);
  // This is the size of the unpacked pixels, not of the blocks. The height is not written, but
  // follows from this size and the width.
  PutBe(out, uint32_t(pixels.size() * 2), 3);
  out.push_back(0);
  PutBe(out, uint32_t(width), 2);
  for (int by = 0; by < height; by += 4) {
    for (int bx = 0; bx < width; bx += 4) {
      uint16_t px[16];
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          // Edge blocks repeat the last column and row.
          const int x = std::min(bx + c, width - 1), y = std::min(by + r, height - 1);
          px[r * 4 + c] = pixels[size_t(y) * size_t(width) + size_t(x)];
        }
      }
      uint8_t block[8];
      EncodeBc1Block(px, block);
      out.insert(out.end(), block, block + 8);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Archives

Bytes BuildArchive(int kind, const std::vector<Member>& members) {
  if (kind != 1 && kind != 2) throw std::invalid_argument("archive kind is 1 or 2");
  const int field = kind == 1 ? 3 : 4;
  size_t dirEnd = kind == 1 ? 6 : 16;
  // Must count exactly what the directory loop below writes: two fields, the name and its closing
  // zero byte. Otherwise every offset would be wrong.
  for (const Member& m : members) dirEnd += size_t(2 * field) + m.name.size() + 1;
  size_t total = dirEnd;
  for (const Member& m : members) total += m.data.size();
  if (kind == 1 && (dirEnd - 4 > 0xFFFF || total > 0xFFFFFF || members.size() > 0xFFFF)) {
    throw std::invalid_argument("too large for a kind 1 archive");
  }
  Bytes out;
  if (kind == 1) {
    out = {0xC0, 0xFB};
    // Counts the directory bytes after the first four. One member named "a" gives dirEnd 6 + 6 + 2
    // = 14, so 10 is stored.
    PutBe(out, uint32_t(dirEnd - 4), 2);
    PutBe(out, uint32_t(members.size()), 2);
  } else {
    out = {'B', 'I', 'G', 'F'};
    PutBe(out, uint32_t(total), 4);
    PutBe(out, uint32_t(members.size()), 4);
    PutBe(out, uint32_t(dirEnd), 4);
  }
  size_t offset = dirEnd;
  for (const Member& m : members) {
    // Offsets count from the start of the archive. An empty member shares its offset with the
    // member after it.
    PutBe(out, uint32_t(offset), field);
    PutBe(out, uint32_t(m.data.size()), field);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.push_back(0);
    offset += m.data.size();
  }
  for (const Member& m : members) out.insert(out.end(), m.data.begin(), m.data.end());
  return out;
}

// Built at program start, so static initialisers in other source files cannot rely on it being
// filled yet.
const std::vector<Member> kSampleCourseMembers = {
    {"H01.MIS", {'h', 'e', 'a', 'd', 'e', 'r'}},
    {"h01.qzh", {'h', 'e', 'i', 'g', 'h', 't', 's', '!'}},
    {"TEXTURES.FSH", {}},
    {"grass.a.Tga", {'t', 'g', 'a'}},
};

}  // namespace testsupport::encoders

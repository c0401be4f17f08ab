// Decode throughput of each archive codec on a few MB of texture-like and
// height-map-like data, beside memcpy and zlib's inflate on the same bytes.
// Every figure ("MB=.../s") is MB/s of unpacked output.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/archive/codecs.h"
#include "testsupport/archive_encoders.h"
#include "testsupport/bench_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace formats;

// Makes two synthetic inputs, a texture and a height grid, packs them with the test encoders and
// times how fast they unpack. When a benchmark runs, it takes its data from Packed or Raw, whose
// static caches do the generating and packing once per key, ahead of the timed loop. All three
// benchmark functions end in Report, which turns raw size and iteration count into a rate and a
// compression ratio. main registers each combination under a "codec/kind" name and refers to the
// same names again in the ratio list, so the two spellings have to agree.
constexpr int kSide = 1024;  // 1024 x 1024 texels or height posts

// RGB565 texture: smooth gradients, a few shapes and some grain, like the
// ground textures of a course. Also returned as pixels for the block coder.
std::vector<uint16_t> TexturePixels() {
  // The fixed seed repeats the same grain on every run, which keeps packed sizes and ratios
  // comparable.
  std::mt19937 rng(1);
  std::vector<uint16_t> px(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double g = 0.5 + 0.25 * std::sin(x * 0.02) + 0.2 * std::cos(y * 0.015);
      const int grain = int(rng() % 3);
      // A ring around (512, 400): 90000 is 300 squared, so the tolerance of 6000 accepts radii
      // from about 290 to 310.
      const bool path = std::abs((x - 512) * (x - 512) + (y - 400) * (y - 400) - 90000) < 6000;
      int r = path ? 24 : 6 + grain;
      // g stays within 0.05 to 0.95, so with the grain added green lies between 2 and 49 of its 63
      // steps.
      int gg = int(g * 50) + grain;
      int b = path ? 18 : 4;
      gg = gg < 0 ? 0 : gg > 63 ? 63 : gg;
      // Red takes the top five bits, green six, blue five: r = 24, gg = 30, b = 18 gives 49152 +
      // 960 + 18 = 50130.
      px[size_t(y) * kSide + size_t(x)] = uint16_t(r << 11 | gg << 5 | b);
    }
  }
  return px;
}

Bytes TextureBytes(const std::vector<uint16_t>& px) {
  Bytes out(px.size() * 2);
  for (size_t i = 0; i < px.size(); ++i) {
    // Low byte first, whatever the byte order of the host.
    out[2 * i] = uint8_t(px[i]);
    out[2 * i + 1] = uint8_t(px[i] >> 8);
  }
  return out;
}

// Height grid: 16.16 fixed-point int32 posts of rolling terrain.
Bytes HeightBytes() {
  Bytes out;
  out.reserve(size_t(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double h = 120.0 + 40.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 8.0 * std::sin((x + y) * 0.05);
      // Rounding to sixteenths leaves the low 12 bits zero. A height of 120 becomes 1920 * 4096 =
      // 7864320, which is 120 * 65536.
      const int32_t v = int32_t(std::lround(h * 16.0)) * 4096;  // 1/16 steps in 16.16
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    }
  }
  return out;
}

struct Sample {
  Bytes raw;
  Bytes packed;
};

// Map nodes do not move, so a returned reference stays valid while other kinds are added.
const Bytes& Raw(const std::string& kind) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(kind);
  if (it == cache.end()) {
    it = cache.emplace(kind, kind == "texture" ? TextureBytes(TexturePixels()) : HeightBytes()).first;
  }
  return it->second;
}

const Sample& Packed(const std::string& codec, const std::string& kind) {
  static std::map<std::string, Sample> cache;
  const std::string key = codec + "/" + kind;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Sample s;
  // DXT1 loses detail, so the raw side is what the decoder makes of the blocks, not the source
  // pixels; otherwise the comparison in BM_Unpack would fail.
  if (codec == "dxt1") {
    const std::vector<uint16_t> px = TexturePixels();
    s.packed = testsupport::encoders::PackDxt1(px, kSide, kSide);
    s.raw.resize(px.size() * 2);
    UnpackData(s.packed.data(), s.packed.size(), s.raw.data(), s.raw.size());
  } else {
    s.raw = Raw(kind);
    if (codec == "lz") s.packed = testsupport::encoders::PackLz(s.raw);
    if (codec == "huffman") s.packed = testsupport::encoders::PackHuffman(s.raw, kind == "height" ? 1 : 0);
    if (codec == "bytepair") s.packed = testsupport::encoders::PackBytePair(s.raw);
    if (codec == "runnibble") s.packed = testsupport::encoders::PackRunNibble(s.raw);
    if (codec == "zlib") {
      // n goes in as the worst-case capacity and comes back as the real packed length, hence the
      // second resize.
      uLongf n = compressBound(uLong(s.raw.size()));
      s.packed.resize(n);
      if (compress2(s.packed.data(), &n, s.raw.data(), uLong(s.raw.size()), 6) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
      }
      s.packed.resize(n);
    }
  }
  return cache.emplace(key, std::move(s)).first->second;
}

void Report(benchmark::State& state, const Sample& s) {
  // kIsRate divides the total by the benchmark's time. A height grid counts 4194304 bytes, about
  // 4.19 MB, per iteration.
  state.counters["MB"] = benchmark::Counter(double(s.raw.size()) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["ratio"] = double(s.raw.size()) / double(s.packed.empty() ? s.raw.size() : s.packed.size());
}

void BM_Unpack(benchmark::State& state, std::string codec, std::string kind) {
  const Sample& s = Packed(codec, kind);
  Bytes out(s.raw.size());
  for (auto _ : state) {
    const int n = UnpackData(s.packed.data(), s.packed.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
    if (n != int(out.size())) state.SkipWithError("decode failed");
  }
  // The contents are compared once, after the loop, so that the check does not weigh on the
  // timing.
  if (out != s.raw) state.SkipWithError("decoded bytes differ");
  Report(state, s);
}

void BM_Inflate(benchmark::State& state, std::string kind) {
  const Sample& s = Packed("zlib", kind);
  Bytes out(s.raw.size());
  for (auto _ : state) {
    // uncompress overwrites n with the length written, so each pass has to start from the full
    // capacity again.
    uLongf n = uLongf(out.size());
    const int r = uncompress(out.data(), &n, s.packed.data(), uLong(s.packed.size()));
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    if (r != Z_OK || n != out.size()) state.SkipWithError("inflate failed");
  }
  Report(state, s);
}

void BM_Memcpy(benchmark::State& state, std::string kind) {
  // packed stays empty here, which makes Report give a ratio of 1.
  Sample s;
  s.raw = Raw(kind);
  Bytes out(s.raw.size());
  for (auto _ : state) {
    std::memcpy(out.data(), s.raw.data(), s.raw.size());
    benchmark::ClobberMemory();
  }
  Report(state, s);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* kind : {"texture", "height"}) {
    const std::string k = kind;
    benchmark::RegisterBenchmark(("memcpy/" + k).c_str(), BM_Memcpy, k);
    benchmark::RegisterBenchmark(("zlib_inflate/" + k).c_str(), BM_Inflate, k);
    for (const char* codec : {"lz", "huffman", "bytepair", "runnibble"}) {
      benchmark::RegisterBenchmark((std::string(codec) + "/" + k).c_str(), BM_Unpack, std::string(codec), k);
    }
  }
  // Registered for the texture alone, since this encoder works on pixels and Packed ignores the
  // kind for it.
  benchmark::RegisterBenchmark("dxt1/texture", BM_Unpack, std::string("dxt1"), std::string("texture"));
  std::vector<testsupport::BenchRatio> ratios;
  for (const std::string k : {"texture", "height"})
    for (const std::string codec : {"lz", "huffman"}) {
      ratios.push_back({"inflate / " + codec + " (" + k + ")", "zlib_inflate/" + k, codec + "/" + k});
      ratios.push_back({codec + " / memcpy (" + k + ")", codec + "/" + k, "memcpy/" + k});
    }
  return testsupport::RunWithRatios(argc, argv, "Speed ratios (CPU time):", ratios);
}

/*
 * Turns images into DXT1 DDS files. DxtexMain walks the arguments and hands each image to
 * CompressToDds, which loads it, reorders its pixels for the squish library, compresses level
 * after level into one body and writes header and body under a temporary name. Halve supplies the
 * next smaller level. A failed image is noted and the walk goes on, so the exit code is settled at
 * the end.
 */
#include "outside/dxtex/texture_tool.h"

#include <squish.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "outside/utils/dib.h"

namespace {

// DDS header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                   DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;

// The low byte goes first whatever the host's byte order: 124 becomes 7C 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pixels are R, G, B, A bytes, row after row without padding, as squish takes them.
struct Level {
  int width, height;
  std::vector<uint8_t> rgba;
};

Level Halve(const Level& src) {
  Level dst{std::max(1, src.width / 2), std::max(1, src.height / 2), {}};
  dst.rgba.resize(size_t(dst.width) * dst.height * 4);
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0, n = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            // The clamp matters for a side of 1: the second sample falls back on the same pixel,
            // so n is still 4. From an odd side such as 5 the last column is left out, since 2 * x
            // + dx reaches 3 at most.
            const int sx = std::min(2 * x + dx, src.width - 1), sy = std::min(2 * y + dy, src.height - 1);
            sum += src.rgba[(size_t(sy) * src.width + sx) * 4 + c];
            ++n;
          }
        // Adding n / 2 rounds to the nearest value: a sum of 10 gives (10 + 2) / 4 = 3.
        dst.rgba[(size_t(y) * dst.width + x) * 4 + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
  return dst;
}

}  // namespace

std::string DdsPathFor(const std::string& input) {
  std::filesystem::path p(input);
  p.replace_extension(".dds");
  return p.string();
}

bool CompressToDds(const std::string& input, const std::string& output, const DxtOptions& options,
                   std::string* why) {
  CDib dib;
  if (!dib.Load(input)) {
    if (why) *why = "cannot read " + input + ": " + dib.GetError();
    return false;
  }
  Level level{dib.GetWidth(), dib.GetHeight(), {}};
  level.rgba.resize(size_t(level.width) * level.height * 4);
  const uint32_t* px = dib.GetPixels();
  // CDib pixels hold alpha in the top byte, then red, green and blue.
  for (size_t i = 0; i < size_t(level.width) * level.height; ++i) {
    level.rgba[4 * i + 0] = static_cast<uint8_t>(px[i] >> 16);
    level.rgba[4 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
    level.rgba[4 * i + 2] = static_cast<uint8_t>(px[i]);
    level.rgba[4 * i + 3] = static_cast<uint8_t>(px[i] >> 24);
  }
  const int flags = squish::kDxt1 | (options.best ? squish::kColourIterativeClusterFit : squish::kColourClusterFit);
  std::vector<uint8_t> body;
  int levels = 0;
  uint32_t topSize = 0;
  for (;;) {
    const int size = squish::GetStorageRequirements(level.width, level.height, flags);
    // Growing body may move its storage, so the write position is kept as an offset.
    const size_t at = body.size();
    body.resize(at + static_cast<size_t>(size));
    squish::CompressImage(level.rgba.data(), level.width, level.height, body.data() + at, flags);
    if (levels++ == 0) topSize = static_cast<uint32_t>(size);
    // The 1 x 1 test comes before Halve, which would otherwise give 1 x 1 again without end.
    if (!options.mipmaps || (level.width == 1 && level.height == 1)) break;
    level = Halve(level);
  }

  std::vector<uint8_t> out;
  out.insert(out.end(), {'D', 'D', 'S', ' '});
  // The 4-byte mark and the 124 bytes counted here, whose field order is fixed, put the compressed
  // data at offset 128.
  Put32(out, 124);
  Put32(out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE |
                 (options.mipmaps ? DDSD_MIPMAPCOUNT : 0));
  // The sizes come from dib because level has been halved down to the last one by now.
  Put32(out, static_cast<uint32_t>(dib.GetHeight()));
  Put32(out, static_cast<uint32_t>(dib.GetWidth()));
  // This is the byte size of the top level alone, not of the whole chain.
  Put32(out, topSize);
  Put32(out, 0);  // depth
  Put32(out, options.mipmaps ? static_cast<uint32_t>(levels) : 0);
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, 32);  // pixel format
  Put32(out, DDPF_FOURCC);
  out.insert(out.end(), {'D', 'X', 'T', '1'});
  for (int i = 0; i < 5; ++i) Put32(out, 0);
  Put32(out, DDSCAPS_TEXTURE | (options.mipmaps ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  out.insert(out.end(), body.begin(), body.end());

  // Written beside the target and renamed into place.
  const std::string part = output + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Closing first flushes the buffer, so a full disk shows in the test of f below.
    f.close();
    if (!f) {
      std::remove(part.c_str());
      if (why) *why = "cannot write " + output;
      return false;
    }
  }
  // Source and target share a folder, so the rename stays within one file system and an existing
  // output is replaced whole.
  if (std::rename(part.c_str(), output.c_str()) != 0) {
    std::remove(part.c_str());
    if (why) *why = "cannot write " + output;
    return false;
  }
  return true;
}

int DxtexMain(int argc, char** argv) {
  if (argc < 2 || strcasecmp(argv[1], "DXT1") != 0) {
    std::fprintf(stderr, "usage: dxtex DXT1 [-b] [-m] image.tga ...\n");
    return 2;
  }
  DxtOptions options;
  std::vector<std::string> notConverted;
  int images = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options take effect for the images after them: in "a.tga -m b.tga", b gets mipmaps and a
    // does not.
    if (arg == "-m") {
      options.mipmaps = true;
    } else if (arg == "-b") {
      options.best = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "dxtex: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      ++images;
      std::string why;
      if (!CompressToDds(arg, DdsPathFor(arg), options, &why)) {
        std::fprintf(stderr, "dxtex: %s\n", why.c_str());
        notConverted.push_back(arg);
      }
    }
  }
  if (notConverted.empty()) return 0;
  std::string names;
  // The leading space comes with the name, so the format below has none after the colon.
  for (const std::string& name : notConverted) names += " " + name;
  std::fprintf(stderr, "dxtex: %zu of %d images not converted:%s\n", notConverted.size(), images, names.c_str());
  return 1;
}

/*
 * Looks up filtered colours in a texture's mip levels. The constructor records each level's
 * pointer, pitch, size and format, so the texture's memory must stay in place while the sampler is
 * used. Sample picks the level and filter, Filter turns coordinates into texel indices and blends,
 * Texel applies addressing, and Read decodes the stored pixel.
 */
#include "gfx/core/raster/texture_sampler.h"

#include <bit>
#include <cmath>

namespace gfx::raster {

namespace {

// Maps a texel index onto 0 .. size - 1, or -1 for the border.
int Address(int i, int size, DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: {
      int period = 2 * size;
      // The second modulo corrects the negative remainder C++ gives for negative indices. With
      // size 4 the period is 8: index 5 maps to 2, and -1 becomes 7 and maps to 0.
      int m = ((i % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_CLAMP:
      return std::clamp(i, 0, size - 1);
    case D3DTADDRESS_BORDER:
      return i < 0 || i >= size ? -1 : i;
    case D3DTADDRESS_MIRRORONCE:
      // Reflects once about zero, so -1 maps to 0 and -2 to 1, then clamps anything further out.
      return std::clamp(i < 0 ? -i - 1 : i, 0, size - 1);
    default:  // wrap
      return ((i % size) + size) % size;
  }
}

Colour Lerp(const Colour& a, const Colour& b, float t) {
  return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

}  // namespace

TextureSampler::TextureSampler(RefTexture& texture, const StageStates& stage)
    : addressU_(stage[D3DTSS_ADDRESSU]),
      addressV_(stage[D3DTSS_ADDRESSV]),
      magFilter_(stage[D3DTSS_MAGFILTER]),
      minFilter_(stage[D3DTSS_MINFILTER]),
      mipFilter_(stage[D3DTSS_MIPFILTER]),
      maxMipLevel_(stage[D3DTSS_MAXMIPLEVEL]),
      lodBias_(std::bit_cast<float>(stage[D3DTSS_MIPMAPLODBIAS])),
      border_(ColourFromArgb(stage[D3DTSS_BORDERCOLOR])) {
  for (UINT i = 0; i < texture.GetLevelCount(); ++i) {
    RefSurface* s = texture.Level(i);
    levels_.push_back({s->Bits(), s->Pitch(), static_cast<int>(s->Width()), static_cast<int>(s->Height()),
                       s->Format(), BytesPerPixel(s->Format()), BytesPerBlock(s->Format())});
  }
  // Keeps the index within the levels that exist. With no levels at all the value is meaningless,
  // but Sample returns before using it.
  if (maxMipLevel_ >= levels_.size()) maxMipLevel_ = static_cast<UINT>(levels_.size()) - 1;
}

Colour TextureSampler::Read(const Level& level, int x, int y) const {
  if (level.blockBytes) {
    // For block formats the pitch spans a row of blocks, so both coordinates are divided by 4.
    // Texel (6, 5) lies in block (1, 1) at entry 6 of its 16.
    const uint8_t* block =
        level.bits + static_cast<size_t>(y / 4) * level.pitch + static_cast<size_t>(x / 4) * level.blockBytes;
    // The cache is keyed by block address alone, so texels must not change during the sampler's
    // use. Because this const method writes the cache, one sampler must not be used by several
    // threads at once.
    if (block != cachedBlock_) {
      DecodeDxtBlock(level.format, block, cachedTexels_);
      cachedBlock_ = block;
    }
    return ColourFromArgb(cachedTexels_[(y % 4) * 4 + x % 4]);
  }
  const uint8_t* p = level.bits + static_cast<size_t>(y) * level.pitch + static_cast<size_t>(x) * level.pixelBytes;
  return ColourFromArgb(ReadColor(level.format, p));
}

Colour TextureSampler::Texel(const Level& level, int x, int y) const {
  int ax = Address(x, level.width, addressU_), ay = Address(y, level.height, addressV_);
  // Being outside on one axis is enough to give the border colour.
  if (ax < 0 || ay < 0) return border_;
  return Read(level, ax, ay);
}

Colour TextureSampler::Filter(const Level& level, float u, float v, DWORD filter) const {
  float x = u * static_cast<float>(level.width), y = v * static_cast<float>(level.height);
  if (filter != D3DTEXF_LINEAR && filter != D3DTEXF_ANISOTROPIC) {
    return Texel(level, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }
  // Texel centres sit at half positions, so the half is taken off to find the neighbours. For u =
  // 0.3 and width 8, x is 2.4: point filtering takes texel 2, while linear filtering blends texels
  // 1 and 2 with weight 0.9 on the second.
  float fx = x - 0.5f, fy = y - 0.5f;
  float x0 = std::floor(fx), y0 = std::floor(fy);
  float tx = fx - x0, ty = fy - y0;
  int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  Colour top = Lerp(Texel(level, ix, iy), Texel(level, ix + 1, iy), tx);
  Colour bottom = Lerp(Texel(level, ix, iy + 1), Texel(level, ix + 1, iy + 1), tx);
  return Lerp(top, bottom, ty);
}

bool TextureSampler::NeedsLevelOfDetail() const {
  return magFilter_ != minFilter_ || (mipFilter_ != D3DTEXF_NONE && levels_.size() > 1);
}

Colour TextureSampler::Sample(const TexCoord& c) const {
  // Non-finite coordinates must stop here, since converting them to integer texel indices is
  // undefined.
  if (levels_.empty() || !std::isfinite(c.u) || !std::isfinite(c.v)) return {};
  if (!NeedsLevelOfDetail()) return Filter(levels_[0], c.u, c.v, magFilter_);
  // The level of detail is log2 of the larger of the footprints of one
  // pixel step across and down, measured in texels of the top level.
  float w = static_cast<float>(levels_[0].width), h = static_cast<float>(levels_[0].height);
  float ax = c.dudx * w, ay = c.dvdx * h, bx = c.dudy * w, by = c.dvdy * h;
  float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
  // rho2 is a squared length, so half its logarithm is the level: a step of 4 texels gives 16 and
  // level 2 before the bias. A zero footprint has no logarithm and counts as strong magnification.
  float lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) + lodBias_ : -1000.0f;
  if (!std::isfinite(lod)) lod = 1000.0f;
  DWORD filter = lod > 0.0f ? minFilter_ : magFilter_;
  const float maxLevel = static_cast<float>(levels_.size() - 1);
  const float minLevel = static_cast<float>(maxMipLevel_);

  if (mipFilter_ == D3DTEXF_NONE || levels_.size() == 1 || lod <= 0.0f) {
    // Magnified samples use the most detailed level allowed, which is maxMipLevel_ unless mip
    // filtering is off.
    UINT base = mipFilter_ == D3DTEXF_NONE ? 0 : maxMipLevel_;
    return Filter(levels_[base], c.u, c.v, filter);
  }
  if (mipFilter_ == D3DTEXF_POINT) {
    float level = std::clamp(std::floor(lod + 0.5f), minLevel, maxLevel);
    return Filter(levels_[static_cast<size_t>(level)], c.u, c.v, filter);
  }
  float level = std::clamp(lod, minLevel, maxLevel);
  float lower = std::floor(level);
  float t = level - lower;
  size_t i = static_cast<size_t>(lower);
  Colour first = Filter(levels_[i], c.u, c.v, filter);
  // A level of 1.25 blends levels 1 and 2 with weight 0.25 on the second. A whole level needs no
  // second lookup, and the last level has no successor to blend with.
  if (t == 0.0f || i + 1 >= levels_.size()) return first;
  return Lerp(first, Filter(levels_[i + 1], c.u, c.v, filter), t);
}

}  // namespace gfx::raster

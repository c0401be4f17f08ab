// Texture sampling for one stage: the level of detail from the screen-space
// derivatives, point and linear filtering within a level, none, point and
// linear filtering between levels, and wrap, mirror, clamp, border and
// mirror-once addressing. Texel centres lie at (i + 0.5) / size. Texels are
// read through the pixel format converters; DXT blocks are decoded as read.
#pragma once
#include <array>
#include <vector>

#include "gfx/core/raster/colour.h"
#include "gfx/core/ref_texture.h"

namespace gfx::raster {

struct TexCoord {
  float u = 0, v = 0;
  float dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
};

using StageStates = std::array<DWORD, kTextureStageStateCount>;

class TextureSampler {
 public:
  TextureSampler(RefTexture& texture, const StageStates& stage);
  // The derivatives in coord are read only when this is true: the texture
  // has mip levels to choose from, or different filters for magnifying and
  // minifying.
  bool NeedsLevelOfDetail() const;
  Colour Sample(const TexCoord& coord) const;

 private:
  struct Level {
    const uint8_t* bits;
    UINT pitch;
    int width, height;
    D3DFORMAT format;
    UINT pixelBytes, blockBytes;  // one of them is 0
  };
  Colour Filter(const Level& level, float u, float v, DWORD filter) const;
  Colour Texel(const Level& level, int x, int y) const;
  Colour Read(const Level& level, int x, int y) const;

  std::vector<Level> levels_;
  DWORD addressU_, addressV_;
  DWORD magFilter_, minFilter_, mipFilter_;
  UINT maxMipLevel_;
  float lodBias_;
  Colour border_;
  // The last DXT block decoded, for the neighbouring texels of a filter.
  mutable const uint8_t* cachedBlock_ = nullptr;
  mutable uint32_t cachedTexels_[16] = {};
};

}  // namespace gfx::raster

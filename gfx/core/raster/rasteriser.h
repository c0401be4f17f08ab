// Turns screen-space triangles, lines and points into fragments. Pixel
// centres lie on integer coordinates; triangle edges follow the top-left
// rule on coordinates snapped to 1/256 pixel; depth is interpolated
// linearly in screen space and every other attribute perspective-correctly.
#pragma once
#include "gfx/core/raster/pipeline_vertex.h"

namespace gfx::raster {

// Pixels that may be written: [x1, x2) x [y1, y2).
struct PixelRect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Fragment {
  int x = 0, y = 0;
  float z = 0;
  float w = 1;  // 1 / the interpolated rhw
  float attr[kMaxAttributes] = {};
  // Change of each texture coordinate one pixel to the right and one down.
  float texDx[2 * kMaxTexCoordSets] = {};
  float texDy[2 * kMaxTexCoordSets] = {};
};

class FragmentSink {
 public:
  // Asked before the attributes are interpolated: false drops the fragment
  // (a depth test that can be decided early).
  virtual bool Accepts(int x, int y, float z) const = 0;
  virtual void Shade(const Fragment& fragment) = 0;

 protected:
  ~FragmentSink() = default;
};

struct RasterSetup {
  PixelRect clip;
  int attributeCount = kMaxAttributes;
  int texCoordSets = 0;      // sets the sink reads
  bool derivatives = false;  // whether it needs their derivatives
};

// The triangle must be wound so that its signed area is positive (clockwise
// on the screen); other triangles are ignored. Triangles with a coordinate
// beyond the fixed-point range are dropped.
void RasteriseTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const RasterSetup& setup,
                       FragmentSink& sink);

// Twice the signed screen area, positive for clockwise triangles.
float SignedArea(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

// One pixel per step along the major axis, from a's pixel to b's; b's pixel
// itself only with lastPixel.
void RasteriseLine(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel, const RasterSetup& setup,
                   FragmentSink& sink);

// The pixel whose centre is nearest the point.
void RasterisePoint(const ScreenVertex& p, const RasterSetup& setup, FragmentSink& sink);

}  // namespace gfx::raster

/*
 * Decides which pixels a triangle, line or point covers and interpolates the vertex values for
 * each one. Triangles are tested with integer edge functions on snapped coordinates, while lines
 * and points share a simpler path that interpolates by one parameter t. On both paths the sink's
 * Accepts sees the depth first, and only accepted fragments get their attributes computed and go
 * to Shade. Attributes are multiplied by rhw, interpolated linearly, then divided by the
 * interpolated rhw.
 */
#include "gfx/core/raster/rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gfx::raster {

namespace {

constexpr int kSubpixelBits = 8;
constexpr float kSubpixelScale = 1 << kSubpixelBits;
// Coordinates beyond this many pixels from the origin are not rasterised.
constexpr float kMaxCoordinate = 1 << 20;

// The limit keeps the 64-bit edge arithmetic from overflowing: 2^20 pixels are 2^28 subpixel
// units, differences reach 2^29, and a difference of two products stays within 2^59.
bool Representable(const ScreenVertex& v) {
  return std::fabs(v.x) < kMaxCoordinate && std::fabs(v.y) < kMaxCoordinate;  // false for NaN
}

// Rounds to the nearest 1/256 pixel, with halves going up for negative values too: 10.3 becomes
// 2637.
int64_t Snap(float v) { return static_cast<int64_t>(std::floor(v * kSubpixelScale + 0.5f)); }

// value(x, y) = origin + dx * (x - x0) + dy * (y - y0) over the triangle.
struct Plane {
  float origin = 0, dx = 0, dy = 0;
};

// Solves for the two gradients from the value changes along the edges from vertex 0. With edges
// (4, 0) and (0, 4), inverseArea 1/16 and values 0, 8, 4, dx is 2 and dy is 1.
Plane MakePlane(float v0, float v1, float v2, float ex1, float ey1, float ex2, float ey2, float inverseArea) {
  float d1 = v1 - v0, d2 = v2 - v0;
  return {v0, (d1 * ey2 - d2 * ey1) * inverseArea, (d2 * ex1 - d1 * ex2) * inverseArea};
}

// Integer division truncates towards zero, so negative values take their own branch: for -300 and
// 256, CeilDiv gives -1 and FloorDiv gives -2. The divisor must be positive.
int CeilDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? (a + b - 1) / b : -((-a) / b)); }
int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

}  // namespace

// Uses the same snapped integers as RasteriseTriangle, so both agree on winding and on which
// triangles are degenerate. The result is in squared subpixel units, and an unrepresentable vertex
// gives 0, just as a degenerate triangle does.
float SignedArea(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  if (!Representable(a) || !Representable(b) || !Representable(c)) return 0.0f;
  int64_t ax = Snap(a.x), ay = Snap(a.y), bx = Snap(b.x), by = Snap(b.y), cx = Snap(c.x), cy = Snap(c.y);
  return static_cast<float>((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
}

void RasteriseTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const RasterSetup& setup,
                       FragmentSink& sink) {
  if (!Representable(a) || !Representable(b) || !Representable(c)) return;
  const ScreenVertex* v[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = Snap(v[i]->x);
    Y[i] = Snap(v[i]->y);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  // Besides dropping the other winding, this keeps zero away from the division for inverseArea
  // below.
  if (area <= 0) return;

  // Edge i runs from vertex i to vertex i + 1; a point is inside when every
  // edge function is positive, or zero on a top or left edge.
  int64_t edgeDx[3], edgeDy[3], bias[3];
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    edgeDx[i] = X[j] - X[i];
    edgeDy[i] = Y[j] - Y[i];
    // With y pointing down and clockwise winding, an edge going up is a left edge and a level edge
    // going right is a top edge. The bias of -1 turns "greater than zero" into "at least zero" for
    // the other edges, so a pixel centre on an edge shared by two triangles is drawn once.
    bool topLeft = edgeDy[i] < 0 || (edgeDy[i] == 0 && edgeDx[i] > 0);
    bias[i] = topLeft ? 0 : -1;
  }

  const int64_t one = int64_t{1} << kSubpixelBits;
  // The bounds are the pixel centres within the triangle's box, cut to the clip rectangle. clip.x2
  // and clip.y2 are exclusive, hence the -1.
  int x1 = std::max(setup.clip.x1, CeilDiv(std::min({X[0], X[1], X[2]}), one));
  int x2 = std::min(setup.clip.x2 - 1, FloorDiv(std::max({X[0], X[1], X[2]}), one));
  int y1 = std::max(setup.clip.y1, CeilDiv(std::min({Y[0], Y[1], Y[2]}), one));
  int y2 = std::min(setup.clip.y2 - 1, FloorDiv(std::max({Y[0], Y[1], Y[2]}), one));
  if (x1 > x2 || y1 > y2) return;

  // Interpolation planes over the snapped positions.
  float x0 = static_cast<float>(X[0]) / kSubpixelScale, y0 = static_cast<float>(Y[0]) / kSubpixelScale;
  float ex1 = static_cast<float>(X[1] - X[0]) / kSubpixelScale, ey1 = static_cast<float>(Y[1] - Y[0]) / kSubpixelScale;
  float ex2 = static_cast<float>(X[2] - X[0]) / kSubpixelScale, ey2 = static_cast<float>(Y[2] - Y[0]) / kSubpixelScale;
  float inverseArea = 1.0f / (ex1 * ey2 - ey1 * ex2);
  auto plane = [&](float p0, float p1, float p2) { return MakePlane(p0, p1, p2, ex1, ey1, ex2, ey2, inverseArea); };
  Plane zPlane = plane(a.z, b.z, c.z);
  Plane wPlane = plane(a.rhw, b.rhw, c.rhw);
  Plane attrPlanes[kMaxAttributes];
  const int count = setup.attributeCount;
  // An attribute times rhw is linear on the screen, the attribute itself is not. Halfway between
  // value 0 at rhw 1 and value 1 at rhw 0.5, the result is 0.25 / 0.75, about 0.33, not 0.5.
  for (int k = 0; k < count; ++k)
    attrPlanes[k] = plane(a.attr[k] * a.rhw, b.attr[k] * b.rhw, c.attr[k] * c.rhw);
  // This is negative when the attribute count stops short of the texture coordinates; the test for
  // more than zero below then skips the derivatives.
  const int texCount = setup.derivatives ? std::min(2 * setup.texCoordSets, count - kAttrTex) : 0;

  Fragment f;
  for (int py = y1; py <= y2; ++py) {
    int64_t sy = int64_t{py} << kSubpixelBits, sx = int64_t{x1} << kSubpixelBits;
    int64_t e[3];
    // The edge functions are evaluated in full at each row's start. From there one pixel to the
    // right changes edge i by -edgeDy[i] * one, which is exact in integers.
    for (int i = 0; i < 3; ++i) e[i] = edgeDx[i] * (sy - Y[i]) - edgeDy[i] * (sx - X[i]) + bias[i];
    float fy = static_cast<float>(py) - y0;
    for (int px = x1; px <= x2; ++px) {
      if (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) {
        float fx = static_cast<float>(px) - x0;
        f.z = zPlane.origin + zPlane.dx * fx + zPlane.dy * fy;
        if (!sink.Accepts(px, py, f.z)) {
          // The continue skips the step at the loop's end, so a rejected pixel has to advance the
          // edge functions here.
          for (int i = 0; i < 3; ++i) e[i] -= edgeDy[i] * one;
          continue;
        }
        f.x = px;
        f.y = py;
        float w = wPlane.origin + wPlane.dx * fx + wPlane.dy * fy;
        float inverseW = 1.0f / w;
        f.w = inverseW;
        for (int k = 0; k < count; ++k) {
          const Plane& p = attrPlanes[k];
          f.attr[k] = (p.origin + p.dx * fx + p.dy * fy) * inverseW;
        }
        if (texCount > 0) {
          // The derivatives are forward differences of the divided values: each numerator and rhw
          // is moved on one pixel, divided again, and compared with the value here.
          float inverseWx = 1.0f / (w + wPlane.dx), inverseWy = 1.0f / (w + wPlane.dy);
          for (int t = 0; t < texCount; ++t) {
            const Plane& p = attrPlanes[kAttrTex + t];
            float n = p.origin + p.dx * fx + p.dy * fy;
            float here = f.attr[kAttrTex + t];
            f.texDx[t] = (n + p.dx) * inverseWx - here;
            f.texDy[t] = (n + p.dy) * inverseWy - here;
          }
        }
        sink.Shade(f);
      }
      for (int i = 0; i < 3; ++i) e[i] -= edgeDy[i] * one;
    }
  }
}

namespace {

bool Inside(const PixelRect& r, int x, int y) { return x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2; }

int RoundToPixel(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

// Makes one fragment at parameter t between a and b. The derivatives keep their zero defaults, so
// a sampler that picks by level of detail treats lines and points as magnified. An interpolated
// rhw of zero gives zero attributes instead of a division by zero.
void Emit(const ScreenVertex& a, const ScreenVertex& b, float t, int x, int y, const RasterSetup& setup,
          FragmentSink& sink) {
  Fragment f;
  f.x = x;
  f.y = y;
  f.z = a.z + t * (b.z - a.z);
  if (!sink.Accepts(x, y, f.z)) return;
  float w = a.rhw + t * (b.rhw - a.rhw);
  float inverseW = w != 0.0f ? 1.0f / w : 0.0f;
  f.w = inverseW;
  for (int k = 0; k < setup.attributeCount; ++k) {
    float qa = a.attr[k] * a.rhw, qb = b.attr[k] * b.rhw;
    f.attr[k] = (qa + t * (qb - qa)) * inverseW;
  }
  sink.Shade(f);
}

}  // namespace

void RasteriseLine(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel, const RasterSetup& setup,
                   FragmentSink& sink) {
  if (!Representable(a) || !Representable(b)) return;
  float dx = b.x - a.x, dy = b.y - a.y;
  bool xMajor = std::fabs(dx) >= std::fabs(dy);
  float from = xMajor ? a.x : a.y, to = xMajor ? b.x : b.y;
  float minorFrom = xMajor ? a.y : a.x, minorTo = xMajor ? b.y : b.x;
  int start = RoundToPixel(from), end = RoundToPixel(to);
  int step = end >= start ? 1 : -1;
  // Without lastPixel, a line that starts and ends in the same pixel draws nothing; with it, one
  // pixel.
  int steps = (end - start) * step + (lastPixel ? 1 : 0);
  float span = to - from;
  for (int i = 0; i < steps; ++i) {
    int major = start + i * step;
    // A pixel centre can lie just outside the segment: from 0.4 to 3.6 the first pixel is 0, which
    // would give t = -0.125. Clamping prevents extrapolation past the end vertices.
    float t = span != 0.0f ? std::clamp((static_cast<float>(major) - from) / span, 0.0f, 1.0f) : 0.0f;
    int minor = RoundToPixel(minorFrom + t * (minorTo - minorFrom));
    int x = xMajor ? major : minor, y = xMajor ? minor : major;
    if (Inside(setup.clip, x, y)) Emit(a, b, t, x, y, setup, sink);
  }
}

void RasterisePoint(const ScreenVertex& p, const RasterSetup& setup, FragmentSink& sink) {
  if (!Representable(p)) return;
  int x = RoundToPixel(p.x), y = RoundToPixel(p.y);
  // The point serves as both ends with t = 0, so its own values come through unchanged.
  if (Inside(setup.clip, x, y)) Emit(p, p, 0.0f, x, y, setup, sink);
}

}  // namespace gfx::raster

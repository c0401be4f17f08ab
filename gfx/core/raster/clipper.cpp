#include "gfx/core/raster/clipper.h"

namespace gfx::raster {

namespace {

constexpr int kPlanes = 7;
// Smallest w kept: points at or behind the eye never reach the divide.
constexpr float kMinW = 1e-6f;

// Signed distance to plane i; inside when >= 0.
float Distance(const PipelineVertex& v, int plane) {
  const float x = v.pos[0], y = v.pos[1], z = v.pos[2], w = v.pos[3];
  switch (plane) {
    case 0: return z;                    // near
    case 1: return w - z;                // far
    case 2: return w - kMinW;            // in front of the eye
    case 3: return kGuardBand * w + x;   // left
    case 4: return kGuardBand * w - x;   // right
    case 5: return kGuardBand * w + y;   // bottom
    default: return kGuardBand * w - y;  // top
  }
}

// The point where the edge from inside vertex a to outside vertex b crosses
// the plane. Always computed from the inside end, so that two polygons
// sharing the edge get the same point.
PipelineVertex Intersect(const PipelineVertex& a, float da, const PipelineVertex& b, float db, int attributeCount) {
  float t = da / (da - db);
  PipelineVertex r;
  for (int i = 0; i < 4; ++i) r.pos[i] = a.pos[i] + t * (b.pos[i] - a.pos[i]);
  for (int i = 0; i < attributeCount; ++i) r.attr[i] = a.attr[i] + t * (b.attr[i] - a.attr[i]);
  return r;
}

}  // namespace

unsigned OutCode(const PipelineVertex& v) {
  unsigned code = 0;
  for (int p = 0; p < kPlanes; ++p)
    if (!(Distance(v, p) >= 0.0f)) code |= 1u << p;  // NaN counts as outside
  return code;
}

void ClipPolygon(std::vector<PipelineVertex>& polygon, int attributeCount) {
  std::vector<PipelineVertex> next;
  for (int p = 0; p < kPlanes && !polygon.empty(); ++p) {
    next.clear();
    size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
      const PipelineVertex& a = polygon[i];
      const PipelineVertex& b = polygon[(i + 1) % n];
      float da = Distance(a, p), db = Distance(b, p);
      bool aIn = da >= 0.0f, bIn = db >= 0.0f;
      if (aIn) next.push_back(a);
      if (aIn && !bIn) next.push_back(Intersect(a, da, b, db, attributeCount));
      if (!aIn && bIn) next.push_back(Intersect(b, db, a, da, attributeCount));
    }
    polygon.swap(next);
  }
  if (polygon.size() < 3) polygon.clear();
}

bool ClipSegment(PipelineVertex& a, PipelineVertex& b, int attributeCount) {
  for (int p = 0; p < kPlanes; ++p) {
    float da = Distance(a, p), db = Distance(b, p);
    bool aIn = da >= 0.0f, bIn = db >= 0.0f;
    if (!aIn && !bIn) return false;
    if (aIn && !bIn) b = Intersect(a, da, b, db, attributeCount);
    if (!aIn && bIn) a = Intersect(b, db, a, da, attributeCount);
  }
  return true;
}

}  // namespace gfx::raster

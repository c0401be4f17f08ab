// Handing a loaded hole to a course compiler. The hand-over is written once
// for any compiler type with the course compiler's Add calls, so that tests
// can record the calls; HoleModel::EmitHole uses it with CourseCompiler.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "converter/state/conversion_tables.h"
#include "converter/hole/hole_model.h"
#include "outside/compiler/compiler.h"

namespace holtmere {

// A grid cell is 36 units for terrain and objects and 3 units for tees, pins
// and pivot. The 18 holes lie side by side, 6 per row, each in a slot of
// 600 x 1200 cells.
constexpr float kTerrainUnitsPerCell = 36.0f;
constexpr float kPointUnitsPerCell = 3.0f;
inline float HoleOriginX(int hole) { return float((hole % 6) * 600 * 36); }
inline float HoleOriginZ(int hole) { return float((hole / 6) * 1200 * 36); }

// The texture coordinates of every terrain vertex (bits 0x7DCCA14B).
inline float UnsetTextureCoordinate() {
  const uint32_t bits = 0x7DCCA14Bu;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

template <class Compiler>
void EmitHoleCalls(HoleModel& model, Compiler* compiler, int hole, platform::GUID library, int par,
                   int handicap) {
  // A hole that did not load has no grid to place anything on.
  if (!model.loaded() || model.width() <= 0 || model.height() <= 0) return;
  std::vector<TerrainGroup> groups;
  model.TriangulateHole(&groups);

  const int w = model.width(), h = model.height();
  const float ox = HoleOriginX(hole), oz = HoleOriginZ(hole);
  const float zTop = float(h) * kTerrainUnitsPerCell + 72.0f;
  auto cellHeight = [&](int x, int z) { return float(model.heights()[size_t(z) * size_t(w) + size_t(x)]) / 65536.0f; };

  const std::vector<HoleVertex>& hv = model.vertices();
  std::vector<D3DVERTEX> vertices(hv.size());
  float ymin = 0;
  for (size_t i = 0; i < hv.size(); ++i) {
    D3DVERTEX& v = vertices[i];
    v = D3DVERTEX{};
    v.x = ox + hv[i].x * kTerrainUnitsPerCell;
    v.z = zTop - hv[i].z * kTerrainUnitsPerCell + oz;
    const int cx = std::clamp(int(hv[i].x + 0.5f), 0, w - 1);
    const int cz = std::clamp(int(hv[i].z + 0.5f), 0, h - 1);
    v.y = kTerrainUnitsPerCell * cellHeight(cx, cz);
    v.tu = v.tv = UnsetTextureCoordinate();
    ymin = std::min(ymin, v.y);
  }
  for (D3DVERTEX& v : vertices) v.y -= ymin;

  for (TerrainGroup& group : groups) {
    if (!group.triangleCount || !group.triples) continue;
    std::vector<int32_t> indices(size_t(group.triangleCount) * 3);
    for (size_t t = 0; t < group.triangleCount; ++t) {
      indices[3 * t] = group.triples[3 * t];
      indices[3 * t + 1] = group.triples[3 * t + 2];
      indices[3 * t + 2] = group.triples[3 * t + 1];
    }
    const int texture = std::max(0, ObjectTextureRow(group.terrainType));
    compiler->AddTerrainPolys(texture, &library, int(vertices.size()), vertices.data(), int(group.triangleCount),
                              indices.data());
  }

  for (int row = h - 1; row >= 0; --row) {
    for (int col = 0; col < w; ++col) {
      const int code = model.cell(col, row).object;
      if (!code) continue;
      const int t = ObjectTextureRow(code);
      if (!t) continue;
      const SizeRecord size = TextureRowSize(t);
      if (!size.width || !size.height) continue;
      compiler->AddObject((float(col) + 0.5f) * kTerrainUnitsPerCell + ox,
                          kTerrainUnitsPerCell * cellHeight(col, row) - ymin,
                          zTop - (float(row) + 0.5f) * kTerrainUnitsPerCell + oz, short(t), &library,
                          short(int(ObjectScale(code) * 39.0f)), short(size.width / 2), short(size.height - 1),
                          short(size.width), short(size.height));
    }
  }

  compiler->AddHolePar(hole, par);
  compiler->AddHoleHandicap(hole, handicap);
  auto point = [&](int32_t v) {
    D3DVECTOR p;
    p.x = (float(v % w) + 0.5f) * kPointUnitsPerCell + ox / 12.0f;
    p.y = 0;
    p.z = (float(h) * kPointUnitsPerCell + 6.0f) - (float(v / w) + 0.5f) * kPointUnitsPerCell + oz / 12.0f;
    return p;
  };
  const HoleHeader& header = model.header();
  for (int i = 0; i < 4; ++i) compiler->AddHoleTee(hole, i, point(header.tees[i]));
  compiler->AddHoleTee(hole, 4, point(header.tees[3]));
  compiler->AddHolePivot(hole, 0, point(header.pivot));
  for (int i = 0; i < 4; ++i)
    if (header.pins[i] > 0) compiler->AddHolePin(hole, i, point(header.pins[i]));
}

}  // namespace holtmere

// A course-like hole gives the same boundary chains and the same groups of
// triangles as before the chain trace and the triangulation were made
// faster. The expected hashes were computed with the earlier implementation
// (a full scan of the cells per terrain type, nodes inserted in the caller's
// order), which serves as the independent reference for sameness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "converter/hole/hole_model.h"
#include "testsupport/fnv_hash.h"
#include "testsupport/hole_archive_builder.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

using Hash = testsupport::FnvHash;

// Rough, a winding fairway, bunkers, ponds (one with an island), a green and
// tee boxes.
testsupport::HoleArchiveSpec CourseLikeHole(int w, int h) {
  testsupport::HoleArchiveSpec s = testsupport::FlatHole(w, h, 3);
  s.objects.assign(size_t(w) * h, 0);
  s.heights.resize(size_t(w) * h);
  auto disc = [&](int cx, int cz, int r, uint8_t t) {
    for (int z = cz - r; z <= cz + r; ++z)
      for (int x = cx - r; x <= cx + r; ++x)
        if (x > 0 && z > 0 && x < w - 1 && z < h - 1 && (x - cx) * (x - cx) + (z - cz) * (z - cz) <= r * r)
          s.types[size_t(z) * w + size_t(x)] = t;
  };
  for (int z = h / 10; z < h - h / 10; ++z) {
    const int mid = w / 2 + int(w / 7 * std::sin(z / 25.0));
    for (int x = mid - w / 12; x <= mid + w / 12; ++x) s.types[size_t(z) * w + size_t(x)] = 1;
  }
  for (int i = 0; i < 9; ++i) disc(w / 4 + (i * 37) % (w / 2), h / 6 + i * h / 12, 3 + i % 4, 2);
  disc(w / 5, h / 2, w / 12, 5);
  disc(4 * w / 5, 2 * h / 3, w / 9, 5);
  disc(4 * w / 5, 2 * h / 3, w / 30, 3);
  disc(w / 2, h - h / 12, w / 14, 7);
  for (int i = 0; i < 3; ++i) testsupport::Paint(s, w / 2 - 8 + 6 * i, 6, w / 2 - 4 + 6 * i, 12, 6);
  for (int z = 0; z < h; ++z)
    for (int x = 0; x < w; ++x)
      s.heights[size_t(z) * w + size_t(x)] = int32_t(65536.0 * (4 * std::sin(x / 20.0) + 6 * std::cos(z / 30.0)));
  return s;
}

TEST(HoleSameness, ChainsAndTriangleGroupsMatchTheEarlierImplementation) {
  SetDominantTerrainType(3);
  testsupport::TempDir dir("hole-sameness");
  testsupport::WriteHoleArchive(dir / "H01.hbf", CourseLikeHole(150, 300));
  ConvertRequest request{};
  std::strcpy(request.name, "H01.hbf");
  std::strncpy(request.folder, dir.path().c_str(), sizeof request.folder - 1);
  HoleModel model;
  ASSERT_TRUE(model.LoadHoleFile(&request)) << model.loadError();

  Hash chains;
  chains.Add(model.chainCount());
  for (const BoundaryChain& c : model.chains()) {
    chains.Add(c.terrainType);
    chains.Add(c.nodeCount);
    for (int32_t i = 0; i < c.nodeCount; ++i) {
      const HoleVertex& v = model.vertices()[size_t(c.nodes[size_t(i)])];
      chains.AddFloat(v.x);
      chains.AddFloat(v.z);
    }
  }
  chains.Add(model.vertexCount());
  for (const HoleVertex& v : model.vertices()) chains.AddFloat(v.x), chains.AddFloat(v.z), chains.AddFloat(v.y);

  std::vector<TerrainGroup> groups;
  model.TriangulateHole(&groups);
  Hash triangles;
  size_t count = 0;
  for (const TerrainGroup& g : groups) {
    triangles.Add(g.terrainType);
    triangles.Add(g.triangleCount);
    count += g.triangleCount;
    for (size_t i = 0; i < size_t(g.triangleCount) * 3; ++i) triangles.Add(g.triples[i]);
  }
  EXPECT_EQ(count, 2430u);
  EXPECT_EQ(chains.h, 0x14ccf7da78969eb9ull);
  EXPECT_EQ(triangles.h, 0xf173de46ac8ad736ull);
}

}  // namespace
}  // namespace holtmere

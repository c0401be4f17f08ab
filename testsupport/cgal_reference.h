// CGAL's constrained Delaunay triangulation (exact predicates, inexact
// constructions) of a hole-like input, inserted CGAL's own way: spatially
// sorted, each point located from the previous one. The reference that the
// triangulation benchmarks compare with; header-only, for targets that find
// CGAL.
#pragma once

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/spatial_sort.h>

#include <cstdint>
#include <vector>

#include "converter/triangulation/tin_records.h"

namespace testsupport {

using CgalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalPoint = CgalKernel::Point_2;

// The plane coordinates (x, z) of the vertices.
inline std::vector<CgalPoint> CgalPoints(const std::vector<HoleVertex>& vertices) {
  std::vector<CgalPoint> pts;
  pts.reserve(vertices.size());
  for (const HoleVertex& v : vertices) pts.emplace_back(v.x, v.z);
  return pts;
}

// Triangulates the points with every chain edge as a constraint; returns the
// number of faces.
inline size_t CgalTriangulateSorted(const std::vector<CgalPoint>& pts, const std::vector<std::vector<int32_t>>& chains) {
  using Cdt = CGAL::Constrained_Delaunay_triangulation_2<CgalKernel>;
  Cdt cdt;
  std::vector<Cdt::Vertex_handle> handles(pts.size());
  std::vector<size_t> order(pts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  using Map = CGAL::Pointer_property_map<CgalPoint>::const_type;
  using Traits = CGAL::Spatial_sort_traits_adapter_2<CgalKernel, Map>;
  CGAL::spatial_sort(order.begin(), order.end(), Traits(CGAL::make_property_map(pts)));
  Cdt::Face_handle hint;
  for (size_t i : order) {
    handles[i] = cdt.insert(pts[i], hint);
    hint = handles[i]->face();
  }
  for (const auto& chain : chains)
    for (size_t i = 0; i + 1 < chain.size(); ++i)
      if (handles[size_t(chain[i])] != handles[size_t(chain[i + 1])])
        cdt.insert_constraint(handles[size_t(chain[i])], handles[size_t(chain[i + 1])]);
  return cdt.number_of_faces();
}

}  // namespace testsupport

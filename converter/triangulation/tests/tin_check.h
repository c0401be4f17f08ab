// Test helpers: a structural checker for a Tin, a local-Delaunay check, and a
// small fixture that owns the coordinates the nodes refer to.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "converter/triangulation/tin.h"

namespace tin_test {

// Exact sign of (b-a)x(c-a) for float coordinates: every float of magnitude
// at least 2^-17 and below 2^13 is a multiple of 2^-40 that fits 54 bits, so
// the scaled products fit a 128-bit integer. Other values fall back to long
// double.
inline int ExactOrient(float ax, float ay, float bx, float by, float cx, float cy) {
  auto scaled = [](float v, __int128* out) {
    const long double s = std::ldexp((long double)v, 40);
    if (std::fabs(v) >= 8192.0f || s != std::floor(s)) return false;
    *out = (__int128)s;
    return true;
  };
  __int128 A[6];
  const float in[6] = {ax, ay, bx, by, cx, cy};
  bool exact = true;
  for (int i = 0; i < 6; ++i) exact = exact && scaled(in[i], &A[i]);
  if (exact) {
    const __int128 v = (A[2] - A[0]) * (A[5] - A[1]) - (A[3] - A[1]) * (A[4] - A[0]);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
  }
  const long double v = ((long double)bx - ax) * ((long double)cy - ay) - ((long double)by - ay) * ((long double)cx - ax);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

inline std::vector<const TinTriangle*> Triangles(const Tin* tin) {
  std::vector<const TinTriangle*> out;
  for (const TinTriangle* h : {tin->triangles.normalHead, tin->triangles.frameHead, tin->triangles.selectedHead})
    for (const TinTriangle* t = h; t; t = t->next) out.push_back(t);
  return out;
}

inline int Idx(const TinTriangle* t, const TinNode* v) {
  for (int i = 0; i < 3; ++i)
    if (t->p[i] == v) return i;
  return -1;
}

// Neighbour symmetry, strict counter-clockwise orientation, constraint bits on
// both sides, incident triangles, list counts and the triangle count.
inline ::testing::AssertionResult CheckTin(const Tin* tin) {
  std::ostringstream err;
  const TinTriangleStore& s = tin->triangles;
  auto countList = [&](const TinTriangle* h, uint8_t list, int32_t expected, const char* name) {
    int32_t n = 0;
    const TinTriangle* prev = nullptr;
    for (const TinTriangle* t = h; t; t = t->next) {
      if ((t->flags & kTriListMask) != list) err << name << " list holds a triangle with flags " << int(t->flags) << "; ";
      if (t->prev != prev) err << name << " list has a broken back link; ";
      prev = t;
      if (++n > s.capacity) break;
    }
    if (n != expected) err << name << " list length " << n << " != count " << expected << "; ";
  };
  countList(s.normalHead, kTriNormal, s.normalCount, "normal");
  countList(s.frameHead, kTriFrameList, s.frameCount, "frame");
  countList(s.selectedHead, kTriSelected, s.selectedCount, "selected");
  if (s.normalCount + s.frameCount + s.selectedCount + s.freeCount != s.capacity)
    err << "triangle counts do not add up to the capacity; ";

  const auto tris = Triangles(tin);
  std::set<const TinTriangle*> live(tris.begin(), tris.end());
  for (const TinTriangle* t : tris) {
    const bool frameVertex = ((t->p[0]->flags | t->p[1]->flags | t->p[2]->flags) & kNodeFrame) != 0;
    if (frameVertex != ((t->flags & kTriFrame) != 0)) err << "frame flag wrong; ";
    if (ExactOrient(t->p[0]->x, t->p[0]->y, t->p[1]->x, t->p[1]->y, t->p[2]->x, t->p[2]->y) <= 0)
      err << "triangle (" << t->p[0]->x << "," << t->p[0]->y << ") (" << t->p[1]->x << "," << t->p[1]->y << ") ("
          << t->p[2]->x << "," << t->p[2]->y << ") is not counter-clockwise; ";
    for (int e = 0; e < 3; ++e) {
      const TinTriangle* nb = t->t[e];
      const bool c = (t->constraintEdges >> e) & 1;
      if (!nb) continue;
      if (!live.count(nb)) {
        err << "neighbour is not a live triangle; ";
        continue;
      }
      const TinNode* a = t->p[e];
      const TinNode* b = t->p[(e + 1) % 3];
      const int bi = Idx(nb, b);
      if (bi < 0 || nb->p[(bi + 1) % 3] != a) {
        err << "neighbour does not share the edge; ";
        continue;
      }
      if (nb->t[bi] != t) err << "neighbour link is not symmetric; ";
      if (bool((nb->constraintEdges >> bi) & 1) != c) err << "constraint bit on one side only; ";
    }
  }
  int32_t nodes = 0;
  for (const TinNode* n = tin->nodes.inUseHead; n; n = n->next) {
    ++nodes;
    if (!live.count(n->incidentTriangle) || Idx(n->incidentTriangle, n) < 0) err << "node's incident triangle is wrong; ";
    if (nodes > tin->nodes.capacity) break;
  }
  if (nodes != tin->nodes.inUseCount) err << "in-use list length " << nodes << " != " << tin->nodes.inUseCount << "; ";
  for (int i = 0; i < 4; ++i)
    if (!live.count(tin->frame[i].incidentTriangle) || Idx(tin->frame[i].incidentTriangle, &tin->frame[i]) < 0)
      err << "frame node's incident triangle is wrong; ";
  // Every node lies inside the frame, so n nodes give 2n + 2 triangles.
  if (int64_t(tris.size()) != 2 * int64_t(tin->nodes.inUseCount) + 2)
    err << tris.size() << " triangles for " << tin->nodes.inUseCount << " nodes; ";
  const std::string e = err.str();
  if (e.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << e.substr(0, 2000);
}

// Standard in-circle determinant in long double: > 0 when d lies inside the
// circle through the counter-clockwise a, b, c. Values within a relative
// margin of zero count as on the circle.
inline int InCircleSign(const TinNode* a, const TinNode* b, const TinNode* c, const TinNode* d) {
  long double m[3][3];
  long double perm = 0;
  const TinNode* v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const long double x = (long double)v[i]->x - d->x, y = (long double)v[i]->y - d->y;
    m[i][0] = x;
    m[i][1] = y;
    m[i][2] = x * x + y * y;
  }
  const long double t1 = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]);
  const long double t2 = m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]);
  const long double t3 = m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i)
    perm += std::fabs(m[i][0]) * std::fabs(m[(i + 1) % 3][1]) * std::fabs(m[(i + 2) % 3][2]) +
            std::fabs(m[i][0]) * std::fabs(m[(i + 2) % 3][1]) * std::fabs(m[(i + 1) % 3][2]);
  const long double det = t1 - t2 + t3;
  if (std::fabs(det) <= perm * 1e-15L) return 0;
  return det > 0 ? 1 : -1;
}

// Number of non-constraint edges whose far vertex lies strictly inside the
// circumcircle of the triangle on the other side.
inline int DelaunayViolations(const Tin* tin) {
  int bad = 0;
  for (const TinTriangle* t : Triangles(tin)) {
    for (int e = 0; e < 3; ++e) {
      const TinTriangle* nb = t->t[e];
      if (!nb || ((t->constraintEdges >> e) & 1)) continue;
      const int bi = Idx(nb, t->p[(e + 1) % 3]);
      const TinNode* far = nb->p[(bi + 2) % 3];
      if (InCircleSign(t->p[0], t->p[1], t->p[2], far) > 0) ++bad;
    }
  }
  return bad;
}

inline bool HasEdge(const Tin* tin, const TinNode* a, const TinNode* b, bool* constraint = nullptr) {
  for (const TinTriangle* t : Triangles(tin))
    for (int e = 0; e < 3; ++e)
      if (t->p[e] == a && t->p[(e + 1) % 3] == b) {
        if (constraint) *constraint = (t->constraintEdges >> e) & 1;
        return true;
      }
  return false;
}

inline double Area(const TinTriangle* t) {
  return 0.5 * ((double(t->p[1]->x) - t->p[0]->x) * (double(t->p[2]->y) - t->p[0]->y) -
                (double(t->p[1]->y) - t->p[0]->y) * (double(t->p[2]->x) - t->p[0]->x));
}

// A Tin over [0, w] x [0, h] whose node coordinates live in a deque (stable
// addresses).
struct TinFixture {
  Tin* tin = nullptr;
  std::deque<std::array<float, 3>> coords;

  explicit TinFixture(float w = 10, float h = 10, int capacity = 1000, int gridClass = 10,
                      float tolerance = 0.0001f) {
    EXPECT_EQ(TinCreate(&tin, capacity, gridClass), kTinOk);
    EXPECT_EQ(TinSetLimits(tin, 0, 0, w, h, tolerance), kTinOk);
  }
  ~TinFixture() {
    if (tin) TinFree(&tin);
  }
  TinStatus Insert(float x, float y, TinNode** out = nullptr, float value = 0) {
    coords.push_back({x, y, value});
    auto& c = coords.back();
    TinNode* n = nullptr;
    const TinStatus st = TinInsertNode(tin, &n, &c[0], &c[1], &c[2]);
    if (out) *out = n;
    return st;
  }
  TinNode* Add(float x, float y, float value = 0) {
    TinNode* n = nullptr;
    const TinStatus st = Insert(x, y, &n, value);
    EXPECT_EQ(st, kTinOk) << "inserting (" << x << ", " << y << ")";
    return n;
  }
};

}  // namespace tin_test

/*
 * Turns a hole archive, or grids passed in memory, into boundary chains and vertices for
 * triangulation. Loading checks the header and both grids before storing them; Classify then
 * settles terrain types and ranks, BuildChains traces the outlines and picks interior points, and
 * SmoothChain rounds the outlines and evens the heights under them. These steps share the cell,
 * height and vertex arrays and depend on that order. The dominant terrain type lives outside the
 * object and carries over from one hole to the next. A failed load leaves an empty model and a
 * text saying why.
 */
#include "converter/hole/hole_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "converter/archive/archive_files.h"
#include "formats/archive/codecs.h"

namespace holtmere {

namespace {

// Shared by all models in the process. Classify replaces it when a hole has a cell of type 3 or 4;
// otherwise the value from the previous hole or from SetDominantTerrainType stays in force, so the
// loading order can affect the result.
uint8_t g_dominantType = 3;

// Types listed first get their chains first, which matters when the chain capacity runs out. Type
// 0 is not in the list and so is never traced.
constexpr uint8_t kTraceOrder[] = {10, 5, 2, 7, 11, 6, 1, 3, 4, 13, 14, 15, 8, 9, 12};

constexpr char kMagicV10[] = "QELADV HOLE V1.0";
constexpr char kMagicV11[] = "QELADV HOLE V1.1";
constexpr char kMagicV12[] = "QELADV HOLE V1.2";
// The short layout is 28 bytes of magic and sizes, three pins and four tees: 28 + 12 + 16 = 56.
// The long one has four pins, then value60, pivot and 24 extra bytes: 28 + 16 + 16 + 4 + 4 + 24 =
// 92.
constexpr size_t kShortHeaderSize = 56;
constexpr size_t kLongHeaderSize = 92;

// Putting the value together byte by byte works for any alignment and host byte order: 20 00 00 00
// in hex reads as 32.
int32_t ReadLe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Owns a buffer handed out by the archive loader.
struct LoadedBuffer {
  void* data = nullptr;
  int size = 0;
  // Calling free on null does nothing, so a buffer that was never filled needs no special case.
  ~LoadedBuffer() { std::free(data); }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(data); }
};

// Closes the current archive when the load ends, whichever way.
struct ArchiveCloser {
  ~ArchiveCloser() { CloseArchive(); }
};

// Cuts at the first dot, not the last: H01.hbf gives H01, but a.b.hbf gives a.
std::string CutAtDot(const char* name) {
  std::string s(name);
  const size_t dot = s.find('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

}  // namespace

uint8_t DominantTerrainType() { return g_dominantType; }
void SetDominantTerrainType(uint8_t type) { g_dominantType = type; }

// Returns false so that callers can write return Fail(...). The grids are emptied first, but
// header_ stays as the caller left it.
bool HoleModel::Fail(const std::string& why) {
  Empty();
  error_ = why;
  return false;
}

bool HoleModel::CellHasType(int x, int z, int type) const {
  if (x < 0 || z < 0 || x >= header_.width || z >= header_.height) return false;
  return cell(x, z).type == type;
}

// Leaves header_ and error_ alone; the loaders reset those themselves. Swapping with a temporary
// vector also releases the memory of the chains.
void HoleModel::Empty() {
  loaded_ = false;
  heights_ = {};
  cells_ = {};
  vertices_ = {};
  std::vector<BoundaryChain>().swap(chains_);
  rects_ = {};
  chainCount_ = 0;
}

bool HoleModel::LoadHoleFile(const ConvertRequest* file) {
  Empty();
  error_.clear();
  header_ = {};
  std::string base = CutAtDot(file->name);
  if (!OpenArchive(file)) return Fail("hole archive not opened: " + LastArchiveError());
  // Declared only after the open succeeded, so a failed open closes nothing while every later
  // return closes the archive.
  ArchiveCloser closer;

  // Header: the member named after the archive, else the first ".MIS".
  LoadedBuffer head;
  if (!LoadFileData((base + ".MIS").c_str(), &head.data, &head.size)) {
    char name[256];
    if (!FindMemberByExtension(".MIS", name, sizeof name)) return Fail("hole archive has no .MIS header");
    // The stem follows the header that was found, because the height and cell members are looked
    // up under the same stem.
    base = CutAtDot(name);
    if (!LoadFileData(name, &head.data, &head.size)) return Fail("hole header not loaded: " + LastArchiveError());
  }
  const size_t headSize = size_t(head.size);
  const uint8_t* h = head.bytes();
  HoleHeader header{};
  if (headSize < 16) return Fail("hole header shorter than its magic");
  // Each magic is exactly 16 characters, so the comparison leaves out the terminator. V1.0 and
  // V1.1 share the short layout.
  const bool shortForm = !std::memcmp(h, kMagicV10, 16) || !std::memcmp(h, kMagicV11, 16);
  const bool longForm = !std::memcmp(h, kMagicV12, 16);
  if (!shortForm && !longForm) return Fail("unknown hole header magic");
  if (headSize < (shortForm ? kShortHeaderSize : kLongHeaderSize))
    return Fail("hole header shorter than its version's layout");
  std::memcpy(header.magic, h, 16);
  header.width = ReadLe32(h + 16);
  header.height = ReadLe32(h + 20);
  header.value24 = ReadLe32(h + 24);
  if (shortForm) {
    // The fourth pin, value60, the pivot and the extra bytes keep the zeros from HoleHeader{}.
    // EmitHoleCalls leaves out a pin that is 0.
    for (int i = 0; i < 3; ++i) header.pins[i] = ReadLe32(h + 28 + 4 * i);
    for (int i = 0; i < 4; ++i) header.tees[i] = ReadLe32(h + 40 + 4 * i);
  } else {
    for (int i = 0; i < 4; ++i) header.pins[i] = ReadLe32(h + 28 + 4 * i);
    for (int i = 0; i < 4; ++i) header.tees[i] = ReadLe32(h + 44 + 4 * i);
    header.value60 = ReadLe32(h + 60);
    header.pivot = ReadLe32(h + 64);
    std::memcpy(header.extra, h + 68, 24);
  }
  if (header.width <= 0 || header.height <= 0) return Fail("hole grid has no cells");
  // The product is taken in 64 bits because two large 32-bit sizes from the file could overflow an
  // int.
  const int64_t cellCount = int64_t(header.width) * header.height;
  // A packed member holds at most 2^24 - 1 bytes, so no valid grid is larger.
  if (cellCount > formats::kMaxUnpackedSize / 4) return Fail("hole grid larger than a packed member can hold");

  LoadedBuffer heights, cells;
  if (!LoadPackedFile((base + ".QZH").c_str(), &heights.data, &heights.size))
    return Fail("hole heights not loaded: " + LastArchiveError());
  if (!LoadPackedFile((base + ".QF1").c_str(), &cells.data, &cells.size))
    return Fail("hole cells not loaded: " + LastArchiveError());
  // The sizes must match exactly, since the copies below trust cellCount. A 32 x 64 grid has 2048
  // cells and needs 8192 bytes in each member.
  if (int64_t(heights.size) != cellCount * 4)
    return Fail("hole heights hold " + std::to_string(heights.size) + " bytes, the grid needs " +
                std::to_string(cellCount * 4));
  if (int64_t(cells.size) != cellCount * 4)
    return Fail("hole cells hold " + std::to_string(cells.size) + " bytes, the grid needs " +
                std::to_string(cellCount * 4));

  std::vector<int32_t> heightGrid(static_cast<size_t>(cellCount));
  for (size_t i = 0; i < heightGrid.size(); ++i) heightGrid[i] = ReadLe32(heights.bytes() + 4 * i);
  std::vector<HoleCell> cellGrid(static_cast<size_t>(cellCount));
  std::memcpy(cellGrid.data(), cells.bytes(), cellGrid.size() * 4);
  for (HoleCell& c : cellGrid) {
    // Object codes from 0x80 up and from 0x10 to 0x1F become 0, meaning no object. So 0x12 is
    // dropped while 0x20 stays.
    if ((c.object & 0x80) || (c.object >= 0x10 && c.object <= 0x1F)) c.object = 0;
    // The file keeps the terrain type in the upper four bits: 0x70 becomes 7.
    c.type = uint8_t(c.type >> 4);
  }
  // The members are filled only now, after every check has passed.
  header_ = header;
  heights_ = std::move(heightGrid);
  cells_ = std::move(cellGrid);
  Classify();
  loaded_ = true;
  return true;
}

// Takes cells in their decoded form: the type must already be in the low four bits, and object
// codes are not filtered here. The width and height arguments override those in the header.
bool HoleModel::SetGrid(int width, int height, std::vector<HoleCell> cells, std::vector<int32_t> heights,
                        const HoleHeader* header) {
  Empty();
  error_.clear();
  header_ = header ? *header : HoleHeader{};
  if (width <= 0 || height <= 0) return Fail("hole grid has no cells");
  const size_t n = size_t(width) * size_t(height);
  if (cells.size() != n || heights.size() != n) return Fail("hole grids do not match width * height");
  header_.width = width;
  header_.height = height;
  cells_ = std::move(cells);
  heights_ = std::move(heights);
  Classify();
  loaded_ = true;
  return true;
}

// Dominant type, ranks, border, then the chains and their smoothing.
void HoleModel::Classify() {
  const int w = header_.width, hgt = header_.height;
  // The first such cell in row order decides, however many of the other type follow.
  for (const HoleCell& c : cells_) {
    if (c.type == 3 || c.type == 4) {
      g_dominantType = c.type;
      break;
    }
  }
  const uint8_t dominant = g_dominantType;
  int32_t counts[16] = {};
  for (HoleCell& c : cells_) {
    c.type &= 15;
    if (c.type == 9) c.type = dominant;
    ++counts[c.type];
  }
  // By default a type's rank is its cell count, so a rare type is outlined against a common one:
  // 40 cells rank below 900. The fixed ranks below override this, rising in the order of the first
  // seven entries of kTraceOrder, and type 0 can never rank below a neighbour.
  std::memcpy(rank_, counts, sizeof rank_);
  rank_[0] = 0x7FFFFFFF;
  rank_[1] = 12;
  rank_[2] = 4;
  rank_[5] = 2;
  rank_[6] = 11;
  rank_[7] = 8;
  rank_[10] = 0;
  rank_[11] = 9;

  // The border is overwritten after counting, so the ranks still reflect the cells as loaded.
  // BuildChains relies on it: the first cell gives the frame its type and is what each row's first
  // cell is compared with.
  for (int x = 0; x < w; ++x) {
    cell(x, 0).type = dominant;
    cell(x, hgt - 1).type = dominant;
  }
  for (int z = 0; z < hgt; ++z) {
    cell(0, z).type = dominant;
    cell(w - 1, z).type = dominant;
  }

  vertices_.clear();
  vertices_.reserve(cells_.size());
  chains_.clear();
  chains_.resize(kChainCapacity);
  BuildChains(&chainCount_);
  // Chain 0 is skipped because smoothing would pull the frame's corners inwards.
  for (int i = 1; i < chainCount_; ++i) SmoothChain(&chains_[size_t(i)]);
}

// ---------------------------------------------------------------------------
// Chains

void HoleModel::BuildChains(uint16_t* chainCount) {
  const int w = header_.width, hgt = header_.height;
  std::vector<uint8_t> visited(cells_.size(), 0);

  // Fringe: a ring of type 11 around every green cell off the border.
  for (int z = 1; z + 1 < hgt; ++z) {
    for (int x = 1; x + 1 < w; ++x) {
      // The ring writes 11 and never 7, so cells changed here do not grow rings of their own.
      if (cell(x, z).type != 7) continue;
      for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
          uint8_t& t = cell(x + dx, z + dz).type;
          if (t != 7 && t != 11) t = 11;
        }
    }
  }

  // Chain 0: the frame round the whole grid.
  {
    BoundaryChain& frame = chains_[0];
    frame.terrainType = cells_[0].type;
    const int first = int(vertices_.size());
    for (int x = 0; x < w; x += 8) vertices_.push_back({float(x), 0, 0, 0});
    for (int z = 1; z < hgt; z += 8) vertices_.push_back({float(w) + 1.5f, 0, float(z), 0});
    for (int x = w - 1; x >= 0; x -= 8) vertices_.push_back({float(x), 0, float(hgt) + 1.5f, 0});
    for (int z = hgt - 1; z > 0; z -= 8) vertices_.push_back({0, 0, float(z), 0});
    const int count = int(vertices_.size()) - first;
    // The last node repeats the first to close the ring, as in traced chains. A 32 x 64 grid gives
    // 4 + 8 + 4 + 8 = 24 vertices and a nodeCount of 25.
    frame.nodeCount = count + 1;
    frame.nodes.reset(new int32_t[size_t(count) + 1]);
    for (int i = 0; i < count; ++i) frame.nodes[size_t(i)] = first + i;
    frame.nodes[size_t(count)] = first;
  }

  // Start cells: a cell of a lower rank than its left neighbour (the first
  // of a row compares with the grid's first cell), collected for every type
  // in one pass over the grid, row by row. They are traced type by type in
  // the trace order, each unless an earlier trace went through it.
  std::vector<uint32_t> starts[16];
  for (int z = 0; z < hgt; ++z) {
    uint8_t prev = cells_[0].type;
    for (int x = 0; x < w; ++x) {
      const uint8_t cur = cell(x, z).type;
      if (rank_[cur & 15] < rank_[prev & 15]) starts[cur & 15].push_back(uint32_t(size_t(z) * size_t(w) + size_t(x)));
      prev = cur;
    }
  }
  int used = 1;
  for (uint8_t t : kTraceOrder) {
    for (uint32_t at : starts[t & 15]) {
      if (used == kChainCapacity) break;
      if (cells_[at].type != t || visited[at]) continue;
      TraceBoundary(&chains_[size_t(used)], int(at % uint32_t(w)), int(at / uint32_t(w)), visited);
      // A trace that fails still uses up its slot and leaves a chain without nodes, so later steps
      // must test nodes before using a chain.
      ++used;
    }
    if (used == kChainCapacity) break;
  }
  chainCount_ = uint16_t(used);
  *chainCount = chainCount_;
  PickInteriorVertices(visited);
}

// Walks along cell corners with the region on the right-hand side, z pointing down. The state is
// the last move: 0 is +x, 1 is +z, 2 is -x and 3 is -z. At each corner it tries the left turn
// first, then straight on, then right, so cells touching only diagonally share one outline.
// Vertices are added only at the end, so a failed trace leaves none behind.
bool HoleModel::TraceBoundary(BoundaryChain* chain, int x, int z, std::vector<uint8_t>& visited) {
  const int w = header_.width, hgt = header_.height;
  const uint8_t t = cell(x, z).type;
  chain->terrainType = t;
  chain->nodeCount = 0;
  chain->nodes.reset();
  auto in = [&](int cx, int cz) { return cx >= 0 && cz >= 0 && cx < w && cz < hgt && cell(cx, cz).type == t; };
  auto mark = [&](int cx, int cz) {
    if (cx >= 0 && cz >= 0 && cx < w && cz < hgt) visited[size_t(cz) * size_t(w) + size_t(cx)] = 1;
  };

  struct P {
    float x, z;
  };
  std::vector<P> points;
  const int sx = x, sz = z;
  int state = 0;
  bool closed = false;
  while (int(points.size()) < kMaxTracePoints) {
    switch (state) {
      // Each point is moved 0.3 of a cell towards the inside of the region, whichever way the walk
      // is going.
      case 0: points.push_back({float(x), float(z) + 0.3f}); break;
      case 1: points.push_back({float(x) - 0.3f, float(z)}); break;
      case 2: points.push_back({float(x), float(z) - 0.3f}); break;
      default: points.push_back({float(x) + 0.3f, float(z)}); break;
    }
    // Marks the four cells from (x, z) to (x + 1, z + 1), so later start cells along this outline
    // are passed over.
    mark(x, z);
    mark(x, z + 1);
    mark(x + 1, z + 1);
    mark(x + 1, z);
    switch (state) {
      case 0:
        if (in(x, z - 1)) --z, state = 3;
        else if (in(x, z)) ++x, state = 0;
        else ++z, state = 1;
        break;
      case 1:
        if (in(x, z)) ++x, state = 0;
        else if (in(x - 1, z)) ++z, state = 1;
        else --x, state = 2;
        break;
      case 2:
        if (in(x - 1, z)) ++z, state = 1;
        else if (in(x - 1, z - 1)) --x, state = 2;
        else --z, state = 3;
        break;
      default:
        if (in(x - 1, z - 1)) --x, state = 2;
        else if (in(x, z - 1)) --z, state = 3;
        else ++x, state = 0;
        break;
    }
    if (x == sx && z == sz) {
      closed = true;
      break;
    }
  }
  if (!closed) {
    mark(x, z);
    mark(x, z + 1);
    mark(x + 1, z + 1);
    mark(x + 1, z);
    return false;
  }
  // A single cell is walked in 4 points and gets no chain; two cells side by side give 6 and go
  // on.
  if (points.size() <= 4) return false;

  // Too few points for smoothing: insert midpoints until there are 10.
  while (points.size() < 10) {
    // Each pass doubles the count, so 6 points become 12. The modulo also puts a midpoint between
    // the last point and the first.
    std::vector<P> doubled;
    doubled.reserve(points.size() * 2);
    for (size_t i = 0; i < points.size(); ++i) {
      const P& a = points[i];
      const P& b = points[(i + 1) % points.size()];
      doubled.push_back(a);
      doubled.push_back({(a.x + b.x) * 0.5f, (a.z + b.z) * 0.5f});
    }
    points = std::move(doubled);
  }

  // Corner removal: drop the points where the rounded path turns from +x to
  // +z, +z to -x, -x to -z or -z to +x.
  auto round = [](float v) { return int(std::floor(v + 0.5f)); };
  enum Step { kOther, kPlusX, kPlusZ, kMinusX, kMinusZ };
  // Rounding removes the 0.3 offset, so the steps compare grid positions. Two points that round to
  // the same place give kOther and never count as a corner.
  auto step = [&](const P& a, const P& b) {
    const int dx = round(b.x) - round(a.x), dz = round(b.z) - round(a.z);
    if (dz == 0 && dx > 0) return kPlusX;
    if (dz == 0 && dx < 0) return kMinusX;
    if (dx == 0 && dz > 0) return kPlusZ;
    if (dx == 0 && dz < 0) return kMinusZ;
    return kOther;
  };
  const size_t n = points.size();
  std::vector<P> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // The neighbours come from the full list, not from kept, so dropping one point does not change
    // the verdict on the next.
    const Step in = step(points[(i + n - 1) % n], points[i]);
    const Step out = step(points[i], points[(i + 1) % n]);
    const bool corner = (in == kPlusX && out == kPlusZ) || (in == kPlusZ && out == kMinusX) ||
                        (in == kMinusX && out == kMinusZ) || (in == kMinusZ && out == kPlusX);
    if (!corner) kept.push_back(points[i]);
  }
  if (kept.empty()) return false;

  const int first = int(vertices_.size());
  for (const P& p : kept) vertices_.push_back({p.x + 0.5f, 0, p.z + 0.5f, 0});
  chain->nodeCount = int32_t(kept.size()) + 1;
  chain->nodes.reset(new int32_t[kept.size() + 1]);
  for (size_t i = 0; i < kept.size(); ++i) chain->nodes[i] = first + int32_t(i);
  chain->nodes[kept.size()] = first;
  return true;
}

void HoleModel::PickInteriorVertices(std::vector<uint8_t>& visited) {
  const int w = header_.width, hgt = header_.height;
  auto at = [&](int x, int z) { return size_t(z) * size_t(w) + size_t(x); };
  for (int c = 0; c < chainCount_ && c < int(chains_.size()); ++c) {
    const BoundaryChain& chain = chains_[size_t(c)];
    // Failed traces have no nodes.
    if (!chain.nodes) continue;
    for (int i = 0; i < chain.nodeCount; ++i) {
      const HoleVertex& v = vertices_[size_t(chain.nodes[size_t(i)])];
      const int cx = int(v.x), cz = int(v.z);
      for (int z = cz - 1; z <= cz + 1; ++z)
        for (int x = cx - 1; x <= cx + 1; ++x)
          if (x >= 0 && z >= 0 && x < w && z < hgt) visited[at(x, z)] = 1;
    }
  }
  for (int z = 1; z <= hgt - 5; ++z) {
    // Only multiples of 20 get a point. In a 32 x 64 grid the candidates are (20, 20) and (20,
    // 40), each dropped if its cell is already marked as close to a chain.
    if (z % 20) continue;
    for (int x = 2; x <= w - 2; ++x) {
      if (x % 20 || visited[at(x, z)]) continue;
      visited[at(x, z)] = 1;
      vertices_.push_back({float(x + 1), 0, float(z + 1), 0});
    }
  }
  for (int z = 0; z < hgt; ++z)
    for (int x = 0; x < w; ++x) {
      // Each object cell gets a vertex of its own unless a chain or a lattice point already covers
      // it.
      if (!cell(x, z).object || visited[at(x, z)]) continue;
      visited[at(x, z)] = 1;
      vertices_.push_back({float(x + 1), 0, float(z + 1), 0});
    }
}

void HoleModel::SmoothChain(BoundaryChain* chain) {
  if (!chain->nodes || chain->nodeCount <= 4) return;
  const int n = chain->nodeCount;
  const int w = header_.width, hgt = header_.height;
  float weight[11];
  float sum = 0;
  for (int k = -5; k <= 5; ++k) {
    // The raw weights are 0.5 in the middle, then 1/2, 1/3, 1/4, 1/5 and 1/6 on each side. They
    // sum to 3.4, and dividing by that keeps the outline in place: the middle one ends near 0.147.
    weight[k + 5] = k == 0 ? 0.5f : 1.0f / float(std::abs(k) + 1);
    sum += weight[k + 5];
  }
  for (float& wk : weight) wk /= sum;

  // The positions are copied first so that every average uses unsmoothed neighbours.
  std::vector<float> oldX(static_cast<size_t>(n)), oldZ(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const HoleVertex& v = vertices_[size_t(chain->nodes[size_t(j)])];
    oldX[size_t(j)] = v.x;
    oldZ[size_t(j)] = v.z;
  }
  for (int j = 0; j < n; ++j) {
    float sx = 0, sz = 0;
    for (int k = -5; k <= 5; ++k) {
      // The remainder of a negative number is negative in C++, hence the second step: j = 0, k =
      // 5, n = 11 gives -5, then 6.
      const int at = (((j - k) % n) + n) % n;
      sx += weight[k + 5] * oldX[size_t(at)];
      sz += weight[k + 5] * oldZ[size_t(at)];
    }
    HoleVertex& v = vertices_[size_t(chain->nodes[size_t(j)])];
    v.x = sx;
    v.z = sz;
  }

  // Uses the smoothed position, rounded and clamped in the same way as EmitHoleCalls does when it
  // looks up a vertex height.
  auto cellOf = [&](int j) {
    const HoleVertex& v = vertices_[size_t(chain->nodes[size_t(j)])];
    const int cx = std::clamp(int(v.x + 0.5f), 0, w - 1);
    const int cz = std::clamp(int(v.z + 0.5f), 0, hgt - 1);
    return size_t(cz) * size_t(w) + size_t(cx);
  };
  // All means are worked out before a height is written, so no result feeds into the next one
  // within this chain. Heights are fixed point with 65536 as 1.0: 65536, 131072 and 196608 average
  // to 2.0 and are stored as 131072.
  std::vector<double> mean(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    double total = 0;
    for (int d = -1; d <= 1; ++d) total += heights_[cellOf(((j + d) % n + n) % n)] / 65536.0;
    mean[size_t(j)] = total / 3.0;
  }
  for (int j = 0; j < n; ++j) heights_[cellOf(j)] = int32_t(std::trunc(mean[size_t(j)] * 65536.0));
}

}  // namespace holtmere

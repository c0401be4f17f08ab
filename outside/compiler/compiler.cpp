/*
 * Collects a golf course in memory and writes it as one course file. The Add methods check their
 * input, move points to the course's own origin and turn library GUIDs into slot numbers. Write
 * then reads the libraries, copies the objects in use, sorts terrain and placements into square
 * patches, and lays out header tables before data blocks. The steps of Write pass their results on
 * through one WriteState and depend on their order, since later ones use the counts, indices and
 * table offsets of earlier ones.
 */
#include "outside/compiler/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "formats/course/catalogue_keys.h"
#include "formats/course/container_writer.h"
#include "formats/course/course_records.h"
#include "formats/course/header_block.h"
#include "platform/registry.h"

// Shared by all compilers in the process: once AddDefaultLights has set it, each later Write adds
// a lighting block, also for other courses.
bool CourseCompiler::s_defaultLights = false;

namespace {

// Triangles in the file hold 16-bit vertex numbers, so a full group uses the numbers 0 to 65534.
constexpr int kMaxGroupVertices = 65535;

// Copied byte for byte into the file, so the order and size of the fields are part of the format:
// 12 bytes of position, 4 of colour, 8 of texture coordinates and 8 more, 32 in all.
struct PolyVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
  uint8_t extra[8];
};
static_assert(sizeof(PolyVertex) == 32);

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// The registered name of a library (empty when it has none).
std::string ReadString(platform::HKEY key, const char* value) {
  // One byte is held back for the zero written below, because a registry string need not be stored
  // with one. A value that cannot be read into the buffer or is not a string gives an empty
  // result.
  char buf[1024];
  uint32_t size = sizeof buf - 1, type = 0;
  if (platform::RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<uint8_t*>(buf), &size) !=
          platform::ERROR_SUCCESS ||
      type != platform::REG_SZ)
    return {};
  buf[std::min<uint32_t>(size, sizeof buf - 1)] = 0;
  return buf;
}

// A texture reference uses descriptor fields in its own way: hdLocation holds the index within the
// library and size holds the global descriptor index, not a length.
tagDescriptor Reference(int slot, int index, int globalIndex) {
  tagDescriptor d;
  d.SetLibrarySlot(slot);
  d.hdLocation = index;
  d.size = globalIndex;
  return d;
}

// Starts inside out, with the minimum at the largest float and the maximum at the most negative
// one, so the first point sets both. Until `any` is true the numbers are no real box and must not
// be written.
struct Extents {
  float minX = std::numeric_limits<float>::max(), minY = minX, minZ = minX;
  float maxX = -std::numeric_limits<float>::max(), maxY = maxX, maxZ = maxX;
  bool any = false;
  void Add(float x, float y, float z) {
    any = true;
    minX = std::min(minX, x), minY = std::min(minY, y), minZ = std::min(minZ, z);
    maxX = std::max(maxX, x), maxY = std::max(maxY, y), maxZ = std::max(maxZ, z);
  }
};

// Builds a poly object in file form: head, groups, then per group its
// vertices and triangles.
struct PolyBuilder {
  // Build divides by vertexSize to get the vertex count, so it must be set and must match the
  // records in `vertices`.
  struct G {
    int textureId;
    std::vector<uint8_t> vertices;  // already in their record form
    int vertexSize;
    std::vector<uint16_t> triangles;
  };
  std::vector<G> groups;
  Extents ext;
  std::string name;

  // Reserves the head and the whole group table first, then appends each group's data and fills in
  // its table entry. All offsets count from the start of the object. With two groups the first
  // vertices begin at kPolyGroupOffset + 2 * sizeof(tagPolyGroup), and four vertices of 32 bytes
  // put that group's triangles 128 bytes further on.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(kPolyGroupOffset + sizeof(tagPolyGroup) * groups.size(), 0);
    tagPolyObjectHead head;
    std::memset(&head, 0, sizeof head);
    if (ext.any) {
      head.minX = ext.minX, head.minY = ext.minY, head.minZ = ext.minZ;
      head.maxX = ext.maxX, head.maxY = ext.maxY, head.maxZ = ext.maxZ;
    }
    head.numGroups = static_cast<int32_t>(groups.size());
    // A longer name is cut to the field, and one that fills it has no terminating zero.
    std::memcpy(head.name, name.c_str(), std::min(name.size(), sizeof head.name));
    int total = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
      tagPolyGroup g;
      std::memset(&g, 0, sizeof g);
      const G& src = groups[i];
      g.textureId = src.textureId;
      g.numVertices = static_cast<int32_t>(src.vertices.size() / src.vertexSize);
      g.numTriangles = static_cast<int32_t>(src.triangles.size() / 3);
      // The offset is the size before the append, that is, the place where the data is about to
      // land.
      g.vertices = static_cast<int32_t>(out.size());
      Put(out, src.vertices.data(), src.vertices.size());
      g.triangles = static_cast<int32_t>(out.size());
      Put(out, src.triangles.data(), src.triangles.size() * 2);
      total += g.numVertices;
      // Goes through out.data() afresh, since the appends above may have moved the buffer.
      std::memcpy(out.data() + kPolyGroupOffset + sizeof(tagPolyGroup) * i, &g, sizeof g);
    }
    head.numVertices = total;
    std::memcpy(out.data(), &head, sizeof head);
    return out;
  }
};

}  // namespace

CourseCompiler::CourseCompiler(GUID* course, float minX, float minZ, float maxX, float maxZ, const char* name,
                               int version)
    : m_minX(minX), m_minZ(minZ), m_maxX(maxX), m_maxZ(maxZ), m_name(name ? name : ""), m_version(version) {
  if (course) m_course = *course;
}

CourseCompiler::~CourseCompiler() = default;

bool CourseCompiler::IsGameCompiler() { return false; }

// Makes the course's minimum corner the origin; the height stays as it is. With m_minX = 100 an x
// of 130 becomes 30. A point must pass through here exactly once, so the Add methods translate on
// the way in and Write uses the stored points unchanged.
void CourseCompiler::TranslatePoint(float& x, float&, float& z) {
  x -= m_minX;
  z -= m_minZ;
}

void CourseCompiler::TranslatePoint(Point3DClass* p) {
  if (p) TranslatePoint(p->x, p->y, p->z);
}

float CourseCompiler::GetPositionScale() { return 1.0f; }

void CourseCompiler::AddDefaultLights() { s_defaultLights = true; }

void CourseCompiler::InitLightVector(D3DVECTOR& direction) {
  m_light = direction;
  m_hasLight = true;
}

// Returns false so that a bool method can report and leave in one statement. Methods that return
// an error code call it for the message and return the code themselves.
bool CourseCompiler::Fail(CompilerErrorCodeE code, const char* what) {
  if (m_showErrors) std::fprintf(stderr, "Compiler: %s (error %d)\n", what, static_cast<int>(code));
  return false;
}

// Gives a library the number by which references, descriptors and the header name it. Slots follow
// the order of first use and never change afterwards. A null pointer stands for GUID{} and takes a
// slot like any other id; -1 means that the list is full and the id is new.
int CourseCompiler::LibrarySlot(const GUID* library) {
  const GUID id = library ? *library : GUID{};
  for (size_t i = 0; i < m_libraries.size(); ++i)
    if (m_libraries[i] == id) return static_cast<int>(i);
  if (m_libraries.size() >= static_cast<size_t>(kMaxLibraries)) return -1;
  m_libraries.push_back(id);
  return static_cast<int>(m_libraries.size() - 1);
}

// Stores one terrain group with its indices widened to 32 bits. Everything that can be refused is
// checked before the group and its texture are stored, so a failed call leaves the terrain as it
// was.
CompilerErrorCodeE CourseCompiler::AddGroup(int texture, GUID* library, int vertexCount,
                                            const uint8_t* polyVertices, int triangleCount,
                                            const void* indices) {
  Group g;
  g.indices.resize(static_cast<size_t>(triangleCount) * 3);
  for (size_t i = 0; i < g.indices.size(); ++i) {
    uint32_t v;
    // The indices are read with memcpy because the caller's pointer is untyped and may not be
    // aligned.
    if (m_indexSize == 2) {
      uint16_t s;
      std::memcpy(&s, static_cast<const uint8_t*>(indices) + 2 * i, 2);
      v = s;
    } else {
      std::memcpy(&v, static_cast<const uint8_t*>(indices) + 4 * i, 4);
    }
    // With 4 vertices the indices 0 to 3 pass and 4 is refused. The comparison is unsigned, so a
    // negative 32-bit index fails too, and later steps can use the indices without a check.
    if (v >= static_cast<uint32_t>(vertexCount)) {
      Fail(COMPILER_BAD_INDEX, "triangle index outside the vertex array");
      return COMPILER_BAD_INDEX;
    }
    g.indices[i] = v;
  }
  const int slot = LibrarySlot(library);
  if (slot < 0) {
    Fail(COMPILER_TOO_MANY_LIBRARIES, "more than 32 libraries");
    return COMPILER_TOO_MANY_LIBRARIES;
  }
  const Ref ref{slot, texture};
  // A texture seen before keeps its number and a new one gets the next, which equals its position
  // in m_textureRefs. Map and list must grow together for this to hold.
  auto [it, added] = m_textureRefIndex.emplace(ref, static_cast<int>(m_textureRefs.size()));
  if (added) m_textureRefs.push_back(ref);
  g.textureRef = it->second;
  g.vertices.assign(polyVertices, polyVertices + 32 * static_cast<size_t>(vertexCount));
  m_groups.push_back(std::move(g));
  return COMPILER_OK;
}

namespace {

// Packs `count` terrain vertices into the 32-byte poly-vertex records;
// `fill(i, vertex)` sets record i from the caller's vertex i.
template <typename Fill>
std::vector<uint8_t> PackPolyVertices(int count, Fill fill) {
  // Filled with zeros, and each record starts from an empty PolyVertex, so fields that `fill`
  // leaves alone reach the file as 0.
  std::vector<uint8_t> poly(32 * static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    PolyVertex pv{};
    fill(i, pv);
    std::memcpy(poly.data() + 32 * static_cast<size_t>(i), &pv, 32);
  }
  return poly;
}

}  // namespace

// This vertex type supplies position and texture coordinates only; the colour becomes opaque white
// and the extra bytes stay 0. The caller's vertices are not changed, as the shift is applied to
// the packed copy.
CompilerErrorCodeE CourseCompiler::AddTerrainPolys(int texture, GUID* library, int vertexCount,
                                                   D3DVERTEX* vertices, int triangleCount, void* indices) {
  if (!vertices || !indices || vertexCount <= 0 || triangleCount <= 0) {
    Fail(COMPILER_BAD_ARGUMENT, "empty terrain group");
    return COMPILER_BAD_ARGUMENT;
  }
  std::vector<uint8_t> poly = PackPolyVertices(vertexCount, [&](int i, PolyVertex& pv) {
    pv.x = vertices[i].x, pv.y = vertices[i].y, pv.z = vertices[i].z;
    TranslatePoint(pv.x, pv.y, pv.z);
    pv.colour = 0xFFFFFFFFu;
    pv.u = vertices[i].tu, pv.v = vertices[i].tv;
  });
  return AddGroup(texture, library, vertexCount, poly.data(), triangleCount, indices);
}

// Like the overload above, but the vertex brings its own colour and eight extra bytes, which are
// passed on as they are.
CompilerErrorCodeE CourseCompiler::AddTerrainPolys(int texture, GUID* library, int vertexCount,
                                                   TerrainVertex* vertices, int triangleCount, void* indices) {
  if (!vertices || !indices || vertexCount <= 0 || triangleCount <= 0) {
    Fail(COMPILER_BAD_ARGUMENT, "empty terrain group");
    return COMPILER_BAD_ARGUMENT;
  }
  std::vector<uint8_t> poly = PackPolyVertices(vertexCount, [&](int i, PolyVertex& pv) {
    pv.x = vertices[i].x, pv.y = vertices[i].y, pv.z = vertices[i].z;
    TranslatePoint(pv.x, pv.y, pv.z);
    pv.colour = vertices[i].colour;
    pv.u = vertices[i].u, pv.v = vertices[i].v;
    std::memcpy(pv.extra, vertices[i].extra, 8);
  });
  return AddGroup(texture, library, vertexCount, poly.data(), triangleCount, indices);
}

// The `texture` argument is used as the object's index in the library's object tables. Each
// distinct pair of slot and index is stored once, and a placement keeps only its number, so a
// thousand copies of one tree share one reference.
CompilerErrorCodeE CourseCompiler::AddObject(float x, float y, float z, short texture, GUID* library,
                                             short scale, short value1, short value2, short width,
                                             short height) {
  const int slot = LibrarySlot(library);
  if (slot < 0) {
    Fail(COMPILER_TOO_MANY_LIBRARIES, "more than 32 libraries");
    return COMPILER_TOO_MANY_LIBRARIES;
  }
  const Ref ref{slot, texture};
  auto [it, added] = m_objectRefIndex.emplace(ref, static_cast<int>(m_objectRefs.size()));
  if (added) m_objectRefs.push_back(ref);
  Placement p{x, y, z, it->second, scale, value1, value2, width, height};
  TranslatePoint(p.x, p.y, p.z);
  m_placements.push_back(p);
  return COMPILER_OK;
}

// Every setter of a hole goes through here, so naming a hole is enough to mark it used, and the
// highest used hole decides how many records are written.
CourseCompiler::Hole* CourseCompiler::HoleAt(int hole) {
  if (hole < 0 || hole >= kMaxHoles) {
    Fail(COMPILER_BAD_ARGUMENT, "hole number outside 0..21");
    return nullptr;
  }
  m_holes[hole].used = true;
  return &m_holes[hole];
}

bool CourseCompiler::AddHolePar(int hole, int par) {
  Hole* h = HoleAt(hole);
  if (!h) return false;
  h->par = static_cast<int16_t>(par);
  return true;
}

bool CourseCompiler::AddHoleHandicap(int hole, int handicap) {
  Hole* h = HoleAt(hole);
  if (!h) return false;
  h->handicap = static_cast<int16_t>(handicap);
  return true;
}

namespace {
// Accepts the indices 0 to 999 in any order and fills gaps with zero vectors. Index 3 on an empty
// list makes four entries, of which the first three stay at the origin until they are set; setting
// an index again replaces it.
bool SetVector(std::vector<D3DVECTOR>& list, int index, D3DVECTOR v) {
  if (index < 0 || index >= 1000) return false;
  if (static_cast<size_t>(index) >= list.size()) list.resize(static_cast<size_t>(index) + 1, D3DVECTOR{0, 0, 0});
  list[static_cast<size_t>(index)] = v;
  return true;
}
}  // namespace

bool CourseCompiler::AddHoleTee(int hole, int index, const D3DVECTOR& position) {
  Hole* h = HoleAt(hole);
  D3DVECTOR v = position;
  TranslatePoint(v.x, v.y, v.z);
  // The null check comes first, so a bad hole number never reaches the list.
  return h && SetVector(h->tees, index, v);
}

bool CourseCompiler::AddHolePivot(int hole, int index, const D3DVECTOR& position) {
  Hole* h = HoleAt(hole);
  D3DVECTOR v = position;
  TranslatePoint(v.x, v.y, v.z);
  return h && SetVector(h->pivots, index, v);
}

bool CourseCompiler::AddHolePin(int hole, int index, const D3DVECTOR& position) {
  Hole* h = HoleAt(hole);
  D3DVECTOR v = position;
  TranslatePoint(v.x, v.y, v.z);
  return h && SetVector(h->pins, index, v);
}

bool CourseCompiler::AddCourseParAndVelocity(float par, float velocity) {
  m_courseValue1 = par;
  m_courseValue2 = velocity;
  return true;
}

bool CourseCompiler::AddCourseSoundPosition(GUID* library, int sound, D3DVECTOR& position, float value1,
                                            float value2, bool flag) {
  const int slot = LibrarySlot(library);
  if (slot < 0) return Fail(COMPILER_TOO_MANY_LIBRARIES, "more than 32 libraries");
  Sound s{slot, sound, position.x, position.y, position.z, value1, value2, flag};
  // Shifts the stored copy, so the caller's position keeps its values although it is passed as a
  // non-const reference.
  TranslatePoint(s.x, s.y, s.z);
  m_sounds.push_back(s);
  return true;
}

bool CourseCompiler::AddPanorama(GUID* library) {
  const int slot = LibrarySlot(library);
  if (slot < 0) return Fail(COMPILER_TOO_MANY_LIBRARIES, "more than 32 libraries");
  // There is one panorama per course, so a second call replaces the first. The earlier library
  // keeps its slot.
  m_panoramaSlot = slot;
  return true;
}

// ---- Write: one step per part of the file ----------------------------------

// A library the course uses: its registered name and its file, when the
// library is registered and its file readable.
struct CourseCompiler::Library {
  std::string name;
  // Null when the library is not registered or its file cannot be opened. The compile still goes
  // on: references to it are written, but its objects have no data.
  std::unique_ptr<formats::ContainerFile> file;
  int textures = 0;
  int textureBase = -1;  // global descriptor index of its first texture
};

// A course's own copy of a library object (a poly object or pan block); no
// bytes when the library file does not hold it.
struct CourseCompiler::OwnObject {
  int slot, index;
  std::vector<uint8_t> bytes;
};

// Triangles (by course texture reference) and placements of one patch tile.
struct CourseCompiler::Tile {
  std::map<int, std::vector<std::pair<size_t, size_t>>> triangles;  // textureRef -> (group, triangle)
  std::vector<size_t> placements;
};

// One patch under construction: its record, its data block, the extents
// and vertex count of what it holds.
struct CourseCompiler::PatchBuild {
  tagPatch record;
  std::vector<uint8_t> data;
  Extents ext;
  int totalVertices = 0;
};

// Holds all that one Write produces, so its steps only read what the Add methods collected. The
// tables whose entries are filled in late keep their file offsets here.
struct CourseCompiler::WriteState {
  std::vector<Library> libraries;
  std::vector<Ref> textureRefList;
  std::map<Ref, int> textureRefIndex;
  // Each of the three lists has one entry per object reference, in the same order, so a
  // placement's reference number is valid in all of them.
  std::vector<OwnObject> objects[3];  // large, small, medium
  std::vector<OwnObject> pans;
  std::vector<tagDescriptor> textureRefs;
  // The map's order sets the patch numbers: rows by rising Z, and within a row by rising X.
  std::map<std::pair<int64_t, int64_t>, Tile> tiles;  // by (Z, X) tile
  std::vector<std::vector<uint8_t>> patchData;
  std::vector<tagPatch> patches;
  Extents all;
  bool light = false;
  formats::ContainerWriter file;
  uint32_t objectTables[3] = {}, panTable = 0, lightingTable = 0, patchTable = 0;
};

namespace {

// Must stay in the order of WriteState::objects, as one loop index selects from both.
const uint32_t kObjectTables[3] = {kSlotLargeObjects, kSlotSmallObjects, kSlotMediumObjects};

// Poly object `index` of a library file's table at `slot` (objects, pan
// blocks) in file form; nothing when its descriptor, head or groups do not
// fit the file.
std::optional<std::vector<uint8_t>> LibraryPolyObject(formats::ContainerFile& lib, uint32_t slot, int index) {
  const tagCourse& h = lib.Block().Header();
  // A negative count in the file is treated as 0, so every index is then refused.
  const int count = std::max<int>(0, slot == kSlotPanBlocks ? h.numPanBlocks : h.numObjects);
  if (index < 0 || index >= count) return std::nullopt;
  const tagDescriptor* d = lib.Block().TableEntry(slot, index);
  // An object smaller than its head could not be read for its group count just below.
  if (d == nullptr || d->size < static_cast<int32_t>(kPolyGroupOffset)) return std::nullopt;
  std::optional<std::vector<uint8_t>> obj = lib.Object(*d);
  if (!obj) return std::nullopt;
  const int32_t groups = static_cast<int32_t>(LoadU32(obj->data(), offsetof(tagPolyObjectHead, numGroups)));
  // The product is formed in 64 bits, so a huge count from the file cannot wrap round and pass.
  // After this check the callers can walk all group records without a bounds test.
  if (groups < 0 || kPolyGroupOffset + sizeof(tagPolyGroup) * static_cast<uint64_t>(groups) > obj->size())
    return std::nullopt;
  return obj;
}

}  // namespace

// Each failing step returns what is known so far, so a library can have a name but no file. Write
// never stops for such a library.
CourseCompiler::Library CourseCompiler::ReadLibrary(const GUID& id) {
  Library lib;
  const std::string path = formats::CatalogueEntryKeyPath(formats::kLibrariesCatalogue, id);
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return lib;
  lib.name = ReadString(key, formats::kCatalogueName);
  const std::string file = ReadString(key, formats::kCatalogueFilename);
  platform::RegCloseKey(key);
  auto opened = std::make_unique<formats::ContainerFile>();
  if (file.empty() || !opened->Open(file, nullptr)) return lib;
  const tagCourse& h = opened->Block().Header();
  lib.textures = std::max<int>(0, h.numTextures);
  const uint32_t first = h.Slot(kSlotLargeObjects), textures = h.Slot(kSlotTextures);
  // The texture number counts descriptors from the start of the large-object table, at 19 bytes
  // each. With that table at 1000 and the textures at 1570 the base is 570 / 19 = 30. A file
  // without the first table, or with the two in reverse order, gets -1 for unknown.
  lib.textureBase = (first != 0 && textures >= first) ? static_cast<int>((textures - first) / 19) : -1;
  lib.file = std::move(opened);
  return lib;
}

// Fetches one object and renumbers its textures from the library's numbering to the course's. The
// copy changes but the library file does not.
std::optional<std::vector<uint8_t>> CourseCompiler::CopyLibraryObject(WriteState& w, int slot, uint32_t table,
                                                                      int index) {
  formats::ContainerFile* lib = w.libraries[static_cast<size_t>(slot)].file.get();
  if (!lib) return std::nullopt;
  std::optional<std::vector<uint8_t>> obj = LibraryPolyObject(*lib, table, index);
  if (!obj) return std::nullopt;
  // Each group's texture id becomes the course texture reference to that
  // texture of the library.
  const int32_t groups = static_cast<int32_t>(LoadU32(obj->data(), offsetof(tagPolyObjectHead, numGroups)));
  for (int32_t g = 0; g < groups; ++g) {
    const size_t field =
        kPolyGroupOffset + sizeof(tagPolyGroup) * static_cast<size_t>(g) + offsetof(tagPolyGroup, textureId);
    const Ref ref{slot, static_cast<int32_t>(LoadU32(obj->data(), field))};
    // If the list holds 12 references and library 2's texture 7 is new, it becomes number 12 and
    // that value replaces the 7 in the group. An object using the same texture later gets 12
    // again.
    auto [it, added] = w.textureRefIndex.emplace(ref, static_cast<int>(w.textureRefList.size()));
    if (added) w.textureRefList.push_back(ref);
    StoreU32(obj->data(), field, static_cast<uint32_t>(it->second));
  }
  return obj;
}

void CourseCompiler::CopyLibraryObjects(WriteState& w) {
  // Starts from the terrain's references, whose numbers are already stored in the groups. Objects
  // may only append to this list; a new order would give the terrain the wrong textures.
  w.textureRefList = m_textureRefs;
  w.textureRefIndex = m_textureRefIndex;
  for (int t = 0; t < 3; ++t)
    for (const Ref& r : m_objectRefs) {
      std::optional<std::vector<uint8_t>> obj = CopyLibraryObject(w, r.slot, kObjectTables[t], r.index);
      // An object that could not be copied still gets an entry, with no bytes, because leaving it
      // out would shift the numbers that placements use. A pan block that cannot be copied is
      // simply skipped further down, as no placement refers to it.
      w.objects[t].push_back({r.slot, r.index, obj ? std::move(*obj) : std::vector<uint8_t>()});
    }
  if (m_panoramaSlot < 0) return;
  formats::ContainerFile* lib = w.libraries[static_cast<size_t>(m_panoramaSlot)].file.get();
  if (!lib) return;
  const int n = std::max<int>(0, lib->Block().Header().numPanBlocks);
  for (int j = 0; j < n; ++j)
    if (std::optional<std::vector<uint8_t>> obj = CopyLibraryObject(w, m_panoramaSlot, kSlotPanBlocks, j))
      w.pans.push_back({m_panoramaSlot, j, std::move(*obj)});
}

// Has to run after the objects are copied, since their textures extend the list until then.
void CourseCompiler::MakeTextureReferences(WriteState& w) {
  for (const Ref& r : w.textureRefList) {
    const Library& lib = w.libraries[static_cast<size_t>(r.slot)];
    // A base of 30 and index 4 give the global index 34. An unreadable library or an index beyond
    // its textures gives -1, but the entry is kept so that the numbering holds.
    const bool known = lib.textureBase >= 0 && r.index >= 0 && r.index < lib.textures;
    w.textureRefs.push_back(Reference(r.slot, r.index, known ? lib.textureBase + r.index : -1));
  }
}

void CourseCompiler::TileContents(WriteState& w) {
  // floor, unlike a plain cast, rounds towards minus infinity, so points just below 0 fall into
  // tile -1 and do not share tile 0 with those just above.
  auto tileOf = [](float x, float z) {
    return std::pair<int64_t, int64_t>{static_cast<int64_t>(std::floor(z / kPatchSize)),
                                       static_cast<int64_t>(std::floor(x / kPatchSize))};
  };
  for (size_t gi = 0; gi < m_groups.size(); ++gi) {
    const Group& g = m_groups[gi];
    const auto* v = reinterpret_cast<const PolyVertex*>(g.vertices.data());
    for (size_t t = 0; t < g.indices.size() / 3; ++t) {
      PolyVertex a, b, c;
      std::memcpy(&a, &v[g.indices[3 * t]], 32);
      std::memcpy(&b, &v[g.indices[3 * t + 1]], 32);
      std::memcpy(&c, &v[g.indices[3 * t + 2]], 32);
      // A triangle goes whole into the tile that holds its centre. It is not cut at the border, so
      // a patch's extents can reach beyond its tile.
      w.tiles[tileOf((a.x + b.x + c.x) / 3, (a.z + b.z + c.z) / 3)].triangles[g.textureRef].push_back({gi, t});
    }
  }
  for (size_t i = 0; i < m_placements.size(); ++i)
    w.tiles[tileOf(m_placements[i].x, m_placements[i].z)].placements.push_back(i);
}

// Builds the terrain object of one patch, with at least one group per texture. Vertices are copied
// once per group and renumbered from 0, so a patch carries only what its triangles use.
void CourseCompiler::TerrainPoly(const Tile& tile, int patchNumber, PatchBuild* patch) {
  PolyBuilder terrain;
  terrain.name = "patch " + std::to_string(patchNumber);
  for (const auto& [textureRef, tris] : tile.triangles) {
    // Compact to the vertices used; start a new group before 65535.
    PolyBuilder::G cur{textureRef, {}, 32, {}};
    // Maps a source group and its vertex number to the number in the new group. The source group
    // is part of the key because different source groups can use the same vertex numbers.
    std::map<std::pair<size_t, uint32_t>, uint16_t> remap;
    for (const auto& [gi, t] : tris) {
      const Group& g = m_groups[gi];
      int fresh = 0;
      for (int k = 0; k < 3; ++k) fresh += remap.count({gi, g.indices[3 * t + k]}) ? 0 : 1;
      // Counts the triangle's new vertices before adding any, so that a triangle is never split.
      // At 65532 vertices three more just fit; at 65533 the group is closed and the triangle
      // starts the next one.
      if (static_cast<int>(cur.vertices.size() / 32) + fresh > kMaxGroupVertices) {
        terrain.groups.push_back(std::move(cur));
        cur = PolyBuilder::G{textureRef, {}, 32, {}};
        // The new group starts empty, so old numbers would point at vertices that it does not
        // have.
        remap.clear();
      }
      for (int k = 0; k < 3; ++k) {
        const uint32_t vi = g.indices[3 * t + k];
        // The candidate number is the count before the vertex is appended, which is the position
        // it then takes. For a known vertex emplace changes nothing and returns the old number.
        auto [it, added] = remap.emplace(std::pair{gi, vi}, static_cast<uint16_t>(cur.vertices.size() / 32));
        if (added) {
          const uint8_t* src = g.vertices.data() + 32 * static_cast<size_t>(vi);
          cur.vertices.insert(cur.vertices.end(), src, src + 32);
          PolyVertex pv;
          std::memcpy(&pv, src, 32);
          terrain.ext.Add(pv.x, pv.y, pv.z);
        }
        cur.triangles.push_back(it->second);
      }
    }
    terrain.groups.push_back(std::move(cur));
  }
  for (const auto& g : terrain.groups) patch->totalVertices += static_cast<int>(g.vertices.size() / 32);
  // Assigns the box and does not merge it, so the terrain has to be built before ObjectPoly adds
  // its points to the same extents.
  patch->ext = terrain.ext;
  // The offset counts from the start of the patch's data block, and the 16-byte block head comes
  // before it.
  patch->record.poly1 = static_cast<int32_t>(patch->data.size());
  const std::vector<uint8_t> built = terrain.Build();
  patch->data.insert(patch->data.end(), built.begin(), built.end());
  const int32_t groups = static_cast<int32_t>(terrain.groups.size());
  // Fills in the third number of the block head, the group count, which BuildPatches left at 0. It
  // is known only now because a texture can need several groups.
  std::memcpy(patch->data.data() + 8, &groups, 4);
}

// Stores the placements as the vertices of one group that has no triangles; each record is three
// floats followed by six 16-bit values.
void CourseCompiler::ObjectPoly(const Tile& tile, int patchNumber, PatchBuild* patch) {
  PolyBuilder objects;
  objects.name = "objects " + std::to_string(patchNumber);
  PolyBuilder::G g{0, {}, kObjectRecordSize, {}};
  for (size_t i : tile.placements) {
    const Placement& pl = m_placements[i];
    uint8_t rec[kObjectRecordSize];
    const float xyz[3] = {pl.x, pl.y, pl.z};
    // The reference number fits in 16 bits because Write has already refused more than 32767
    // object references.
    const int16_t shorts[6] = {static_cast<int16_t>(pl.objectRef), pl.scale, pl.value1, pl.value2,
                               pl.width, pl.height};
    std::memcpy(rec, xyz, 12);
    std::memcpy(rec + 12, shorts, 12);
    g.vertices.insert(g.vertices.end(), rec, rec + kObjectRecordSize);
    objects.ext.Add(pl.x, pl.y, pl.z);
    // Added here as well because objects.ext covers the placements alone, while the patch's box
    // must hold terrain and placements together.
    patch->ext.Add(pl.x, pl.y, pl.z);
  }
  objects.groups.push_back(std::move(g));
  patch->record.objects = static_cast<int32_t>(patch->data.size());
  const std::vector<uint8_t> built = objects.Build();
  patch->data.insert(patch->data.end(), built.begin(), built.end());
  // Limited to what the 16-bit field can hold; the block head written by BuildPatches keeps the
  // full count.
  patch->record.numObjects = static_cast<int16_t>(std::min<size_t>(tile.placements.size(), 32767));
}

void CourseCompiler::BuildPatches(WriteState& w) {
  int patchNumber = 0;
  for (const auto& [key, tile] : w.tiles) {
    PatchBuild patch;
    patch.data.assign(16, 0);
    // The block head names the tile as X then Z, the reverse of the map key. The 0 is replaced by
    // the group count when the patch has terrain.
    const int32_t head[4] = {static_cast<int32_t>(key.second), static_cast<int32_t>(key.first), 0,
                             static_cast<int32_t>(tile.placements.size())};
    std::memcpy(patch.data.data(), head, sizeof head);
    if (!tile.triangles.empty()) TerrainPoly(tile, patchNumber, &patch);
    if (!tile.placements.empty()) ObjectPoly(tile, patchNumber, &patch);
    tagPatch& p = patch.record;
    const Extents& ext = patch.ext;
    // No 52-byte records: their (always present) offset is the block's end.
    p.records52 = static_cast<int32_t>(patch.data.size());
    // The field has 16 bits, so 70000 vertices are recorded as 65535 and do not wrap to 4464.
    p.numPoints[0] = static_cast<uint16_t>(std::min(patch.totalVertices, 65535));
    // Bytes 19..42: the patch's extents (min X, Y, Z, max X, Y, Z).
    const float e[6] = {ext.minX, ext.minY, ext.minZ, ext.maxX, ext.maxY, ext.maxZ};
    if (ext.any) std::memcpy(p.crcBytes, e, sizeof e);
    // Adding a box's two corners is enough to merge it into the box of the whole course.
    if (ext.any) w.all.Add(ext.minX, ext.minY, ext.minZ), w.all.Add(ext.maxX, ext.maxY, ext.maxZ);
    w.patches.push_back(p);
    // Records and data blocks go into two lists at the same position, which AddDataObjects relies
    // on to pair them.
    w.patchData.push_back(std::move(patch.data));
    ++patchNumber;
  }
}

// The counts are narrowed to 16 bits. The pan count is that of the blocks really copied, and the
// texture count includes those that only objects use.
void CourseCompiler::WriteHeaderRecord(WriteState& w) {
  tagCourse& h = w.file.Header();
  h.version = static_cast<int16_t>(m_version);
  h.SetId(m_course);
  std::strncpy(h.name, m_name.c_str(), sizeof h.name - 1);
  h.numObjects = static_cast<int16_t>(m_objectRefs.size());
  h.numTextures = static_cast<int16_t>(w.textureRefs.size());
  h.numPanBlocks = static_cast<int16_t>(w.pans.size());
  h.numPatches = static_cast<int16_t>(w.patches.size());
  h.numLibraries = static_cast<int16_t>(m_libraries.size());
  for (size_t i = 0; i < m_libraries.size(); ++i) h.SetLibraryId(static_cast<int>(i), m_libraries[i]);
}

void CourseCompiler::WriteDescriptorTables(WriteState& w) {
  // First descriptor run: objects, textures, pan blocks, lighting.
  formats::ContainerWriter& f = w.file;
  for (int t = 0; t < 3; ++t) {
    // Only space is reserved here, at 19 bytes per descriptor; AddOwnObjects fills it once the
    // data blocks exist. The texture table below is already complete and is written at once.
    w.objectTables[t] = f.AppendZero(19 * w.objects[t].size());
    f.SetSlot(kObjectTables[t], w.objectTables[t]);
  }
  f.SetSlot(kSlotTextures, f.Append(w.textureRefs.data(), w.textureRefs.size() * 19));
  w.panTable = f.AppendZero(19 * w.pans.size());
  f.SetSlot(kSlotPanBlocks, w.panTable);
  // The host reads the lighting table by hole number: one entry per hole
  // slot, all naming the one block.
  w.lightingTable = w.light ? f.AppendZero(19 * kMaxHoles) : 0;
  f.SetSlot(kSlotLighting, w.lightingTable);
  // No terrain sections and no second-run tables: the runs meet here.
  const uint32_t runEnd = f.Size();
  f.SetSlot(kSlotTerrainSections, runEnd);
  f.SetSlot(kSlotSurfStructs, runEnd);
  f.SetSlot(kSlotGrassEffects, runEnd);
}

// Writes the names one after another, each ended by a zero, in slot order. A reader can find a
// name only by counting, so every slot needs one.
void CourseCompiler::WriteLibraryNames(WriteState& w) {
  // The registered name, or the GUID string.
  std::string names;
  for (size_t i = 0; i < m_libraries.size(); ++i) {
    names += w.libraries[i].name.empty() ? platform::GuidToString(m_libraries[i]) : w.libraries[i].name;
    names.push_back('\0');
  }
  if (!m_libraries.empty()) w.file.SetSlot(kSlotLibraryNames, w.file.Append(names.data(), names.size()));
}

void CourseCompiler::WritePositionInfo(WriteState& w) {
  // Position information, hole records, their vectors, table B.
  formats::ContainerWriter& f = w.file;
  int numHoles = 0;
  // The highest used hole sets the count, so using only holes 0 and 4 writes five records, with
  // holes 1 to 3 at their initial values.
  for (int k = 0; k < kMaxHoles; ++k)
    if (m_holes[k].used) numHoles = k + 1;
  // Reserved first because every offset in this part counts from here. Its contents are written
  // last, when the hole and sound offsets are known.
  const uint32_t pi = f.AppendZero(sizeof(CourseInfoHeader2));
  f.SetSlot(kSlotPositionInfo, pi);
  std::vector<uint32_t> holeAt(static_cast<size_t>(numHoles));
  // Reserves all hole records in one go, which keeps them together ahead of the vector lists of
  // varying length.
  for (int k = 0; k < numHoles; ++k) holeAt[static_cast<size_t>(k)] = f.AppendZero(sizeof(tagHoleInfo));
  for (int k = 0; k < numHoles; ++k) {
    const Hole& src = m_holes[k];
    tagHoleInfo rec;
    std::memset(&rec, 0, sizeof rec);
    rec.par = src.par;
    rec.handicap = src.handicap;
    rec.numTees = static_cast<int16_t>(src.tees.size());
    rec.numPivots = static_cast<int16_t>(src.pivots.size());
    rec.numPins = static_cast<int16_t>(src.pins.size());
    // Each vector takes 12 bytes. Subtracting `pi` turns the file position into an offset within
    // the position information.
    rec.tees = static_cast<int32_t>(f.Append(src.tees.data(), 12 * src.tees.size()) - pi);
    rec.pivots = static_cast<int32_t>(f.Append(src.pivots.data(), 12 * src.pivots.size()) - pi);
    rec.pins = static_cast<int32_t>(f.Append(src.pins.data(), 12 * src.pins.size()) - pi);
    f.Put(holeAt[static_cast<size_t>(k)], rec);
  }
  const uint32_t tableB = WriteSoundPositions(w, pi);
  CourseInfoHeader2 info;
  std::memset(&info, 0, sizeof info);
  info.courseValue1 = m_courseValue1;
  info.courseValue2 = m_courseValue2;
  info.numHoles = static_cast<int16_t>(numHoles);
  for (int k = 0; k < numHoles; ++k) info.holes[k] = static_cast<int32_t>(holeAt[static_cast<size_t>(k)] - pi);
  info.numTableB = static_cast<int16_t>(m_sounds.size());
  info.tableB = m_sounds.empty() ? 0 : static_cast<int32_t>(tableB - pi);
  f.Put(pi, info);
}

// Writes a table of 30-byte entries followed by the sound records, and points each entry at its
// record. Returns the table's file position; the caller makes it relative.
uint32_t CourseCompiler::WriteSoundPositions(WriteState& w, uint32_t positionInfo) {
  formats::ContainerWriter& f = w.file;
  const uint32_t tableB = f.AppendZero(30 * m_sounds.size());
  for (size_t i = 0; i < m_sounds.size(); ++i) {
    const Sound& s = m_sounds[i];
    tagSoundPosition sp{s.x, s.y, s.z, s.value1, s.value2, 0};
    if (s.flag) {
      const float one = 1.0f;
      // The flag is stored as the bit pattern of the float 1.0, not as the integer 1; a cleared
      // flag stays all zero bits.
      std::memcpy(&sp.flag, &one, 4);
    }
    const uint32_t at = f.Append(&sp, sizeof sp);
    tagInfoEntry e;
    std::memset(&e, 0, sizeof e);
    // The library slot takes the upper 16 bits and the sound number the lower: slot 2 and sound 5
    // give 0x00020005. The mask keeps a large or negative number from spilling into the slot.
    e.id = (static_cast<uint32_t>(s.slot) << 16) | (static_cast<uint32_t>(s.index) & 0xFFFF);
    e.position = static_cast<int32_t>(at - positionInfo);
    f.Put(tableB + 30 * static_cast<uint32_t>(i), e);
  }
  return tableB;
}

void CourseCompiler::WritePatchTable(WriteState& w) {
  // Reserves 310 bytes per patch record, which AddDataObjects fills in. A course without patches
  // leaves the slot unset.
  w.patchTable = w.file.AppendZero(310 * w.patches.size());
  if (!w.patches.empty()) w.file.SetSlot(kSlotPatches, w.patchTable);
}

void CourseCompiler::AddDataObjects(WriteState& w) {
  // In file order: patch data blocks, the lighting block, the own objects
  // of each size, the pans.
  formats::ContainerWriter& f = w.file;
  for (size_t i = 0; i < w.patches.size(); ++i) {
    const uint32_t record = w.patchTable + 310 * static_cast<uint32_t>(i);
    f.Put(record, w.patches[i]);
    // The writer is given the block by move, so patchData is empty afterwards and each block can
    // be added only once.
    f.NameObject(record, f.AddObject(std::move(w.patchData[i])));
  }
  if (w.light) {
    // Part 0: the light direction; part 1: empty.
    std::vector<uint8_t> lighting;
    const tagLightingHeader lh{12, 0};
    Put(lighting, &lh, sizeof lh);
    Put(lighting, &m_light, 12);
    const size_t block = f.AddObject(std::move(lighting));
    // All holes name the same block number, so the light data is in the file once.
    for (int k = 0; k < kMaxHoles; ++k) f.NameObject(w.lightingTable + 19 * static_cast<uint32_t>(k), block);
  }
  for (int t = 0; t < 3; ++t) AddOwnObjects(w, w.objects[t], w.objectTables[t]);
  AddOwnObjects(w, w.pans, w.panTable);
}

void CourseCompiler::AddOwnObjects(WriteState& w, std::vector<OwnObject>& list, uint32_t table) {
  // An own object's descriptor still names the library slot and the index
  // there (in the swap location, which a course file never uses); an object
  // the library file does not hold has no data (size 0, location 0).
  for (size_t j = 0; j < list.size(); ++j) {
    const uint32_t at = table + 19 * static_cast<uint32_t>(j);
    if (!list[j].bytes.empty()) {
      // Ties the descriptor to the copied data and still records the slot and index that it came
      // from.
      w.file.NameLibraryCopy(at, w.file.AddObject(std::move(list[j].bytes)), list[j].slot, list[j].index);
      continue;
    }
    tagDescriptor d;
    d.SetLocations(0);
    d.SetHDLocation(list[j].index);
    d.SetLibrarySlot(list[j].slot);
    w.file.Put(at, d);
  }
}

// Uses the rectangle given to the constructor, not the extents found. After the shift a course
// from x = 100 to 612 runs from 0 to 512. The heights come from the patches, or are 0 when there
// is nothing in them.
void CourseCompiler::WriteExtents(WriteState& w) {
  // The course's rectangle, and the heights of what it holds.
  float x0 = m_minX, y0 = 0, z0 = m_minZ, x1 = m_maxX, y1 = 0, z1 = m_maxZ;
  TranslatePoint(x0, y0, z0);
  TranslatePoint(x1, y1, z1);
  tagCourse& h = w.file.Header();
  h.minX = x0, h.minZ = z0;
  h.minY = w.all.any ? w.all.minY : 0.f;
  h.SetMax(x1, w.all.any ? w.all.maxY : 0.f, z1);
}

// Runs the steps in order and reports 0, 50 and 100 to `progress`, which may be null. The 100
// comes only after the file is written; a failed call returns false before that.
bool CourseCompiler::Write(const char* path, void (*progress)(short)) {
  if (!path || !*path) return Fail(COMPILER_BAD_ARGUMENT, "no output path");
  if (progress) progress(0);
  WriteState w;
  // Read in slot order, so that a slot number is also the index into w.libraries.
  for (const GUID& g : m_libraries) w.libraries.push_back(ReadLibrary(g));
  CopyLibraryObjects(w);
  MakeTextureReferences(w);
  TileContents(w);
  // The header keeps these counts as signed 16-bit numbers, so larger ones are refused before any
  // patch is built.
  if (w.tiles.size() > 32767) return Fail(COMPILER_TOO_LARGE, "too many patches");
  if (m_objectRefs.size() > 32767 || w.textureRefs.size() > 32767)
    return Fail(COMPILER_TOO_LARGE, "too many objects or textures");
  BuildPatches(w);
  if (progress) progress(50);

  w.light = m_hasLight || s_defaultLights;
  // From here the header tables are laid down one after another, and the data blocks follow only
  // when all table offsets are known.
  WriteHeaderRecord(w);
  WriteDescriptorTables(w);
  WriteLibraryNames(w);
  WritePositionInfo(w);
  WritePatchTable(w);
  AddDataObjects(w);
  WriteExtents(w);
  // Finish comes after the last change to the header and tables, and its result decides whether a
  // file is written at all.
  switch (w.file.Finish()) {
    case formats::ContainerWriter::Status::kHeaderBlockTooLarge:
      return Fail(COMPILER_TOO_LARGE, "header block too large");
    case formats::ContainerWriter::Status::kFileTooLarge:
      return Fail(COMPILER_TOO_LARGE, "course file too large");
    case formats::ContainerWriter::Status::kOk:
      break;
  }
  if (!w.file.Write(path)) return Fail(COMPILER_BAD_ARGUMENT, "cannot write the course file");
  if (progress) progress(100);
  return true;
}

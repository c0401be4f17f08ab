// The course compiler: collects terrain, objects, holes, sounds and the
// panorama of one course through its Add calls and writes the compiled
// course file that the course data library reads (course_records.h).
//
// Every Add call copies what it is given; callers may free their arrays as
// soon as it returns. Libraries are named by GUID: each distinct GUID seen in
// an Add call takes the next library slot (at most 32).
//
// Decisions this compiler makes:
//  - Units: positions are taken as given (the callers work in inches) after
//    TranslatePoint. CourseCompiler::TranslatePoint moves the course's minimum
//    corner (minX, minZ) to the origin; GameCompiler keeps world coordinates.
//    The position scale is only reported (GetPositionScale); it does not
//    change the data.
//  - Indices: AddTerrainPolys reads three indices per triangle, each of the
//    index size set by SetPolyIndexSize: 4 bytes (int32, the default) or
//    2 bytes (uint16). A group whose indices do not all name one of its
//    vertices is refused whole (COMPILER_BAD_INDEX) and nothing is kept.
//  - Patches: terrain is tiled into square patches of kPatchSize inches of
//    the translated X/Z plane; a triangle belongs to the patch of its
//    centroid, an object to the patch of its position; only tiles holding
//    something become patches, in row order (Z, then X). Within a patch the
//    triangles of each course texture form groups of the patch's terrain
//    poly object, compacted to the vertices they use and split so that no
//    group has more than 65535 vertices (16-bit indices).
//  - Normals: the poly-object vertex has no normal, so D3DVERTEX normals are
//    not stored; ComputeNormals only sets the flag that ShouldComputeNormals
//    reports. D3DVERTEX vertices get the colour 0xFFFFFFFF.
//  - Textures: a terrain texture is a course texture reference (header slot
//    128) to (library slot, texture index). A reference's global index
//    (descriptor offset 12) is read from the library file's header when the
//    library is registered under Libraries\{GUID} in the product key;
//    otherwise it is -1.
//  - Objects and the panorama: the course manager loads a course's large,
//    small and medium objects (slots 108, 112, 116) and its pans (slot 132)
//    from the course file itself, so each is the course's own copy of the
//    library's poly object (the object AddObject names in its library, in
//    each size; every pan block of AddPanorama's library), each group's texture id
//    turned into a course texture reference to that texture of the library.
//    Their descriptors still name the library slot (flags) and the index
//    there (the swap location, which a course file never uses). An object
//    the library file does not hold (the library not registered or not
//    readable) has no data (size 0); such a panorama has no pans. Each
//    object use is a 24-byte placement record in its patch naming the
//    course object index (see kObjectRecordSize).
//  - Lighting (slot 144), when a light is given: one block (part 0 the light
//    direction, part 1 empty) named by one entry per hole slot (22), as the
//    table is read by hole number.
//  - The constructor's last argument is the file version in the header.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outside/compiler/compiler_api.h"
#include "gfx/types/d3dx_types.h"
#include "platform/guid.h"

using platform::GUID;
using gfx::D3DVECTOR;

enum CompilerErrorCodeE {
  COMPILER_OK = 0,
  COMPILER_BAD_ARGUMENT = 1,       // null array, count of 0 or less
  COMPILER_BAD_INDEX = 2,          // a triangle index outside the vertex array
  COMPILER_TOO_MANY_LIBRARIES = 3, // a 33rd library GUID
  COMPILER_TOO_LARGE = 4,          // the course would not fit the file format
};

struct Point3DClass {
  float x, y, z;
};

// Vertex of the predecessor converter: position, colour, texture
// coordinates and 8 further bytes (copied into the poly-object vertex).
struct TerrainVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
  uint8_t extra[8];
};
static_assert(sizeof(TerrainVertex) == 32);

// Vertex of the course conversion program.
struct D3DVERTEX {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};
static_assert(sizeof(D3DVERTEX) == 32);

class COMPILER_API CourseCompiler {
 public:
  // Side of a patch tile, inches.
  static constexpr float kPatchSize = 12000.0f;
  // Placement record of an object in its patch: float x, y, z; int16 course
  // object reference; int16 scale; two int16 values as given; int16 width;
  // int16 height.
  static constexpr int kObjectRecordSize = 24;

  CourseCompiler(GUID* course, float minX, float minZ, float maxX, float maxZ, const char* name,
                 int version);

  virtual bool IsGameCompiler();
  virtual void TranslatePoint(float& x, float& y, float& z);
  virtual void TranslatePoint(Point3DClass* p);
  virtual float GetPositionScale();
  virtual ~CourseCompiler();

  CourseCompiler(const CourseCompiler&) = delete;
  CourseCompiler& operator=(const CourseCompiler&) = delete;

  // 2 or 4; answers the previous size (other values change nothing).
  int SetPolyIndexSize(int size) {
    const int old = m_indexSize;
    if (size == 2 || size == 4) m_indexSize = size;
    return old;
  }
  void ComputeNormals(bool on) { m_computeNormals = on; }
  bool ShouldComputeNormals() const { return m_computeNormals; }
  float GetMinX() const { return m_minX; }
  float GetMinZ() const { return m_minZ; }

  // Whether failures are written to standard error.
  void ShowErrors(bool on) { m_showErrors = on; }
  // Courses written afterwards carry the default light (straight down)
  // unless InitLightVector gives one.
  static void AddDefaultLights();
  void InitLightVector(D3DVECTOR& direction);

  CompilerErrorCodeE AddTerrainPolys(int texture, GUID* library, int vertexCount, D3DVERTEX* vertices,
                                     int triangleCount, void* indices);
  CompilerErrorCodeE AddTerrainPolys(int texture, GUID* library, int vertexCount, TerrainVertex* vertices,
                                     int triangleCount, void* indices);
  CompilerErrorCodeE AddObject(float x, float y, float z, short texture, GUID* library, short scale,
                               short value1, short value2, short width, short height);

  // Holes 0 to 21; index is the tee, pivot or pin number (gaps stay zero).
  bool AddHolePar(int hole, int par);
  bool AddHoleHandicap(int hole, int handicap);
  bool AddHoleTee(int hole, int index, const D3DVECTOR& position);
  bool AddHolePivot(int hole, int index, const D3DVECTOR& position);
  bool AddHolePin(int hole, int index, const D3DVECTOR& position);
  bool AddCourseParAndVelocity(float par, float velocity);
  bool AddCourseSoundPosition(GUID* library, int sound, D3DVECTOR& position, float value1, float value2,
                              bool flag);
  bool AddPanorama(GUID* library);

  // Writes the course file; progress (may be null) gets 0..100.
  bool Write(const char* path, void (*progress)(short));

 protected:
  struct Group {
    int textureRef;
    std::vector<uint8_t> vertices;  // 32-byte poly-object vertices
    std::vector<uint32_t> indices;  // three per triangle
  };
  struct Placement {
    float x, y, z;
    int objectRef;
    int16_t scale, value1, value2, width, height;
  };
  struct Hole {
    bool used = false;
    int16_t par = 0, handicap = 0;
    std::vector<D3DVECTOR> tees, pivots, pins;
  };
  struct Sound {
    int slot, index;
    float x, y, z, value1, value2;
    bool flag;
  };
  struct Ref {
    int slot, index;
    bool operator<(const Ref& o) const { return slot != o.slot ? slot < o.slot : index < o.index; }
  };

  // Write, one step per part of the file; the types are compiler.cpp's.
  struct Library;
  struct OwnObject;
  struct Tile;
  struct PatchBuild;
  struct WriteState;
  static Library ReadLibrary(const GUID& id);
  std::optional<std::vector<uint8_t>> CopyLibraryObject(WriteState& w, int slot, uint32_t table, int index);
  void CopyLibraryObjects(WriteState& w);
  void MakeTextureReferences(WriteState& w);
  void TileContents(WriteState& w);
  void TerrainPoly(const Tile& tile, int patchNumber, PatchBuild* patch);
  void ObjectPoly(const Tile& tile, int patchNumber, PatchBuild* patch);
  void BuildPatches(WriteState& w);
  void WriteHeaderRecord(WriteState& w);
  void WriteDescriptorTables(WriteState& w);
  void WriteLibraryNames(WriteState& w);
  void WritePositionInfo(WriteState& w);
  uint32_t WriteSoundPositions(WriteState& w, uint32_t positionInfo);
  void WritePatchTable(WriteState& w);
  void AddDataObjects(WriteState& w);
  void AddOwnObjects(WriteState& w, std::vector<OwnObject>& list, uint32_t table);
  void WriteExtents(WriteState& w);

  int LibrarySlot(const GUID* library);
  bool Fail(CompilerErrorCodeE code, const char* what);
  CompilerErrorCodeE AddGroup(int texture, GUID* library, int vertexCount, const uint8_t* polyVertices,
                              int triangleCount, const void* indices);
  Hole* HoleAt(int hole);

  GUID m_course{};
  float m_minX, m_minZ, m_maxX, m_maxZ;
  std::string m_name;
  int m_version;
  int m_indexSize = 4;
  bool m_computeNormals = false;
  bool m_showErrors = true;
  bool m_hasLight = false;
  D3DVECTOR m_light{0, -1, 0};
  float m_courseValue1 = 0, m_courseValue2 = 0;
  std::vector<GUID> m_libraries;
  std::vector<Ref> m_textureRefs;
  std::map<Ref, int> m_textureRefIndex;
  std::vector<Ref> m_objectRefs;
  std::map<Ref, int> m_objectRefIndex;
  std::vector<Group> m_groups;
  std::vector<Placement> m_placements;
  Hole m_holes[22];
  std::vector<Sound> m_sounds;
  int m_panoramaSlot = -1;

  static bool s_defaultLights;
};

class COMPILER_API GameCompiler : public CourseCompiler {
 public:
  GameCompiler(GUID* course, float minX, float minZ, float maxX, float maxZ, const char* name, int version)
      : CourseCompiler(course, minX, minZ, maxX, maxZ, name, version) {}

  bool IsGameCompiler() override { return true; }
  void TranslatePoint(float&, float&, float&) override {}
  void TranslatePoint(Point3DClass*) override {}
  float GetPositionScale() override { return m_scale; }

  void SetScale(float scale) { m_scale = scale; }

 private:
  float m_scale = 1.0f;
};

// The hand-off of a predecessor course to the course compiler: terrain,
// placed structures, objects, holes, sounds and the panorama, with every
// predecessor library reference rewritten to its converted library.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/course/header_block.h"
#include "legacyconverter/convert/converter.h"
#include "outside/compiler/compiler.h"
#include "outside/utils/utils_math.h"

namespace Sablemoor {

namespace {

// This is 1/64: at texture scale 1, a ground position of 128 gives the texture coordinate 2.
constexpr float kGroundTextureScale = 0.015625f;
// The bit pattern of 1.0f, so the sound flag can be compared as a raw 32-bit word.
constexpr uint32_t kFloatOne = 0x3F800000u;

D3DVECTOR ToVector(const Vector3& v) { return D3DVECTOR{v.x, v.y, v.z}; }

}  // namespace

// The result is never null: a slot out of range or a library without a mapping gives the address
// of m_NoLibrary. Otherwise it points into m_LibraryMap, which still owns the GUID, so it holds
// only until ClearMaps.
GUID* ConverterC::ConvertedGuidOfSlot(int slot) {
  if (!m_CurrentCourse || slot < 0 || slot >= m_CurrentCourse->GetLibraryCount()) return &m_NoLibrary;
  const auto found = m_LibraryMap.find(m_CurrentCourse->HeaderBlock().Header().LibraryId(slot));
  return found == m_LibraryMap.end() ? &m_NoLibrary : const_cast<GUID*>(&found->second);
}

// Needs m_CurrentCourse set and the maps filled by the library conversion. On failure *why holds
// the reason and the course is not registered.
bool ConverterC::CompileCourse(const char* outputPath, std::string* why) {
  OldCourseManagerC& course = *m_CurrentCourse;
  float minX, minZ, maxX, maxZ;
  int maxVertices;
  course.GetExtents(minX, minZ, maxX, maxZ, maxVertices);
  const tagCourse& header = course.HeaderBlock().Header();
  GUID courseGuid = header.GetId();
  // The suffix marks the converted course: a header name "Pines" is compiled and registered as
  // "Pines (CNV)".
  const std::string name = std::string(header.name, strnlen(header.name, sizeof header.name)) + " (CNV)";
  auto compiler = std::make_unique<CourseCompiler>(&courseGuid, minX, minZ, maxX, maxZ, name.c_str(), 2000);
  compiler->ShowErrors(false);
  compiler->SetPolyIndexSize(2);
  // The Add steps reach the compiler through this borrowed pointer. It is cleared before the
  // compiler is destroyed, so it does not dangle.
  m_Compiler = compiler.get();
  CourseCompiler::AddDefaultLights();
  AddTerrain();
  AddObjects();
  AddHoles();
  AddSounds();
  if (LibraryC* panorama = course.GetPanoramaLibrary()) {
    // The course hands out the panorama library as a pointer, while the GUID lookup needs a slot,
    // so the slots are searched for that pointer.
    for (int slot = 0; slot < course.GetLibraryCount(); ++slot)
      if (course.GetLibrary(slot) == panorama) m_Compiler->AddPanorama(ConvertedGuidOfSlot(slot));
  }
  const bool written = m_Compiler->Write(outputPath, nullptr);
  SetStatus("Cleaning up...");
  m_Compiler = nullptr;
  compiler.reset();
  if (!written) return *why = std::string("the course file ") + outputPath + " could not be written", false;
  // The course is registered only when what was written reads back.
  formats::ContainerFile check;
  std::string readBack;
  if (!check.Open(outputPath, &readBack))
    return *why = std::string("the course file ") + outputPath + " does not read back (" + readBack + ")", false;
  RegisterConvertedCourse(outputPath, &courseGuid, name);
  return true;
}

// A patch's data is read between LoadPatch and UnloadPatch. The ref of -1 tells AddPolyObject to
// find textures through the course's own texture table.
void ConverterC::AddTerrain() {
  OldCourseManagerC& course = *m_CurrentCourse;
  for (int i = 0; i < course.GetNumPatches(); ++i) {
    course.LoadPatch(i);
    AddPolyObject(course.GetGroundObject(i), false, nullptr, -1);
    AddPolyObject(course.GetSecondObject(i), true, nullptr, -1);
    AddPlacedStructures(i);
    course.UnloadPatch(i);
  }
}

void ConverterC::AddPlacedStructures(int patch) {
  OldCourseManagerC& course = *m_CurrentCourse;
  const ItemBytes entries = course.GetPlacedStructures(patch);
  // The bound covers a whole entry, so leftover bytes at the end that do not fill one are ignored.
  for (size_t at = 0; at + sizeof(tagPlacedStructure) <= entries.size; at += sizeof(tagPlacedStructure)) {
    tagPlacedStructure s;
    // Copied out because the entry's bytes need not be aligned for the struct.
    std::memcpy(&s, entries.data + at, sizeof s);
    // Rotation and scale are combined first, then joined with the translation. The scale is the
    // same on all three axes, so its order relative to the rotation does not matter.
    const UtilsMatrix placement =
        MatrixMult(TranslateMatrix(s.x, s.y, s.z), MatrixMult(ScaleMatrix(s.scale, s.scale, s.scale), RotateYMatrix(-s.angle)));
    const PolyObjectView structure = course.GetSurfStruct(s.ref);
    if (structure) AddPolyObject(structure, true, &placement, s.ref);
  }
}

// Sends each polygon group to the compiler as terrain. Ground vertices get a grey shade and
// texture coordinates from their position; surface vertices bring their own coordinates and may be
// moved by the placement. A group whose library slot, vertices or polygons do not check out is
// skipped and the rest go on.
void ConverterC::AddPolyObject(const PolyObjectView& object, bool surface, const UtilsMatrix* placement, int ref) {
  if (!object) return;
  OldCourseManagerC& course = *m_CurrentCourse;
  const int total = object.TotalVertexCount();
  // One buffer serves all groups and keeps its contents between them. A group without vertices of
  // its own relies on this, as it is sent with what earlier groups left here.
  std::vector<TerrainVertex> buffer(static_cast<size_t>(total), TerrainVertex{});
  const size_t vertexSize = surface ? kSurfaceVertexSize : kGroundVertexSize;
  tagPolyGroup g;
  for (int k = 0; object.Group(k, &g); ++k) {
    ItemReference texture;
    bool special = false;
    if (ref < 0) {
      texture = course.GetReference(kOldTextures, g.texture);
      const ItemBytes record = course.GetTexture(g.texture);
      // The 32-bit word at offset 14 ends at byte 18, hence the size test before it is read.
      special = record.size >= 18 && LoadU32(record.data, 14) != 0;
    } else {
      // A structure's group holds a texture index within the structure's own library, so only the
      // slot comes from the reference table.
      texture = {course.GetReference(kOldSurfStructs, ref).slot, g.texture};
    }
    if (texture.slot < 0 || texture.slot >= course.GetLibraryCount()) continue;
    const GUID predecessor = course.HeaderBlock().Header().LibraryId(texture.slot);
    GUID* converted = ConvertedGuidOfSlot(texture.slot);
    const auto record = m_TextureRecords.find(Utils::CLibObjInfo(predecessor, texture.index));
    // A texture without a record keeps its coordinates unscaled.
    const float s = record == m_TextureRecords.end() ? 1.0f : record->second.scale;
    // The group's vertices must fit both the object and the buffer.
    const int count = g.numVertices;
    const uint8_t* v = object.Items(g.vertices, count, vertexSize);
    // The upper limit keeps the writes below inside the buffer. A count of 0 passes, since such a
    // group can still have polygons.
    if (count < 0 || count > total || (count > 0 && !v)) continue;
    for (int n = 0; n < count; ++n) {
      const uint8_t* src = v + n * vertexSize;
      TerrainVertex& out = buffer[n];
      UtilsVector p{LoadF32(src, 0), LoadF32(src, 4), LoadF32(src, 8)};
      if (surface) {
        if (placement) p = TransformVector(p, *placement);
        // The top byte is kept, and it is 0 in a fresh buffer, so the colour of a surface vertex
        // comes out as 0x00008000.
        out.colour = (out.colour & 0xFF000000u) | 0x00008000u;
        out.u = s * LoadF32(src, 12);
        out.v = s * LoadF32(src, 16);
      } else {
        // Full brightness at the top: the shade saturates instead of wrapping.
        const uint32_t c = std::min<uint32_t>(uint32_t{src[12]} * 255u, 255u);
        // The multiplication copies the shade into the three lower bytes. Byte 0 gives 0xFF000000;
        // byte 1 already reaches 255 and gives 0xFFFFFFFF.
        out.colour = 0xFF000000u + c * 0x010101u;
        out.u = p.x * s * kGroundTextureScale;
        out.v = p.z * s * kGroundTextureScale;
      }
      out.x = p.x;
      out.y = p.y;
      out.z = p.z;
    }
    if (count < 3 && g.numPolygons == 0) continue;
    const uint8_t* polygons = object.Items(g.polygons, g.numPolygons, kPolygonIndexBytes);
    if (!polygons || g.numPolygons < 0) continue;
    // With no vertices of its own, the group's indices may refer to any vertex of the object, so
    // the whole buffer is passed.
    const int vertexCount = count == 0 ? total : count;
    // The compiler gets a writable copy, so the loaded patch data stays unchanged whatever it does
    // with the indices.
    std::vector<uint8_t> indices(polygons, polygons + size_t(g.numPolygons) * kPolygonIndexBytes);
    // A marked texture is swapped for the special texture of the reference library; both values
    // come from CheckReferenceLibrary.
    m_Compiler->AddTerrainPolys(special ? m_SpecialTexture : texture.index, special ? &m_ReferenceLibrary : converted,
                                vertexCount, buffer.data(), g.numPolygons, indices.data());
  }
}

void ConverterC::AddObjects() {
  OldCourseManagerC& course = *m_CurrentCourse;
  for (int i = 0; i < course.GetNumPatches(); ++i) {
    course.LoadPatch(i);
    const PolyObjectView block = course.GetPlacementBlock(i);
    if (!block) continue;
    const tagPatch& patch = *course.GetPatch(i);
    tagPolyGroup g;
    for (int k = 0; block.Group(k, &g); ++k) {
      // In a placement block the group's texture field is an index into the large-object table,
      // and the group's vertices are object instances.
      const ItemReference r = course.GetReference(kOldLargeObjects, g.texture);
      if (r.slot < 0 || r.slot >= course.GetLibraryCount()) continue;
      const auto record = m_ObjectRecords.find(Utils::CLibObjInfo(course.HeaderBlock().Header().LibraryId(r.slot), r.index));
      // Without a record there is no converted index or size to place, so the group is left out.
      if (record == m_ObjectRecords.end()) continue;
      const LibraryItemRecord& o = record->second;
      const tagCourseObjectHeader* h = course.GetObjectHeader(g.texture);
      const tagCourseObjectHeader head = h ? *h : tagCourseObjectHeader{};
      const int A = static_cast<int>(head.h0 * o.scale);
      // With h1 20, h3 200, scale 0.5 and height 128, B is 128 - 180 * 0.5 = 38. When h1 is not
      // below h3, as in the zeroed header used if none is found, B is the last row, here 127.
      const int B = head.h1 < head.h3 ? static_cast<int>(o.height - (head.h3 - head.h1) * o.scale) : o.height - 1;
      const uint8_t* instances = block.Items(g.vertices, g.numVertices, sizeof(tagObjectInstance));
      for (int n = 0; instances && n < g.numVertices; ++n) {
        tagObjectInstance in;
        std::memcpy(&in, instances + n * sizeof in, sizeof in);
        GUID converted = o.converted.guid;
        // Instances are stored relative to their patch, so its origin is added to x and z; y is
        // taken as it is. The ratio corrects the size for the height the converted picture gained.
        m_Compiler->AddObject(static_cast<float>(in.x + patch.originX), static_cast<float>(in.y),
                              static_cast<float>(in.z + patch.originZ), static_cast<short>(o.converted.index), &converted,
                              static_cast<short>(in.size * o.ratio), static_cast<short>(A), static_cast<short>(B),
                              o.width, o.height);
      }
    }
    course.UnloadPatch(i);
  }
}

void ConverterC::AddHoles() {
  const OldHeaderBlock& block = m_CurrentCourse->HeaderBlock();
  const CourseInfoHeader2* info = block.PositionInfo();
  // Without position info nothing is added, not even the pars and handicaps.
  if (!info) return;
  m_Compiler->AddCourseParAndVelocity(info->courseValue1, info->courseValue2);
  for (int h = 0; h < kHoles; ++h) {
    const tagHoleInfo* hole = block.Hole(h);
    if (!hole) continue;
    // The vector sets of a hole are picked by number: 0 tees, 1 pivots, 2 pins.
    const std::vector<Vector3> tees = block.HoleVectors(h, 0), pivots = block.HoleVectors(h, 1),
                               pins = block.HoleVectors(h, 2);
    for (size_t t = 0; t < tees.size(); ++t) m_Compiler->AddHoleTee(h, int(t), ToVector(tees[t]));
    m_Compiler->AddHolePar(h, hole->par);
    m_Compiler->AddHoleHandicap(h, hole->handicap);
    for (size_t p = 0; p < pivots.size(); ++p) m_Compiler->AddHolePivot(h, int(p), ToVector(pivots[p]));
    for (size_t n = 0; n < pins.size(); ++n) m_Compiler->AddHolePin(h, int(n), ToVector(pins[n]));
  }
}

void ConverterC::AddSounds() {
  const OldHeaderBlock& block = m_CurrentCourse->HeaderBlock();
  for (int i = 0; i < block.SoundEntryCount(); ++i) {
    SoundEntry e;
    if (!block.Sound(i, &e)) continue;
    D3DVECTOR position = ToVector(e.position);
    // The upper 16 bits of the id are the library slot and the lower 16 the sound's index:
    // 0x00020005 is sound 5 of slot 2. An unknown slot does not drop the sound; it is added with
    // m_NoLibrary.
    m_Compiler->AddCourseSoundPosition(ConvertedGuidOfSlot(static_cast<int>(e.id >> 16)), static_cast<int>(e.id & 0xFFFF),
                                       position, e.value1, e.value2, e.flag == kFloatOne);
  }
}

}  // namespace Sablemoor

// Records of the predecessor product's course and library files. They use
// the container of the current files (formats/course/course_records.h): an
// 804-byte header at the start of a header block, 19-byte descriptors and
// offsets that are fixed up into the file's own 32-bit address space
// (kHeaderBlockAddress + file offset). Where the predecessor layout differs,
// its own slot table and records are given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/course/course_records.h"
#include "platform/guid.h"

namespace Sablemoor {

using ::CourseInfoHeader2;
using ::tagDescriptor;
using ::tagHoleInfo;
using ::tagPlotwrightInfo;
using ::TextureTypesE;
using ::LoadF32;
using ::LoadI16;
using ::LoadU32;
using ::StoreI16;
using ::StoreU32;

// The fix-up base: a block's slots hold kFixupBase + file offset once fixed
// up. The header block is the file's first bytes, so block and file share
// one address space.
inline constexpr uint32_t kFixupBase = kHeaderBlockAddress;
inline constexpr size_t kHeaderSize = 804;
inline constexpr int kMaxLibraries = 32;
inline constexpr size_t kDescriptorSize = 19;

// Byte offsets of the header's offset slots (the predecessor's meanings).
enum OldSlot : uint32_t {
  kOldLargeObjects = 108,  // start of the descriptor walk
  kOldSmallObjects = 112,
  kOldTinyObjects = 116,
  kOldNonCourseObjects = 120,
  kOldTopViewObjects = 124,
  kOldTextures = 128,
  kOldPanBlocks1 = 132,
  kOldPanBlocks2 = 136,
  kOldBackgroundStrips = 140,
  kOldShadowMasks = 144,
  kOldTextureInfos = 148,
  kOldObjectInfos = 152,
  kOldStructureInfos = 156,
  kOldSoundInfos = 160,
  kOldTournInfos = 164,
  kOldPanInfo = 168,
  kOldBinaryInfos = 172,
  kOldTournObjects2 = 176,
  kOldTournObjects1 = 180,
  kOldLieIndicators = 184,
  kOldSurfStructs = 188,
  kOldSounds = 192,
  kOldGenericData = 196,
  kOldObjectHeaders1 = 200,  // end of the descriptor walk
  kOldObjectHeaders2 = 204,
  kOldPanBlockDescs2 = 212,
  kOldPanBlockDescs1 = 216,
  kOldPositionInfo = 224,
  kOldTerrainSections = 228,
  kOldTextureRemap = 232,
  kOldTopViewIndex = 236,
  kOldTinyIndex = 240,
  kOldShadowIndex = 244,
  kOldBackgroundDescs = 248,
  kOldPatches = 260,
};
inline constexpr uint32_t kOldFirstSlot = 108;
inline constexpr uint32_t kOldLastSlot = 260;

// Header byte offsets of the counts.
enum OldCount : uint32_t {
  kCountPatches = 70,
  kCountObjects = 72,
  kCountTournInfos = 74,
  kCountNonCourseObjects = 76,
  kCountTopViewObjects = 78,
  kCountTextures = 80,
  kCountStructures = 82,
  kCountTerrainSections = 84,
  kCountBackgroundStrips = 86,
  kCountLies = 88,
  kCountLibraries = 94,
  kCountTextureInfos = 96,
  kCountSounds = 98,
  kCountGenericData = 100,
  kCountPanBlocks = 104,
};

#pragma pack(push, 1)

// The header (804 bytes). Counts and slots are read by byte offset.
struct tagCourse {
  int16_t version;           // 0; -1 marks an invalidated swap header
  uint8_t guid[16];          // 2
  uint32_t checksum;         // 18
  char name[40];             // 22
  int32_t headerSize;        // 62
  int32_t swapSize;          // 66
  uint8_t counts[32];        // 70..101, see OldCount
  int16_t panBearing;        // 102: panorama record
  int16_t panBlockCount;     // 104
  int16_t panExtra;          // 106
  uint8_t slots[156];        // 108..263
  uint8_t reserved264[4];    // 264
  uint8_t libraries[kMaxLibraries][16];  // 268
  uint8_t textureTypes[12];  // 780
  uint8_t reserved792[12];   // 792

  int Count(uint32_t at) const { return LoadI16(this, at); }
  uint32_t Slot(uint32_t at) const { return LoadU32(this, at); }
  void SetSlot(uint32_t at, uint32_t v) { StoreU32(this, at, v); }
  platform::GUID GetId() const { return Guid(guid); }
  platform::GUID LibraryId(int slot) const { return Guid(libraries[slot]); }
  static platform::GUID Guid(const uint8_t* bytes) {
    platform::GUID g;
    std::memcpy(&g, bytes, 16);
    return g;
  }
};
static_assert(sizeof(tagCourse) == kHeaderSize);
static_assert(offsetof(tagCourse, checksum) == 18);
static_assert(offsetof(tagCourse, name) == 22);
static_assert(offsetof(tagCourse, headerSize) == 62);
static_assert(offsetof(tagCourse, counts) == 70);
static_assert(offsetof(tagCourse, panBearing) == 102);
static_assert(offsetof(tagCourse, slots) == 108);
static_assert(offsetof(tagCourse, libraries) == 268);
static_assert(offsetof(tagCourse, textureTypes) == 780);

// Terrain section entry (6 bytes): the sub-terrains of one texture.
struct tagTerrainSection {
  int16_t numSubTerrains;
  uint32_t infos;  // offset (address once fixed up) of 68-byte tagTerrainInfo records
};
static_assert(sizeof(tagTerrainSection) == 6);

// Terrain info record (68 bytes).
struct tagTerrainInfo {
  float coefs[10];      // 0
  uint32_t infoFlags;   // 40
  int16_t sound;        // 44
  char lieText[20];     // 46
  int16_t lieIndicator; // 66: -1 or out of range: none
};
static_assert(sizeof(tagTerrainInfo) == 68);
static_assert(offsetof(tagTerrainInfo, infoFlags) == 40);
static_assert(offsetof(tagTerrainInfo, sound) == 44);
static_assert(offsetof(tagTerrainInfo, lieText) == 46);
static_assert(offsetof(tagTerrainInfo, lieIndicator) == 66);

// Object header (8 bytes).
struct tagCourseObjectHeader {
  int16_t h0, h1, h2, h3;
};
static_assert(sizeof(tagCourseObjectHeader) == 8);

// Pan block descriptor (8 bytes).
struct tagPanoramaBlock {
  int16_t value0;
  int16_t shift;   // 2: the panorama's vertical shift
  int16_t width;   // 4
  int16_t height;  // 6
};
static_assert(sizeof(tagPanoramaBlock) == 8);

// Panorama record at header offset 102.
struct tagPanorama {
  int16_t bearing;
  int16_t blockCount;
  int16_t extra;
};
static_assert(sizeof(tagPanorama) == 6);

// Background strip descriptor (4 bytes).
struct tagBackground {
  int16_t a, b;
};
static_assert(sizeof(tagBackground) == 4);

// Polygon object head (groups from offset 36) and its 28-byte groups.
inline constexpr size_t kPolyGroupCountAt = 24;
inline constexpr size_t kPolyVertexCountAt = 28;
inline constexpr size_t kPolyGroupsAt = 36;
struct tagPolyGroup {
  uint32_t polygons;     // offset from the object's start
  int32_t numPolygons;
  uint32_t vertices;     // offset from the object's start
  int32_t numVertices;
  int32_t texture;
  uint8_t unread[8];
};
static_assert(sizeof(tagPolyGroup) == 28);
inline constexpr size_t kGroundVertexSize = 13;   // float x, y, z, uint8 shade
inline constexpr size_t kSurfaceVertexSize = 20;  // float x, y, z, u, v
inline constexpr size_t kPolygonIndexBytes = 6;   // three uint16 indices

// Object instance of a placement block (18 bytes).
struct tagObjectInstance {
  int16_t x, y, z;
  int16_t unread6;
  int16_t size;  // 8
  uint8_t unread10[8];
};
static_assert(sizeof(tagObjectInstance) == 18);

// Placed structure entry (48 bytes).
struct tagPlacedStructure {
  float x, y, z;
  float scale;   // 12
  float angle;   // 16: radians about the vertical axis
  int32_t ref;   // 20: index into the course's structure references
  uint8_t unread[24];
};
static_assert(sizeof(tagPlacedStructure) == 48);

// Golfer patch (30 bytes): not used by the converter.
struct tagGolferPatch {
  uint8_t bytes[30];
  void MakeInView(bool v) { bytes[29] = static_cast<uint8_t>(v ? (bytes[29] | 0x80) : (bytes[29] & 0x7F)); }
};
static_assert(sizeof(tagGolferPatch) == 30);

// Patch record (310 bytes).
struct tagPatch {
  tagDescriptor data;      // 0: the patch's data block
  int32_t originX;         // 19
  int32_t originZ;         // 23
  uint8_t bytes27[20];
  int16_t numStructures;   // 47
  uint8_t bytes49[2];
  uint16_t numPoints[4];   // 51..57
  uint8_t bytes59[62];
  uint32_t placements;     // 121: object placement block (0 none)
  uint32_t field125;       // 125
  uint32_t ground;         // 129: ground polygon object (0 none)
  uint32_t second;         // 133: second polygon object (0 none)
  uint32_t field137;       // 137
  uint32_t structures;     // 141: placed structures, 48-byte entries
  uint32_t field145;       // 145
  uint8_t viewFlags;       // 149: bit 7 in view
  uint8_t bytes150[160];

  int GetNumPoints() const {
    int n = numPoints[0];
    for (int i = 1; i < 4; ++i)
      if (numPoints[i] > n) n = numPoints[i];
    return n;
  }
  int GetNumSPoints() const { return numPoints[1]; }
  void MakeInView(bool v) { viewFlags = static_cast<uint8_t>(v ? (viewFlags | 0x80) : (viewFlags & 0x7F)); }
  bool IsInView() const { return (viewFlags & 0x80) != 0; }
  bool IsFixedUp() const { return data.state == tagDescriptor::kStatePatchFixedUp; }

  // Fix-up with R the record's address and D its data block's address (both
  // in the file's address space); dataBlock holds the block's bytes, for the
  // derived fields. Unfixing reverses the offsets and leaves the derived
  // fields as they are.
  void FixupOffsets(uint32_t R, uint32_t D, const uint8_t* dataBlock, size_t dataSize);
  void UnFixupOffsets(uint32_t R, uint32_t D);
};
static_assert(sizeof(tagPatch) == 310);
static_assert(offsetof(tagPatch, originX) == 19);
static_assert(offsetof(tagPatch, originZ) == 23);
static_assert(offsetof(tagPatch, numStructures) == 47);
static_assert(offsetof(tagPatch, numPoints) == 51);
static_assert(offsetof(tagPatch, placements) == 121);
static_assert(offsetof(tagPatch, ground) == 129);
static_assert(offsetof(tagPatch, second) == 133);
static_assert(offsetof(tagPatch, structures) == 141);
static_assert(offsetof(tagPatch, viewFlags) == 149);

#pragma pack(pop)

// Position information: the layout and fix-up of the current files.
inline constexpr int kHoles = 18;
inline constexpr size_t kSoundEntrySize = 30;

}  // namespace Sablemoor

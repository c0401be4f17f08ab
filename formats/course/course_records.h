// Records of compiled course and library files, shared by the writers
// (course compiler, library builder) and the reader (header_block.h).
//
// Everything is little-endian and byte-packed. Offsets are 32-bit values
// relative to the start of the header block, which is file offset 0.
//
// Addresses on 64-bit. The original format turns offsets into 32-bit
// addresses in place ("fix-up"). Here no real pointer is ever stored in these
// records. Instead every file has its own 32-bit address space:
//
//     address = kHeaderBlockAddress + file offset
//
// so the header block sits at kHeaderBlockAddress and a data object loaded
// from file offset X sits at kHeaderBlockAddress + X. A fix-up adds that base
// with the arithmetic the format defines (modulo 2^32), an undo subtracts it,
// and code that owns the bytes resolves an address back to memory through a
// typed accessor (see formats/course/header_block.h), which also bounds-checks it.
// Whether a record currently holds offsets or addresses is tracked by its
// owner (an explicit flag), never guessed from the values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>
#include <strings.h>
#include <vector>

#include "formats/checksum/crc32.h"
#include "platform/guid.h"

#pragma pack(push, 1)

// The address of the header block in a file's own 32-bit address space.
// Positive and non-zero so that a fix-up (positive base) and its undo
// (negative base) are told apart, and small enough that any file of up to
// 2 GiB keeps all its addresses below 2^32.
inline constexpr uint32_t kHeaderBlockAddress = 0x10000000u;

// Little-endian field access at a byte offset; used where a record's field
// is not a named member (slots, floats among slots) or may be unaligned.
inline uint32_t LoadU32(const void* base, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}
inline void StoreU32(void* base, size_t offset, uint32_t v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, 4);
}
inline int16_t LoadI16(const void* base, size_t offset) {
  int16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 2);
  return v;
}
inline void StoreI16(void* base, size_t offset, int16_t v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, 2);
}
inline float LoadF32(const void* base, size_t offset) {
  float v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}
inline void StoreF32(void* base, size_t offset, float v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, 4);
}

// ---------------------------------------------------------------------------
// Descriptor: names one data object of the file (19 bytes).

struct tagDescriptor {
  int32_t cdLocation;   // file offset of the object in the source file
  int32_t hdLocation;   // file offset of its copy in the swap file
  uint32_t memory;      // embedded: offset in the header block; loaded: address
  int32_t size;         // bytes; 0 or less: no object
  int16_t state;        // memory only
  uint8_t flags;        // bit 0 on swap, bit 1 in memory, bits 2-7 library slot

  enum : int16_t {
    kStateNone = 0,
    kStateCopied = 1,
    kStatePatchFixedUp = 128,
    kStateCounted = 4096,
  };

  tagDescriptor() : cdLocation(0), hdLocation(0), memory(0), size(0), state(0), flags(0) {}

  void SetLocations(int v) {
    cdLocation = v;
    hdLocation = v;
    memory = static_cast<uint32_t>(v);
  }
  void SetSize(int s) { size = s; }
  void SetCDLocation(int v) { cdLocation = v; }
  void SetCacheId(int v) { cdLocation = v; }
  void SetHDLocation(int v) { hdLocation = v; }
  int GetCDLocation() const { return cdLocation; }

  bool IsInRam() const { return (flags & 2) != 0; }
  bool IsOnHD() const { return (flags & 1) != 0; }
  bool IsOnCD() const { return (flags & 1) == 0; }
  bool IsNull() const { return memory == 0; }
  void SetLocToRam() { flags |= 2; }
  void RemoveFromRam() { flags &= static_cast<uint8_t>(~2); }
  void SetLocToHD() { flags |= 1; }
  void SetLocToCD() { flags &= static_cast<uint8_t>(~1); }
  void SetToCD(int) {
    flags &= static_cast<uint8_t>(~2);
    if ((flags & 1) && hdLocation >= 0) flags &= static_cast<uint8_t>(~1);
  }

  // Reference form (a course's tables naming objects of its libraries).
  int LibrarySlot() const { return flags >> 2; }
  void SetLibrarySlot(int slot) {
    flags = static_cast<uint8_t>((flags & 3) | ((slot & 63) << 2));
  }
};
static_assert(sizeof(tagDescriptor) == 19);
static_assert(offsetof(tagDescriptor, cdLocation) == 0);
static_assert(offsetof(tagDescriptor, hdLocation) == 4);
static_assert(offsetof(tagDescriptor, memory) == 8);
static_assert(offsetof(tagDescriptor, size) == 12);
static_assert(offsetof(tagDescriptor, state) == 16);
static_assert(offsetof(tagDescriptor, flags) == 18);

// ---------------------------------------------------------------------------
// Terrain types. A library's table at header offset 780 gives the texture
// index of each, in this order.

enum TextureTypesE : int {
  TT_INVALID = -1,
  TT_GREEN = 0,
  TT_FRINGE,
  TT_FAIRWAY,
  TT_ROUGH,
  TT_WEEDROUGH,
  TT_BUNKERSAND,
  TT_WATER,
  TT_CEMENT,
  TT_ASPHALT,
  TT_TEEBOX,
  TT_FLOWERBED,
  TT_WOODCHIPS,
  TT_COUNT
};

// ---------------------------------------------------------------------------
// Header record at file offset 0 (804 bytes).

// Byte offsets of the header's offset slots.
enum CourseSlot : uint32_t {
  kSlotLargeObjects = 108,  // also the start of the descriptor walk
  kSlotSmallObjects = 112,
  kSlotMediumObjects = 116,
  kSlotAnimTrees = 120,
  kSlotTextureNames = 124,
  kSlotTextures = 128,
  kSlotPanBlocks = 132,
  kSlotMedTreeMeshes = 136,
  kSlotReflection = 140,
  kSlotLighting = 144,
  kSlotTextureInfos = 148,
  kSlotObjectInfos = 152,
  kSlotStructureInfos = 156,
  kSlotSoundInfos = 160,
  kSlotTournInfos = 164,
  kSlotPanInfos = 168,  // absent when equal to kSlotBinaryInfos
  kSlotBinaryInfos = 172,
  kSlotTournObjects = 176,
  kSlotCoastline = 180,
  kSlotLieIndicators = 184,
  kSlotSurfStructs = 188,  // start of the second descriptor run
  kSlotSounds = 192,
  kSlotGenericData = 196,
  kSlotGalleries = 200,
  kSlotGrassEffects = 204,  // also the end of the descriptor walk
  kSlotPositionInfo = 224,
  kSlotTerrainSections = 228,
  kSlotMaxX = 232,
  kSlotMaxY = 236,
  kSlotMaxZ = 240,
  kSlotLibraryNames = 256,
  kSlotPatches = 260,
};
inline constexpr uint32_t kFirstSlot = 108;
inline constexpr uint32_t kLastSlot = 260;
inline constexpr int kSlotCount = 39;
inline constexpr int kMaxLibraries = 32;

struct tagPatch;
struct CourseInfoHeader2;

struct tagCourse {
  int16_t version;             // 0; -1 marks an invalidated header
  uint8_t guid[16];            // 2
  uint32_t checksum;           // 18
  char name[40];               // 22
  int32_t headerSize;          // 62: bytes of the header block
  int32_t swapSize;            // 66
  int16_t numPatches;          // 70
  int16_t numObjects;          // 72
  int16_t numTournInfos;       // 74
  int16_t numGrassEffects;     // 76
  int16_t reserved78;          // 78
  int16_t numTextures;         // 80
  int16_t numStructures;       // 82
  int16_t numTerrainSections;  // 84
  int16_t reserved86;          // 86
  int16_t numLies;             // 88
  uint8_t reserved90[4];       // 90
  int16_t numLibraries;        // 94
  int16_t reserved96;          // 96
  int16_t numSounds;           // 98
  int16_t numGenericData;      // 100
  int16_t reserved102;         // 102
  int16_t numPanBlocks;        // 104
  int16_t reserved106;         // 106
  uint32_t slots[kSlotCount];  // 108..263
  uint32_t reserved264;        // 264
  uint8_t libraries[kMaxLibraries][16];  // 268
  uint8_t textureTypes[TT_COUNT];        // 780
  float minX, minY, minZ;                // 792

  tagCourse() { std::memset(this, 0, sizeof(*this)); }

  // Slot by its byte offset in the header (108, 112, ... 260).
  uint32_t Slot(uint32_t byteOffset) const { return LoadU32(this, byteOffset); }
  void SetSlot(uint32_t byteOffset, uint32_t v) { StoreU32(this, byteOffset, v); }

  int GetVersion() const { return static_cast<uint16_t>(version) & 0x7FFF; }

  // GUIDs are stored in their in-memory (little-endian) form.
  platform::GUID GetId() const { return GuidAt(guid); }
  void SetId(const platform::GUID& g) { std::memcpy(guid, &g, 16); }
  platform::GUID LibraryId(int slot) const { return GuidAt(libraries[slot]); }
  void SetLibraryId(int slot, const platform::GUID& g) { std::memcpy(libraries[slot], &g, 16); }
  static platform::GUID GuidAt(const uint8_t* bytes) {
    platform::GUID g;
    std::memcpy(&g, bytes, 16);
    return g;
  }
  float MinX() const { return minX; }
  float MinY() const { return minY; }
  float MinZ() const { return minZ; }
  float MaxX() const { return LoadF32(this, kSlotMaxX); }
  float MaxY() const { return LoadF32(this, kSlotMaxY); }
  float MaxZ() const { return LoadF32(this, kSlotMaxZ); }
  void SetMax(float x, float y, float z) {
    StoreF32(this, kSlotMaxX, x);
    StoreF32(this, kSlotMaxY, y);
    StoreF32(this, kSlotMaxZ, z);
  }

  // The first descriptor of the walk (slot 108) and the end of the walk
  // (slot 204), in the form the slots hold.
  uint32_t GetFirstDesc() const { return Slot(kSlotLargeObjects); }
  uint32_t GetLastDesc() const { return Slot(kSlotGrassEffects); }

  // Global index of the descriptor at `address` (in the same form as the
  // slots: offsets when unfixed, addresses when fixed up).
  int GetDescNum(uint32_t address) const {
    return static_cast<int>((static_cast<int64_t>(address) - Slot(kSlotLargeObjects)) / 19);
  }

  // Adds base to every offset of the header block: a positive base fixes the
  // block up to that address, the negative base undoes it. The block must
  // start with this record, must hold offsets (base >= 0) or addresses of
  // exactly -base (base < 0), and must have been checked (CheckHeaderBlock).
  inline void Fixup(int32_t base);

  // Checksum of the header and patch table (the CRC-32 of formats/checksum).
  // The header's own bytes come from this record, which may be the start of
  // its block or a copy standing anywhere; the patch records come from the
  // header block it belongs to, block[0, blockSize), and only from there.
  // blockAddress is what that block's slots are relative to: 0 while they
  // hold offsets, the fix-up base once fixed up.
  inline uint32_t ComputeCRC(const void* block, size_t blockSize, uint32_t blockAddress) const;
};
static_assert(sizeof(tagCourse) == 804);
static_assert(offsetof(tagCourse, version) == 0);
static_assert(offsetof(tagCourse, guid) == 2);
static_assert(offsetof(tagCourse, checksum) == 18);
static_assert(offsetof(tagCourse, name) == 22);
static_assert(offsetof(tagCourse, headerSize) == 62);
static_assert(offsetof(tagCourse, swapSize) == 66);
static_assert(offsetof(tagCourse, numPatches) == 70);
static_assert(offsetof(tagCourse, numObjects) == 72);
static_assert(offsetof(tagCourse, numTournInfos) == 74);
static_assert(offsetof(tagCourse, numGrassEffects) == 76);
static_assert(offsetof(tagCourse, numTextures) == 80);
static_assert(offsetof(tagCourse, numStructures) == 82);
static_assert(offsetof(tagCourse, numTerrainSections) == 84);
static_assert(offsetof(tagCourse, numLies) == 88);
static_assert(offsetof(tagCourse, numLibraries) == 94);
static_assert(offsetof(tagCourse, numSounds) == 98);
static_assert(offsetof(tagCourse, numGenericData) == 100);
static_assert(offsetof(tagCourse, numPanBlocks) == 104);
static_assert(offsetof(tagCourse, slots) == 108);
static_assert(offsetof(tagCourse, reserved264) == 264);
static_assert(offsetof(tagCourse, libraries) == 268);
static_assert(offsetof(tagCourse, textureTypes) == 780);
static_assert(offsetof(tagCourse, minX) == 792);
static_assert(offsetof(tagCourse, minY) == 796);
static_assert(offsetof(tagCourse, minZ) == 800);

// ---------------------------------------------------------------------------
// Terrain section of a library texture (83 bytes, table at slot 228) and its
// per-column terrain records (68 bytes).

struct tagTerrainInfoSection {
  uint8_t reserved0[8];
  int16_t grassEffect;     // 8: grass-effect texture index, below 0 none
  uint32_t renderProps;    // 10
  float treeRadius;        // 14
  uint8_t reserved18[17];
  int16_t defaultSound;    // 35
  uint8_t reserved37[40];
  int16_t numSubTerrains;  // 77
  int32_t columns;         // 79: offset (header block) of the first column
};
static_assert(sizeof(tagTerrainInfoSection) == 83);
static_assert(offsetof(tagTerrainInfoSection, grassEffect) == 8);
static_assert(offsetof(tagTerrainInfoSection, renderProps) == 10);
static_assert(offsetof(tagTerrainInfoSection, treeRadius) == 14);
static_assert(offsetof(tagTerrainInfoSection, defaultSound) == 35);
static_assert(offsetof(tagTerrainInfoSection, numSubTerrains) == 77);
static_assert(offsetof(tagTerrainInfoSection, columns) == 79);

// Info flags of a column.
enum : uint32_t {
  kTerrainFairway = 0x1,
  kTerrainRough = 0x2,
  kTerrainGreen = 0x4,
  kTerrainBunkerSand = 0x8,
  kTerrainFringe = 0x10,
  kTerrainTeeBox = 0x1000,
  kTerrainWeedRough = 0x80000000u,
  kTerrainTextureMask = 0x8002305Fu,
};

struct tagTerrainInfo {
  float coefs[10];     // 0
  uint32_t infoFlags;  // 40
  int16_t sound;       // 44: -1 = the section's default
  char lieText[20];    // 46
  uint8_t lieGraphic;  // 66
  uint8_t reserved67;
};
using tagTerrainProps = tagTerrainInfo;
static_assert(sizeof(tagTerrainInfo) == 68);
static_assert(offsetof(tagTerrainInfo, infoFlags) == 40);
static_assert(offsetof(tagTerrainInfo, sound) == 44);
static_assert(offsetof(tagTerrainInfo, lieText) == 46);
static_assert(offsetof(tagTerrainInfo, lieGraphic) == 66);

// ---------------------------------------------------------------------------
// Position information (slot 224) and per-hole records. Inner offsets are
// relative to the position information's own start.

// Entry of table A or B and of a hole's entry list (30 bytes).
struct tagInfoEntry {
  uint32_t id;        // table B: library slot << 16 | sound index
  uint8_t reserved4[6];
  int32_t position;   // 10: offset
  uint8_t reserved14[16];
};
static_assert(sizeof(tagInfoEntry) == 30);
static_assert(offsetof(tagInfoEntry, position) == 10);

// Sound position record that a table B entry locates (24 bytes).
struct tagSoundPosition {
  float x, y, z;
  float value1;
  float value2;
  uint32_t flag;  // the bit pattern of 1.0f means true
};
static_assert(sizeof(tagSoundPosition) == 24);

inline constexpr int kMaxHoles = 22;

struct tagHoleInfo {
  int16_t par;          // 0
  int16_t reserved2;
  int16_t handicap;     // 4
  int16_t numTees;      // 6
  int16_t numPivots;    // 8
  int16_t numPins;      // 10
  int16_t reserved12;
  int16_t numEntries;   // 14: stored negated, positive while fixed up
  int32_t tees;         // 16: 12-byte vectors
  int32_t pivots;       // 20
  int32_t pins;         // 24
  int32_t reserved28;   // 28: offset, carried along by the fix-up
  int32_t entries;      // 32: 30-byte entries

  bool IsPlayable() const { return numTees > 0 && numPins > 0; }

  // Adds base to the record's offsets. posInfo is the start of the position
  // information in memory (the entries are relative to it) and available
  // the bytes from there to the end of the header block: entries outside
  // them are left alone.
  void Fixup(int32_t base, uint8_t* posInfo, size_t available = SIZE_MAX) {
    const bool fixing = base >= 0;
    const uint32_t b = static_cast<uint32_t>(base);
    const uint32_t oldEntries = static_cast<uint32_t>(entries);
    tees = static_cast<int32_t>(static_cast<uint32_t>(tees) + b);
    pivots = static_cast<int32_t>(static_cast<uint32_t>(pivots) + b);
    pins = static_cast<int32_t>(static_cast<uint32_t>(pins) + b);
    reserved28 = static_cast<int32_t>(static_cast<uint32_t>(reserved28) + b);
    entries = static_cast<int32_t>(static_cast<uint32_t>(entries) + b);
    // Entries are located by their offset relative to the position info.
    const uint32_t rel = fixing ? oldEntries : static_cast<uint32_t>(entries);
    if (fixing) {
      numEntries = static_cast<int16_t>(-numEntries);
      AddEntryOffsets(posInfo, available, rel, numEntries, b);
    } else {
      AddEntryOffsets(posInfo, available, rel, numEntries, b);
      numEntries = static_cast<int16_t>(-numEntries);
    }
  }

  // Adds b to offset 10 of count 30-byte entries at rel (within available).
  static void AddEntryOffsets(uint8_t* start, size_t available, uint32_t rel, int count, uint32_t b) {
    for (int i = 0; i < count; ++i) {
      const uint64_t at = uint64_t{rel} + 30u * static_cast<uint64_t>(i) + 10;
      if (at + 4 > available) return;
      StoreU32(start, static_cast<size_t>(at), LoadU32(start, static_cast<size_t>(at)) + b);
    }
  }
};
static_assert(sizeof(tagHoleInfo) == 36);
static_assert(offsetof(tagHoleInfo, handicap) == 4);
static_assert(offsetof(tagHoleInfo, numTees) == 6);
static_assert(offsetof(tagHoleInfo, numPivots) == 8);
static_assert(offsetof(tagHoleInfo, numPins) == 10);
static_assert(offsetof(tagHoleInfo, numEntries) == 14);
static_assert(offsetof(tagHoleInfo, tees) == 16);
static_assert(offsetof(tagHoleInfo, pivots) == 20);
static_assert(offsetof(tagHoleInfo, pins) == 24);
static_assert(offsetof(tagHoleInfo, entries) == 32);

struct CourseInfoHeader2 {
  uint8_t reserved0[4];
  float courseValue1;             // 4
  float courseValue2;             // 8
  int16_t numTableA;              // 12
  int16_t numTableB;              // 14: course sound list
  int16_t numHoles;               // 16
  int32_t holes[kMaxHoles];       // 18
  int32_t tableA;                 // 106
  int32_t tableB;                 // 110

  // base >= 0 fixes the inner offsets up to address base (the position
  // information's own address); base < 0 undoes that. available is the
  // number of bytes from this record to the end of its header block;
  // records it does not hold are left alone.
  void Fixup(int32_t base, size_t available = SIZE_MAX) {
    uint8_t* self = reinterpret_cast<uint8_t*>(this);
    const uint32_t b = static_cast<uint32_t>(base);
    const bool fixing = base >= 0;
    const int holesCount = numHoles < 0 ? 0 : (numHoles > kMaxHoles ? kMaxHoles : numHoles);
    for (int h = 0; h < holesCount; ++h) {
      const uint32_t rel = fixing ? static_cast<uint32_t>(holes[h]) : static_cast<uint32_t>(holes[h]) + b;
      if (fixing) holes[h] = static_cast<int32_t>(rel + b);
      if (uint64_t{rel} + sizeof(tagHoleInfo) <= available)
        reinterpret_cast<tagHoleInfo*>(self + rel)->Fixup(base, self, available);
      if (!fixing) holes[h] = static_cast<int32_t>(rel);
    }
    const uint32_t relA = fixing ? static_cast<uint32_t>(tableA) : static_cast<uint32_t>(tableA) + b;
    const uint32_t relB = fixing ? static_cast<uint32_t>(tableB) : static_cast<uint32_t>(tableB) + b;
    if (fixing) {
      tableA = static_cast<int32_t>(relA + b);
      tableB = static_cast<int32_t>(relB + b);
    }
    tagHoleInfo::AddEntryOffsets(self, available, relA, numTableA, b);
    tagHoleInfo::AddEntryOffsets(self, available, relB, numTableB, b);
    if (!fixing) {
      tableA = static_cast<int32_t>(relA);
      tableB = static_cast<int32_t>(relB);
    }
  }
};
static_assert(sizeof(CourseInfoHeader2) == 114);
static_assert(offsetof(CourseInfoHeader2, courseValue1) == 4);
static_assert(offsetof(CourseInfoHeader2, numTableA) == 12);
static_assert(offsetof(CourseInfoHeader2, numTableB) == 14);
static_assert(offsetof(CourseInfoHeader2, numHoles) == 16);
static_assert(offsetof(CourseInfoHeader2, holes) == 18);
static_assert(offsetof(CourseInfoHeader2, tableA) == 106);
static_assert(offsetof(CourseInfoHeader2, tableB) == 110);

// ---------------------------------------------------------------------------
// Poly objects: a 61-byte head followed by 44-byte groups. In a file the
// group fields at 4, 12 and 24 are offsets from the object's start.

struct tagPolyGroup {
  uint32_t value;         // 0: given at creation
  int32_t triangles;      // 4: three uint16 indices per triangle
  int32_t numTriangles;   // 8
  int32_t vertices;       // 12: 32-byte vertices
  int32_t numVertices;    // 16
  int32_t textureId;      // 20
  int32_t extendedInfo;   // 24: 0 = none; first int32 is its size
  uint8_t spare[16];      // 28
};
static_assert(sizeof(tagPolyGroup) == 44);
static_assert(offsetof(tagPolyGroup, triangles) == 4);
static_assert(offsetof(tagPolyGroup, numTriangles) == 8);
static_assert(offsetof(tagPolyGroup, vertices) == 12);
static_assert(offsetof(tagPolyGroup, numVertices) == 16);
static_assert(offsetof(tagPolyGroup, textureId) == 20);
static_assert(offsetof(tagPolyGroup, extendedInfo) == 24);

struct tagPolyVertex {
  float x, y, z;
  uint32_t colour;  // ARGB, 0xFFFFFFFF when the source has none
  float u, v;
  uint8_t reserved[8];
};
static_assert(sizeof(tagPolyVertex) == 32);

// The head of a poly object; its groups follow directly.
struct tagPolyObjectHead {
  float minX, minY, minZ, maxX, maxY, maxZ;  // 0
  int32_t numGroups;                         // 24
  int32_t numVertices;                       // 28
  int32_t reserved32;                        // 32
  char name[24];                             // 36
  uint8_t nameEnd;                           // 60
};
static_assert(sizeof(tagPolyObjectHead) == 61);
static_assert(offsetof(tagPolyObjectHead, numGroups) == 24);
static_assert(offsetof(tagPolyObjectHead, numVertices) == 28);
static_assert(offsetof(tagPolyObjectHead, name) == 36);
static_assert(offsetof(tagPolyObjectHead, nameEnd) == 60);
inline constexpr size_t kPolyGroupOffset = 61;

// ---------------------------------------------------------------------------
// Terrain patch (310 bytes, table at slot 260). Its data block is named by
// the descriptor at its start. Group-A fields are stored relative to the
// data block D and become relative to the patch record P at fix-up;
// group-B fields are stored relative to D and become addresses.

struct tagPatch {
  tagDescriptor data;      // 0
  uint8_t crcBytes[28];    // 19..46: first part of the checksummed bytes
  int16_t num52Records;    // 47
  uint8_t reserved49[2];
  uint16_t numPoints[4];   // 51, 53, 55, 57
  uint8_t reserved59[2];
  int16_t numObjects;      // 61: object records held by the poly object at 101
  uint8_t reserved63[6];
  int32_t off69;           // 69: P-relative triangles of the poly object at 129
  int32_t off73;           // 73: group A
  uint8_t reserved77[8];
  int32_t off85;           // 85: group B
  int32_t off89;           // 89: follows 69
  int32_t off93;           // 93: group A
  uint8_t reserved97[4];
  int32_t objects;         // 101: group B, 0 = none
  uint32_t objectRecords;  // 105: memory only, address of the object records
  int32_t saved141;        // 109: memory only
  int32_t off113;          // 113: group A
  int32_t off117;          // 117: group A
  int32_t off121;          // 121: group B, 0 = none
  uint8_t reserved125[4];
  int32_t poly1;           // 129: group B, 0 = none
  int32_t poly2;           // 133: group B, 0 = none
  int32_t off137;          // 137: group B
  int32_t records52;       // 141: group B
  int32_t off145;          // 145: group A
  uint8_t memFlags;        // 149: bit 0 in view, bit 1 copies, bits 2-4 tag
  uint8_t reserved150[160];

  tagPatch() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  int GetNumPoints() const {
    int n = numPoints[0];
    for (int i = 1; i < 4; ++i)
      if (numPoints[i] > n) n = numPoints[i];
    return n;
  }
  void MakeInView(bool v) { memFlags = static_cast<uint8_t>(v ? (memFlags | 1) : (memFlags & ~1)); }
  bool IsInView() const { return (memFlags & 1) != 0; }
  bool IsFixedUp() const { return data.state == tagDescriptor::kStatePatchFixedUp; }

  // Offsets (from the data block's start) of the poly objects that the
  // fix-up reads, for bounds checks before FixupOffsets. 0 = not used.
  uint32_t PolyObjectOffset(int which) const {
    return static_cast<uint32_t>(which == 0 ? objects : which == 1 ? poly1 : poly2);
  }

  // Fixes the patch up: patchAddress is P, dataAddress is D (addresses in
  // the file's address space), data/dataSize the loaded data block. Returns
  // false, changing nothing, when the patch is fixed up already or a poly
  // object it names does not lie inside the data block.
  bool FixupOffsets(uint32_t patchAddress, uint32_t dataAddress, const uint8_t* dataBytes,
                    size_t dataSize) {
    if (IsFixedUp()) return false;
    const bool wantObjects = numObjects != 0 && objects != 0;
    if ((wantObjects && !PolyFits(objects, dataSize)) || (poly1 != 0 && !PolyFits(poly1, dataSize)) ||
        (poly2 != 0 && !PolyFits(poly2, dataSize)))
      return false;
    const uint32_t D = dataAddress, P = patchAddress, DP = D - P;
    // Poly-object fields are read before their offsets become addresses.
    const uint32_t objRel = static_cast<uint32_t>(objects);
    const uint32_t p1Rel = static_cast<uint32_t>(poly1), p2Rel = static_cast<uint32_t>(poly2);
    for (size_t f : kGroupA) AddAt(f, DP);
    for (size_t f : kGroupB) AddAt(f, D);
    for (size_t f : kOptionalGroupB)
      if (LoadU32(this, f) != 0) AddAt(f, D);
    if (wantObjects) objectRecords = D + objRel + FirstGroupField(dataBytes, objRel, 12);
    if (p1Rel != 0) {
      const int32_t new69 = static_cast<int32_t>(D + p1Rel + FirstGroupField(dataBytes, p1Rel, 4) - P);
      off89 = static_cast<int32_t>(static_cast<uint32_t>(off89) + static_cast<uint32_t>(new69) -
                                   static_cast<uint32_t>(off69));
      off69 = new69;
    }
    if (p2Rel != 0) {
      off73 = static_cast<int32_t>(D + p2Rel + FirstGroupField(dataBytes, p2Rel, 4) - P);
      off93 = static_cast<int32_t>(D + p2Rel + FirstGroupField(dataBytes, p2Rel, 12) - P);
    }
    data.state = tagDescriptor::kStatePatchFixedUp;
    return true;
  }

  // Undoes FixupOffsets with the same P and D. 69 and 89 stay as they are.
  void UnFixupOffsets(uint32_t patchAddress, uint32_t dataAddress) {
    if (!IsFixedUp()) return;
    const uint32_t D = dataAddress, DP = D - patchAddress;
    for (size_t f : kGroupA) AddAt(f, 0u - DP);
    for (size_t f : kGroupB) AddAt(f, 0u - D);
    for (size_t f : kOptionalGroupB)
      if (LoadU32(this, f) != 0) AddAt(f, 0u - D);
    objectRecords = 0;
    data.state = tagDescriptor::kStateNone;
  }

 private:
  // Byte offsets of the group-A, group-B and optional group-B fields.
  static constexpr size_t kGroupA[] = {73, 93, 113, 145, 117};
  static constexpr size_t kGroupB[] = {137, 141, 85};
  static constexpr size_t kOptionalGroupB[] = {129, 133, 121, 101};
  void AddAt(size_t field, uint32_t b) { StoreU32(this, field, LoadU32(this, field) + b); }
  static bool PolyFits(int32_t rel, size_t size) {
    const uint64_t r = static_cast<uint32_t>(rel);
    return r + kPolyGroupOffset + sizeof(tagPolyGroup) <= size;
  }
  // A field of the first group of the poly object at rel in the data block.
  static uint32_t FirstGroupField(const uint8_t* d, uint32_t rel, size_t field) {
    return LoadU32(d, rel + kPolyGroupOffset + field);
  }
};
static_assert(sizeof(tagPatch) == 310);
static_assert(offsetof(tagPatch, crcBytes) == 19);
static_assert(offsetof(tagPatch, num52Records) == 47);
static_assert(offsetof(tagPatch, numPoints) == 51);
static_assert(offsetof(tagPatch, numObjects) == 61);
static_assert(offsetof(tagPatch, off69) == 69);
static_assert(offsetof(tagPatch, off73) == 73);
static_assert(offsetof(tagPatch, off85) == 85);
static_assert(offsetof(tagPatch, off89) == 89);
static_assert(offsetof(tagPatch, off93) == 93);
static_assert(offsetof(tagPatch, objects) == 101);
static_assert(offsetof(tagPatch, objectRecords) == 105);
static_assert(offsetof(tagPatch, saved141) == 109);
static_assert(offsetof(tagPatch, off113) == 113);
static_assert(offsetof(tagPatch, off117) == 117);
static_assert(offsetof(tagPatch, off121) == 121);
static_assert(offsetof(tagPatch, poly1) == 129);
static_assert(offsetof(tagPatch, poly2) == 133);
static_assert(offsetof(tagPatch, off137) == 137);
static_assert(offsetof(tagPatch, records52) == 141);
static_assert(offsetof(tagPatch, off145) == 145);
static_assert(offsetof(tagPatch, memFlags) == 149);
static_assert(offsetof(tagPatch, reserved150) == 150);

// ---------------------------------------------------------------------------
// Small data-object records.

// Tree mesh block: the data object of an animated-tree or medium-tree
// descriptor. Mesh data follows this head up to `animation`.
struct tagTreeMesh {
  uint32_t mesh;       // offset of the mesh data from the block start
  uint32_t animation;  // offset of the animation data (end of the mesh data)
  float scale;
};
static_assert(sizeof(tagTreeMesh) == 12);

// Info record: a 9-byte head and a NUL-terminated description.
struct tagPlotwrightInfo {
  uint8_t kind;
  float weight;
  uint32_t value;
  char description[1];
};
static_assert(offsetof(tagPlotwrightInfo, description) == 9);

struct tagPanorama {
  int16_t a, b, c;
  tagPanorama() = default;
  tagPanorama(int16_t a_, int16_t b_, int16_t c_) : a(a_), b(b_), c(c_) {}
};
static_assert(sizeof(tagPanorama) == 6);

struct tagCourseObjectHeader {
  int16_t zero0, zero1;
  int16_t at20, at16;  // the int16 values at offsets 20 and 16 of a lie indicator
};
static_assert(sizeof(tagCourseObjectHeader) == 8);

// Lighting block head; part 0 and part 1 follow.
struct tagLightingHeader {
  int32_t size0;
  int32_t size1;
};
static_assert(sizeof(tagLightingHeader) == 8);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// tagCourse operations.

inline void tagCourse::Fixup(int32_t base) {
  uint8_t* self = reinterpret_cast<uint8_t*>(this);
  // Tables outside the block (which a checked block never has) are skipped.
  const uint64_t blockSize = headerSize < static_cast<int32_t>(sizeof(tagCourse))
                                 ? sizeof(tagCourse)
                                 : static_cast<uint64_t>(headerSize);
  const uint32_t b = static_cast<uint32_t>(base);
  const bool fixing = base >= 0;
  for (uint32_t off = kFirstSlot; off <= kLastSlot; off += 4) {
    if (off == kSlotPositionInfo || off == kSlotTerrainSections || off == kSlotMaxX ||
        off == kSlotMaxY || off == kSlotMaxZ)
      continue;
    const uint32_t v = Slot(off);
    if (v != 0) SetSlot(off, v + b);
  }
  const int sections = numTerrainSections < 0 ? 0 : numTerrainSections;
  if (const uint32_t s = Slot(kSlotTerrainSections); s != 0) {
    // The table is located by its offset: before the add when fixing up,
    // after the subtraction when undoing.
    const uint32_t rel = fixing ? s : s + b;
    if (fixing) SetSlot(kSlotTerrainSections, s + b);
    for (int i = 0; i < sections; ++i) {
      const uint64_t at = uint64_t{rel} + 83u * static_cast<uint64_t>(i) + 79;
      if (at + 4 > blockSize) break;
      StoreU32(self, static_cast<size_t>(at), LoadU32(self, static_cast<size_t>(at)) + b);
    }
    if (!fixing) SetSlot(kSlotTerrainSections, rel);
  }
  if (const uint32_t p = Slot(kSlotPositionInfo); p != 0) {
    const uint32_t rel = fixing ? p : p + b;
    if (fixing) SetSlot(kSlotPositionInfo, p + b);
    if (uint64_t{rel} + sizeof(CourseInfoHeader2) <= blockSize)
      reinterpret_cast<CourseInfoHeader2*>(self + rel)
          ->Fixup(fixing ? static_cast<int32_t>(p + b) : -static_cast<int32_t>(p),
                  static_cast<size_t>(blockSize - rel));
    if (!fixing) SetSlot(kSlotPositionInfo, rel);
  }
}

inline uint32_t tagCourse::ComputeCRC(const void* block, size_t blockSize, uint32_t blockAddress) const {
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  const int patches = numPatches < 0 ? 0 : numPatches;
  const uint32_t sectionsSlot = Slot(kSlotTerrainSections);
  const int sections = (sectionsSlot != 0 && numTerrainSections > 0) ? numTerrainSections : 0;
  std::vector<uint8_t> buffer(108 + 50u * patches + 68u * sections, 0);
  std::memcpy(buffer.data(), this, 108);
  std::memset(buffer.data() + 18, 0, 4);
  // Patches missing from the block (a table outside it, or none) stay zero.
  const uint32_t patchSlot = Slot(kSlotPatches);
  if (patchSlot != 0 && bytes != nullptr) {
    const uint64_t patchTable = static_cast<uint32_t>(patchSlot - blockAddress);
    uint8_t* out = buffer.data() + 108;
    for (int i = patches - 1; i >= 0; --i, out += 50) {
      const uint64_t at = patchTable + 310u * static_cast<uint64_t>(i) + 19;
      if (at + 50 <= blockSize) std::memcpy(out, bytes + at, 50);
    }
  }
  return formats::Crc32(buffer.data(), buffer.size());
}

inline const char* const kTextureTypeNames[TT_COUNT] = {
    "Green", "Fringe", "Fairway", "Rough", "WeedRough", "BunkerSand",
    "Water", "Cement", "Asphalt", "TeeBox", "Flowerbed", "WoodChips"};

// Terrain type of a texture name, by case-insensitive comparison; -1 when
// the name is none of the twelve (or null).
inline TextureTypesE GetTextureType(const char* name) {
  if (name == nullptr) return TT_INVALID;
  for (int t = 0; t < TT_COUNT; ++t)
    if (strcasecmp(name, kTextureTypeNames[t]) == 0) return static_cast<TextureTypesE>(t);
  return TT_INVALID;
}

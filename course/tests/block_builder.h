// Builds small header blocks for the tests: a header record followed by
// whatever tables a test appends, with offsets filled in as they go.
#pragma once

#include <cstring>
#include <vector>

#include "formats/course/course_records.h"

class BlockBuilder {
 public:
  BlockBuilder() : bytes_(sizeof(tagCourse), 0) {}

  tagCourse& Header() { return *reinterpret_cast<tagCourse*>(bytes_.data()); }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

  // Appends n zero bytes and answers their offset.
  uint32_t Append(size_t n) {
    const uint32_t at = Size();
    bytes_.resize(bytes_.size() + n, 0);
    return at;
  }
  template <class T>
  T* At(uint32_t offset) { return reinterpret_cast<T*>(bytes_.data() + offset); }

  std::vector<uint8_t> Finish() {
    Header().headerSize = static_cast<int32_t>(bytes_.size());
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A course-like block: descriptor tables in both runs, two terrain sections
// with columns, position information with two holes and tables A and B, and
// three patches.
inline std::vector<uint8_t> MakeSampleBlock(bool withSections = true, bool withPositionInfo = true) {
  // Append may move the bytes: no reference into them is kept across it.
  BlockBuilder b;
  b.Header().version = 1;
  std::strcpy(b.Header().name, "Sample");
  b.Header().numObjects = 2;
  b.Header().numTextures = 2;
  b.Header().numStructures = 1;
  b.Header().numPatches = 3;
  // First run: large objects (2), textures (2).
  const uint32_t large = b.Append(19 * 2);
  b.Header().SetSlot(kSlotLargeObjects, large);
  const uint32_t textures = b.Append(19 * 2);
  b.Header().SetSlot(kSlotTextures, textures);
  const uint32_t sections = withSections ? b.Append(83 * 2) : 0;
  // Second run: surface structures (1), then the end of the walk.
  const uint32_t second = b.Append(19 * 1);
  b.Header().SetSlot(kSlotSurfStructs, second);
  const uint32_t end = b.Append(0);
  b.Header().SetSlot(kSlotGrassEffects, end);
  b.Header().SetSlot(kSlotTerrainSections, withSections ? sections : second);
  if (withSections) {
    b.Header().numTerrainSections = 2;
    for (int i = 0; i < 2; ++i) {
      const uint32_t cols = b.Append(68 * (i + 1));
      auto* s = b.At<tagTerrainInfoSection>(sections + 83 * i);
      s->numSubTerrains = static_cast<int16_t>(i + 1);
      s->columns = static_cast<int32_t>(cols);
      b.At<tagTerrainInfo>(cols)->infoFlags = 0x4u + i;
    }
  }
  b.Header().SetMax(129600.f, 500.f, 129600.f);
  b.Header().minX = -1.f;
  const uint32_t patches = b.Append(310 * 3);
  b.Header().SetSlot(kSlotPatches, patches);
  for (int i = 0; i < 3; ++i) {
    auto* p = b.At<tagPatch>(patches + 310 * i);
    p->numPoints[1] = static_cast<uint16_t>(10 + i);
    p->num52Records = static_cast<int16_t>(i);
    p->off73 = 100 + i;
  }
  if (withPositionInfo) {
    const uint32_t pi = b.Append(sizeof(CourseInfoHeader2));
    b.Header().SetSlot(kSlotPositionInfo, pi);
    auto rel = [&](uint32_t abs) { return static_cast<int32_t>(abs - pi); };
    b.At<CourseInfoHeader2>(pi)->numHoles = 2;
    for (int k = 0; k < 2; ++k) {
      const uint32_t rec = b.Append(sizeof(tagHoleInfo));
      const uint32_t tees = b.Append(12 * 2);
      const uint32_t pins = b.Append(12);
      const int entries = k == 0 ? 3 : 0;
      const uint32_t ent = b.Append(30 * entries);
      for (int e = 0; e < entries; ++e) b.At<tagInfoEntry>(ent + 30 * e)->position = 40 + e;
      auto* hole = b.At<tagHoleInfo>(rec);
      hole->par = static_cast<int16_t>(4 + k);
      hole->handicap = static_cast<int16_t>(k + 1);
      hole->numTees = 2;
      hole->numPins = 1;
      hole->numEntries = static_cast<int16_t>(-entries);
      hole->tees = rel(tees);
      hole->pins = rel(pins);
      hole->pivots = rel(pins);
      hole->entries = rel(ent);
      StoreF32(b.At<uint8_t>(tees), 0, 10.f * (k + 1));
      b.At<CourseInfoHeader2>(pi)->holes[k] = rel(rec);
    }
    const uint32_t ta = b.Append(30);
    const uint32_t tb = b.Append(30);
    const uint32_t pos = b.Append(sizeof(tagSoundPosition));
    auto* info = b.At<CourseInfoHeader2>(pi);
    info->numTableA = 1;
    info->numTableB = 1;
    info->tableA = rel(ta);
    info->tableB = rel(tb);
    b.At<tagInfoEntry>(ta)->position = 7;
    b.At<tagInfoEntry>(tb)->position = rel(pos);
    b.At<tagInfoEntry>(tb)->id = (1u << 16) | 5u;
    b.At<tagSoundPosition>(pos)->x = 3.f;
  }
  return b.Finish();
}

// A small compiled course file for the data layer's tests, written by the
// container writer: `objects` large objects of distinct bytes (object i is
// 100 + 37 i bytes of the value i + 1) in one descriptor run, and two
// terrain patches with distinct checksummed bytes.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/course/container_writer.h"
#include "platform/files.h"

namespace sample {

inline std::vector<uint8_t> ObjectBytes(int i) {
  return std::vector<uint8_t>(static_cast<size_t>(100 + 37 * i), static_cast<uint8_t>(i + 1));
}

inline bool WriteCourse(const std::filesystem::path& path, int objects = 4, int16_t version = 3) {
  formats::ContainerWriter w;
  w.Header().version = version;
  std::strcpy(w.Header().name, "Sample Links");
  w.Header().guid[0] = 0x42;
  w.Header().numObjects = static_cast<int16_t>(objects);
  const uint32_t table = w.AppendZero(19u * static_cast<size_t>(objects));
  w.SetSlot(kSlotLargeObjects, table);
  const uint32_t end = w.AppendZero(0);
  w.SetSlot(kSlotGrassEffects, end);
  w.SetSlot(kSlotSurfStructs, end);
  for (int i = 0; i < objects; ++i) w.NameObject(table + 19u * static_cast<uint32_t>(i), w.AddObject(ObjectBytes(i)));
  w.Header().numPatches = 2;
  const uint32_t patches = w.AppendZero(2 * sizeof(tagPatch));
  w.SetSlot(kSlotPatches, patches);
  for (int p = 0; p < 2; ++p) {
    tagPatch patch;
    std::memset(patch.crcBytes, 0x30 + p, sizeof patch.crcBytes);
    patch.numPoints[0] = static_cast<uint16_t>(7 + p);
    w.Put(patches + static_cast<uint32_t>(sizeof(tagPatch)) * p, patch);
  }
  return w.Finish() == formats::ContainerWriter::Status::kOk && w.Write(path.string());
}

}  // namespace sample

// Poly objects: the geometry of a library's three-dimensional objects, a
// 61-byte head (extents, counts, name) followed by 44-byte groups, each a
// list of triangles over its own vertices with the library texture it uses.
//
// Two forms. In a file, and in the objects the library hands out, the
// group fields at 4, 12 and 24 are offsets from the object's start. An
// object built here (CreateEmptyPolyObject, CreateGroup, PolyObjectFromMesh)
// holds block handles there instead (course/block_handles.h); the accessors,
// Write and the destructor tell the two forms apart by whether the first
// group's vertex field is a live handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "course/tfile.h"
#include "course/verdanth_api.h"
#include "formats/course/course_records.h"

class SkinnedMeshC;

#pragma pack(push, 1)
struct VERDANTH_API tagPolyObject : tagPolyObjectHead {
  // Zeroes the head except the total vertex count.
  tagPolyObject();
  // Frees the arrays of a built object; a file object frees nothing.
  ~tagPolyObject();
  tagPolyObject(const tagPolyObject&) = delete;
  // Copies the head, and the first group when both objects have one.
  tagPolyObject& operator=(const tagPolyObject& other);
  // Built objects come from CreateEmptyPolyObject and are deleted with delete.
  static void operator delete(void* p) { ::operator delete(p); }

  void SetExtents(float x, float y, float z);
  void UpdateExtents(float x, float y, float z);
  float Width() const { return maxX - minX; }
  float Height() const { return maxY - minY; }
  float Depth() const { return maxZ - minZ; }
  // Keeps at most 24 characters; the name always ends at offset 60.
  void SetName(const char* name);
  const char* Name() const { return name; }

  tagPolyGroup* Group(int group) { return reinterpret_cast<tagPolyGroup*>(reinterpret_cast<uint8_t*>(this) + kPolyGroupOffset) + group; }
  const tagPolyGroup* Group(int group) const {
    return reinterpret_cast<const tagPolyGroup*>(reinterpret_cast<const uint8_t*>(this) + kPolyGroupOffset) + group;
  }
  // Whether the group fields hold block handles (a built object).
  bool IsBuilt() const;
  // A group's triangles (three indices each), vertices and extended info,
  // in either form; null for an absent extended info.
  unsigned short* GetPolys(int group);
  void* GetPoints(int group);
  void* GetExtendedInfo(int group);
  tagPolyVertex* Vertices(int group) { return static_cast<tagPolyVertex*>(GetPoints(group)); }

  // A non-null p moves by base bytes.
  static void FixupOffsets(tagPolyObject*& p, int base);

  // Fills group g (the last group when g is not below the count): value,
  // counts, texture id and extended info as given, new vertex and triangle
  // arrays (uninitialised); the total vertex count grows by vertices.
  tagPolyGroup* CreateGroup(int group, int triangles, int vertices, int textureId, void* extendedInfo,
                            unsigned long value);
  // Rotates each vertex about Y by angle, scales it, then moves it by
  // (x, y, z). The extents stay as they are.
  void Transform(float x, float y, float z, float angle, float scale);
  // Writes the object in file form at the file's position: the head, the
  // group table, then per group its vertices (once for groups that share
  // them), triangles and extended info; false when a write fails.
  bool Write(TFile& file);

 private:
  uint8_t* Field(int32_t value);
};
#pragma pack(pop)
static_assert(sizeof(tagPolyObject) == 61);

// A zero-filled object with room for `groups` groups.
VERDANTH_API tagPolyObject* CreateEmptyPolyObject(int groups);
// An object built from a skinned mesh's containers: one group per attribute
// range. Null without any range.
VERDANTH_API tagPolyObject* PolyObjectFromMesh(SkinnedMeshC* mesh);

// Checks an object in file form held in bytes[0, size): its group table and
// every group's triangles, vertices and extended info lie inside it. False
// with the reason in *why (when why is not null).
VERDANTH_API bool CheckPolyObject(const uint8_t* bytes, size_t size, std::string* why);

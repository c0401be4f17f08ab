/*
 * Builds, copies, transforms, saves and checks poly objects: a head and a group table in one
 * block, with the geometry behind handles or, in file form, behind offsets. CreateEmptyPolyObject
 * allocates head and table, and CreateGroup then attaches vertex and triangle arrays;
 * PolyObjectFromMesh drives both from a mesh's attribute ranges. The accessors pass through Field,
 * which resolves a group's value according to IsBuilt, so callers need not know the form. Write
 * turns either form into offsets, and CheckPolyObject tests raw bytes of the file form without
 * making an object of them.
 */
#include "course/poly_object.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "course/block_handles.h"
#include "gfx/d3dx/d3dx_mesh.h"
#include "outside/utils/utils_math.h"
#include "prismor/skinned_mesh.h"

namespace {

constexpr size_t kVertexSize = sizeof(tagPolyVertex);
// Three 16-bit indices per triangle, so 10 triangles take 60 bytes.
constexpr size_t kTriangleSize = 6;

// A new zero-filled block of n bytes under a handle of its own.
uint32_t NewArray(size_t n) {
  // An empty array still gets one byte of storage, while the size registered for it stays 0.
  uint8_t* block = new uint8_t[n == 0 ? 1 : n]();
  const uint32_t handle = RegisterBlock(block, n, true);
  // Without a handle nothing else could reach or release the block, so it is freed here and the
  // caller sees 0.
  if (handle == 0) delete[] block;
  return handle;
}

// Tests offset + length <= size without forming the sum, which could wrap. Offset 100 and length
// 20 in size 110 fail because 20 exceeds the 10 bytes left.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

tagPolyObject::tagPolyObject() {
  minX = minY = minZ = maxX = maxY = maxZ = 0;
  numGroups = 0;
  reserved32 = 0;
  std::memset(name, 0, sizeof name);
  nameEnd = 0;
}

tagPolyObject::~tagPolyObject() {
  // In file form the fields are offsets into the object's own block, so there is nothing separate
  // to release.
  if (!IsBuilt()) return;
  for (int g = 0; g < numGroups; ++g) {
    tagPolyGroup* group = Group(g);
    // Groups may share one vertex array; each handle is released once.
    const uint32_t vertices = static_cast<uint32_t>(group->vertices);
    bool shared = false;
    for (int e = 0; e < g; ++e) shared = shared || static_cast<uint32_t>(Group(e)->vertices) == vertices;
    if (!shared) ReleaseBlock(vertices);
    ReleaseBlock(static_cast<uint32_t>(group->triangles));
  }
}

tagPolyObject& tagPolyObject::operator=(const tagPolyObject& other) {
  if (this == &other) return *this;
  // Must be evaluated before the head is copied, since that copy overwrites numGroups with the
  // other object's count.
  const bool bothHaveGroups = numGroups > 0 && other.numGroups > 0;
  std::memcpy(static_cast<void*>(this), &other, sizeof(tagPolyObjectHead));
  if (bothHaveGroups) std::memcpy(Group(0), other.Group(0), sizeof(tagPolyGroup));
  return *this;
}

void tagPolyObject::SetExtents(float x, float y, float z) {
  minX = maxX = x;
  minY = maxY = y;
  minZ = maxZ = z;
}

// The else branches rely on min <= max, which SetExtents establishes from a first point. After
// SetExtents with x = 5, an x of 3 gives the range 3 to 5, and a following 4 changes nothing.
void tagPolyObject::UpdateExtents(float x, float y, float z) {
  if (x < minX) minX = x; else if (x > maxX) maxX = x;
  if (y < minY) minY = y; else if (y > maxY) maxY = y;
  if (z < minZ) minZ = z; else if (z > maxZ) maxZ = z;
}

void tagPolyObject::SetName(const char* text) {
  std::memset(name, 0, sizeof name);
  // The length limit bounds the read as well as the copy, so longer text is cut. A name that fills
  // the whole field has no terminator of its own and ends at nameEnd.
  if (text != nullptr) std::memcpy(name, text, strnlen(text, sizeof name));
  nameEnd = 0;
}

// Group 0 decides for the whole object. It must be filled before the handles of later groups can
// be resolved; until then Field takes their values for offsets. An object without groups counts as
// file form.
bool tagPolyObject::IsBuilt() const { return numGroups > 0 && IsBlockHandle(static_cast<uint32_t>(Group(0)->vertices)); }

uint8_t* tagPolyObject::Field(int32_t value) {
  if (IsBuilt()) return ResolveBlock(static_cast<uint32_t>(value));
  // The offset is read as unsigned, as CheckPolyObject reads it. An offset of 0 gives the object's
  // own start and not null, which is why GetExtendedInfo tests for 0 before it calls here.
  return reinterpret_cast<uint8_t*>(this) + static_cast<uint32_t>(value);
}

unsigned short* tagPolyObject::GetPolys(int group) {
  return reinterpret_cast<unsigned short*>(Field(Group(group)->triangles));
}

void* tagPolyObject::GetPoints(int group) { return Field(Group(group)->vertices); }

void* tagPolyObject::GetExtendedInfo(int group) {
  const int32_t info = Group(group)->extendedInfo;
  return info == 0 ? nullptr : Field(info);
}

void tagPolyObject::FixupOffsets(tagPolyObject*& p, int base) {
  // Null means no object and must stay null; adding base to it would make it look like a real
  // pointer.
  if (p != nullptr) p = reinterpret_cast<tagPolyObject*>(reinterpret_cast<uint8_t*>(p) + base);
}

tagPolyGroup* tagPolyObject::CreateGroup(int group, int triangles, int vertices, int textureId, void* extendedInfo,
                                         unsigned long value) {
  if (numGroups <= 0) return nullptr;
  // Relies on the test above: with no groups the clamped index would be -1.
  if (group >= numGroups) group = numGroups - 1;
  tagPolyGroup* g = Group(group);
  g->value = static_cast<uint32_t>(value);
  g->numTriangles = triangles;
  g->numVertices = vertices;
  g->textureId = textureId;
  // The extended info stays the caller's; it is reached through a handle
  // of its own, its size being its first int32.
  int32_t infoSize = 0;
  // Copied bytewise because the caller's block need not be aligned for an int32.
  if (extendedInfo != nullptr) std::memcpy(&infoSize, extendedInfo, 4);
  // Registered with false, unlike the arrays from NewArray, because the memory belongs to the
  // caller. A stated size below 4 is raised to 4 so that the block covers at least its own size
  // field.
  g->extendedInfo = extendedInfo == nullptr
                        ? 0
                        : static_cast<int32_t>(RegisterBlock(extendedInfo, static_cast<size_t>(infoSize < 4 ? 4 : infoSize), false));
  g->vertices = static_cast<int32_t>(NewArray(kVertexSize * static_cast<size_t>(vertices < 0 ? 0 : vertices)));
  g->triangles = static_cast<int32_t>(NewArray(kTriangleSize * static_cast<size_t>(triangles < 0 ? 0 : triangles)));
  numVertices += vertices;
  return g;
}

void tagPolyObject::Transform(float x, float y, float z, float angle, float scale) {
  // The rightmost factor acts first: rotate, scale, translate. With angle 0, scale 2 and x = 10,
  // the point (1, 0, 0) becomes (12, 0, 0); translating before scaling would give 22.
  const UtilsMatrix m = MatrixMult(TranslateMatrix(x, y, z), MatrixMult(ScaleMatrix(scale, scale, scale), RotateYMatrix(angle)));
  for (int g = 0; g < numGroups; ++g) {
    tagPolyVertex* v = Vertices(g);
    // Groups that share a vertex array move it once.
    bool shared = false;
    // Compares resolved pointers, so sharing is found in both forms. Without this test, vertices
    // shared by two groups would be transformed twice.
    for (int e = 0; e < g && !shared; ++e) shared = Vertices(e) == v;
    if (v == nullptr || shared) continue;
    for (int i = 0; i < Group(g)->numVertices; ++i) {
      const UtilsVector moved = TransformVector(UtilsVector{v[i].x, v[i].y, v[i].z}, m);
      v[i].x = moved.x, v[i].y = moved.y, v[i].z = moved.z;
    }
  }
}

// Works in two passes: a provisional head and an empty table reserve their space, the geometry
// follows while its offsets are noted, and then the final head and table are written over the
// reserved space.
bool tagPolyObject::Write(TFile& file) {
  const int n = numGroups < 0 ? 0 : numGroups;
  // The offsets go into a copy of the table, so the object in memory keeps its handles and stays
  // usable after the write.
  std::vector<tagPolyGroup> table(static_cast<size_t>(n));
  if (n > 0) std::memcpy(table.data(), Group(0), sizeof(tagPolyGroup) * static_cast<size_t>(n));
  tagPolyObjectHead head;
  std::memcpy(&head, this, sizeof head);
  // Counted anew below, so that a vertex array written once for several groups adds to the total
  // once.
  head.numVertices = 0;
  const off_t start = file.Seek(0, SEEK_CUR);
  if (start < 0) return false;
  const int tableSize = static_cast<int>(sizeof(tagPolyGroup) * table.size());
  bool ok = file.Write(&head, sizeof head) == static_cast<int>(sizeof head);
  ok = ok && file.Write(std::vector<uint8_t>(static_cast<size_t>(tableSize)).data(), tableSize) == tableSize;
  const void* previousVertices = nullptr;
  auto writeHere = [&](const void* data, size_t count, int32_t& field) {
    const off_t at = file.Seek(0, SEEK_CUR);
    // Offsets count from the object's start and not the file's, so an object may sit anywhere in a
    // larger file. With start at 1000, data written at 1249 gets offset 249.
    field = static_cast<int32_t>(at - start);
    ok = ok && at >= 0 && file.Write(data, static_cast<int>(count)) == static_cast<int>(count);
  };
  for (int g = 0; g < n && ok; ++g) {
    tagPolyGroup& out = table[static_cast<size_t>(g)];
    const void* vertices = GetPoints(g);
    // Only the group just before is compared. An array shared by groups that are not neighbours is
    // written again for the later one.
    if (g > 0 && vertices == previousVertices) {
      out.vertices = table[static_cast<size_t>(g - 1)].vertices;
    } else {
      writeHere(vertices, kVertexSize * static_cast<size_t>(out.numVertices), out.vertices);
      head.numVertices += out.numVertices;
    }
    previousVertices = vertices;
    writeHere(GetPolys(g), kTriangleSize * static_cast<size_t>(out.numTriangles), out.triangles);
    // The block's first int32 is its full length, that field included. A group without extended
    // info keeps the 0 already in its table entry.
    if (const void* info = GetExtendedInfo(g)) {
      int32_t infoSize = 0;
      std::memcpy(&infoSize, info, 4);
      writeHere(info, static_cast<size_t>(infoSize), out.extendedInfo);
    }
  }
  if (!ok) return false;
  const off_t end = file.Seek(0, SEEK_CUR);
  ok = file.Seek(start, SEEK_SET) == start && file.Write(&head, sizeof head) == static_cast<int>(sizeof head) &&
       (tableSize == 0 || file.Write(table.data(), tableSize) == tableSize);
  // Leaves the position behind the object's last byte, so that whatever the caller writes next
  // follows it.
  return ok && file.Seek(end, SEEK_SET) == end;
}

tagPolyObject* CreateEmptyPolyObject(int groups) {
  if (groups < 0) groups = 0;
  const size_t size = kPolyGroupOffset + sizeof(tagPolyGroup) * static_cast<size_t>(groups);
  // Plain operator new matches the class's own operator delete. The groups lie in this same
  // allocation, behind the head, where Group computes their addresses.
  void* block = ::operator new(size);
  std::memset(block, 0, size);
  auto* object = new (block) tagPolyObject;
  object->numGroups = groups;
  return object;
}

tagPolyObject* PolyObjectFromMesh(SkinnedMeshC* mesh) {
  if (mesh == nullptr) return nullptr;
  // The group table cannot grow, so the ranges are counted first. Both loops must skip the same
  // containers, or next would run past the table.
  int ranges = 0;
  for (SMeshContainer* c = mesh->GetFirstContainer(); c != nullptr; c = c->m_next)
    if (c->m_mesh != nullptr && c->m_attributes != nullptr) ranges += static_cast<int>(c->m_subsetCount);
  if (ranges == 0) return nullptr;
  tagPolyObject* object = CreateEmptyPolyObject(ranges);
  int next = 0;
  bool firstVertex = true;
  for (SMeshContainer* c = mesh->GetFirstContainer(); c != nullptr; c = c->m_next) {
    if (c->m_mesh == nullptr || c->m_attributes == nullptr) continue;
    CVertexBufferBase* vb = c->m_mesh->VertexBuffer().Get();
    CIndexBufferBase* ib = c->m_mesh->IndexBuffer().Get();
    unsigned char* vertexBytes = nullptr;
    unsigned char* indexBytes = nullptr;
    // A nonzero result means the lock failed. The pointer is then cleared, so the groups are still
    // created but keep their zeroed arrays.
    if (vb != nullptr && vb->Lock(0, 0, &vertexBytes, 0) != 0) vertexBytes = nullptr;
    if (ib != nullptr && ib->Lock(0, 0, &indexBytes, 0) != 0) indexBytes = nullptr;
    const size_t stride = gfx::D3DXGetFVFVertexSize(c->m_vertexFormat);
    // 0x40 is Direct3D's D3DFVF_DIFFUSE flag, a 4-byte colour in the vertex.
    const bool diffuse = (c->m_vertexFormat & 0x40) != 0;
    const unsigned long bufferVertices = c->m_mesh->GetNumVertices();
    const unsigned long bufferFaces = c->m_mesh->GetNumFaces();
    for (unsigned long r = 0; r < c->m_subsetCount; ++r) {
      const gfx::D3DXATTRIBUTERANGE& range = c->m_attributes[r];
      tagPolyGroup* g = object->CreateGroup(next, static_cast<int>(range.FaceCount),
                                            static_cast<int>(range.VertexCount), static_cast<int>(range.AttribId),
                                            nullptr, 0);
      tagPolyVertex* out = object->Vertices(next);
      unsigned short* triangles = object->GetPolys(next);
      ++next;
      // Ranges that reach past the buffers keep their zeroed vertices.
      if (vertexBytes != nullptr && stride >= 20 && range.VertexStart + range.VertexCount <= bufferVertices)
        for (DWORD v = 0; v < range.VertexCount; ++v) {
          const unsigned char* in = vertexBytes + stride * (range.VertexStart + v);
          float position[3], uv[2];
          std::memcpy(position, in, sizeof position);
          // Texture coordinates are taken from the last 8 bytes of the vertex. With a stride of 24
          // the position is at 0, the colour at 12 and these at 16; 20 is the least stride that
          // holds position and coordinates apart.
          std::memcpy(uv, in + stride - 8, sizeof uv);
          out[v].x = position[0], out[v].y = position[1], out[v].z = position[2];
          out[v].colour = 0xFFFFFFFFu;
          if (diffuse) std::memcpy(&out[v].colour, in + 12, 4);
          out[v].u = uv[0], out[v].v = uv[1];
          // The first vertex copied for the whole object seeds the extents. Starting from the
          // constructor's zeros would keep the origin inside the box even when the mesh lies far
          // from it.
          if (firstVertex) object->SetExtents(out[v].x, out[v].y, out[v].z);
          firstVertex = false;
          object->UpdateExtents(out[v].x, out[v].y, out[v].z);
        }
      if (indexBytes != nullptr && range.FaceStart + range.FaceCount <= bufferFaces)
        for (DWORD f = 0; f < range.FaceCount * 3; ++f) {
          uint16_t index;
          // Three 2-byte indices per face put a range with FaceStart 10 at byte 60 of the index
          // buffer.
          std::memcpy(&index, indexBytes + 2 * (size_t(range.FaceStart) * 3 + f), 2);
          // Indices count from the range's first vertex, where its copy begins
          // (the vertices of the earlier ranges when the ranges follow one
          // another; ranges may also share vertices).
          triangles[f] = static_cast<unsigned short>(index - range.VertexStart);
        }
      (void)g;
    }
    // A non-null pointer means that the buffer exists and its lock succeeded, so only locked
    // buffers are unlocked.
    if (vertexBytes != nullptr) vb->Unlock();
    if (indexBytes != nullptr) ib->Unlock();
  }
  return object;
}

bool CheckPolyObject(const uint8_t* bytes, size_t size, std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (bytes == nullptr || size < kPolyGroupOffset) return fail("the object is shorter than its head");
  tagPolyObjectHead head;
  std::memcpy(&head, bytes, sizeof head);
  if (head.numGroups < 0 || !Fits(kPolyGroupOffset, sizeof(tagPolyGroup) * uint64_t(uint32_t(head.numGroups)), size))
    return fail("the group table does not fit the object");
  for (int g = 0; g < head.numGroups; ++g) {
    tagPolyGroup group;
    // Copied out because the bytes carry no alignment promise for the packed group.
    std::memcpy(&group, bytes + kPolyGroupOffset + sizeof(tagPolyGroup) * size_t(g), sizeof group);
    if (group.numTriangles < 0 || group.numVertices < 0) return fail("group " + std::to_string(g) + " has a negative count");
    // Offsets are compared as unsigned, so a stored -1 becomes 4294967295 and fails here instead
    // of pointing before the object. The products are formed in 64 bits, where a large count
    // cannot wrap to a small length.
    if (!Fits(uint32_t(group.vertices), kVertexSize * uint64_t(group.numVertices), size) ||
        !Fits(uint32_t(group.triangles), kTriangleSize * uint64_t(group.numTriangles), size))
      return fail("the vertices or triangles of group " + std::to_string(g) + " lie outside the object");
    if (group.extendedInfo != 0) {
      if (!Fits(uint32_t(group.extendedInfo), 4, size)) return fail("the extended info of group " + std::to_string(g) + " lies outside the object");
      int32_t infoSize;
      // The four bytes of the size field were checked just above, so they can be read before the
      // full length is known.
      std::memcpy(&infoSize, bytes + uint32_t(group.extendedInfo), 4);
      if (infoSize < 4 || !Fits(uint32_t(group.extendedInfo), uint64_t(infoSize), size))
        return fail("the extended info of group " + std::to_string(g) + " does not fit the object");
    }
  }
  return true;
}

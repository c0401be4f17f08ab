// The archive form of skinned meshes: the mesh record, its containers and
// their geometry, little-endian as the archive writes them. Every count read
// is checked against the bytes the archive still holds before anything is
// made from it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/d3dx/d3dx_mesh.h"
#include "prismor/display_link.h"
#include "prismor/render3d.h"
#include "prismor/skinned_mesh.h"

using namespace gfx;

namespace {

// Stores and loads skinned meshes through three nested Serialize methods: the whole mesh calls its
// containers, and a container calls its geometry. Both directions share each method, so a field
// changed in one half must change in the other at the same place. Loading the whole mesh or a
// container gathers everything in locals and takes it over only after the last read, so a failed
// load leaves the object's former contents in place. Indices are archived as generated, while the
// live buffer may hold them relative to their subset's first vertex; ShiftLaterSubsets converts
// between the two.
constexpr int32_t kMaxContainers = 255;
// Indices are 16-bit.
constexpr int32_t kMaxVertices = 65535;
constexpr int32_t kMaxCount = 0x7FFFFFFF;
// The bone map names skin bones by signed 16-bit index.
constexpr int32_t kMaxSkinBones = 32768;
constexpr float kFar = 10000000;

// True only when the display link supplies the callback and it answers no; without a callback the
// indices stay as generated.
bool OnSoftwarePath() {
  auto isHardware = GetDisplayLink().isHardware;
  return isHardware && !isHardware(nullptr);
}

// Adds delta (16-bit arithmetic) to every index of every subset after the
// first, in the mesh's live index buffer.
void ShiftLaterSubsets(SMeshContainer& container, int delta) {
  CSkinMesh* mesh = container.m_mesh;
  if (!mesh || !container.m_attributes || container.m_subsetCount < 2) return;
  unsigned char* data = nullptr;
  if (mesh->LockIndexBuffer(0, 0, &data, 0) != 0 || !data) return;
  auto* indices = reinterpret_cast<uint16_t*>(data);
  const uint64_t total = uint64_t(mesh->GetNumFaces()) * 3;
  for (unsigned long s = 1; s < container.m_subsetCount; ++s) {
    const D3DXATTRIBUTERANGE& range = container.m_attributes[s];
    const uint64_t first = uint64_t(range.FaceStart) * 3;
    const uint64_t end = std::min<uint64_t>(total, first + uint64_t(range.FaceCount) * 3);
    // Wraps modulo 65536, so a negative shift works in unsigned arithmetic. With VertexStart 100
    // and delta -1 the shift is 65436, and index 150 becomes 65586, which wraps to 50; delta +1
    // brings back 150.
    const auto shift = static_cast<uint16_t>(delta * int64_t(range.VertexStart));
    for (uint64_t i = first; i < end; ++i) indices[i] = static_cast<uint16_t>(indices[i] + shift);
  }
  mesh->UnlockIndexBuffer();
}

// Names of a bone-name buffer (a char* a name), as many as count; missing ones empty.
std::vector<std::string> BufferNames(ID3DXBuffer* buffer, unsigned long count) {
  std::vector<std::string> names(count);
  if (!buffer) return names;
  auto** table = static_cast<char**>(buffer->GetBufferPointer());
  const unsigned long held = std::min<unsigned long>(count, buffer->GetBufferSize() / sizeof(char*));
  for (unsigned long i = 0; i < held; ++i)
    if (table[i]) names[i] = table[i];
  return names;
}

// A bone-name buffer: the name pointers, then the names with their terminators.
ID3DXBuffer* MakeNameBuffer(const std::vector<std::string>& names) {
  // Pointers and text share one allocation, so a single Release frees both. With 8-byte pointers,
  // the names "ab" and "c" take 16 + 3 + 2 = 21 bytes. The pointers are absolute, so a byte copy
  // of the buffer would still refer to this one.
  size_t size = names.size() * sizeof(char*);
  for (const std::string& name : names) size += name.size() + 1;
  ID3DXBuffer* buffer = nullptr;
  if (D3DXCreateBuffer(static_cast<DWORD>(size), &buffer) != D3D_OK) return nullptr;
  auto* base = static_cast<char*>(buffer->GetBufferPointer());
  auto** table = reinterpret_cast<char**>(base);
  char* text = base + names.size() * sizeof(char*);
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    table[i] = text;
    text += names[i].size() + 1;
  }
  return buffer;
}

}  // namespace

bool CSkinMesh::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteInt32(static_cast<int32_t>(m_vertexCount));
    archive.WriteInt32(static_cast<int32_t>(m_faceCount));
    archive.WriteInt32(static_cast<int32_t>(m_usedBoneCount));
    archive.WriteInt32(static_cast<int32_t>(m_skinBoneCount));
    archive.WriteInt32(m_hasNormals ? 1 : 0);
    if (m_vertexCount && !m_points) return archive.Fail("mesh without its points");
    if (m_usedBoneCount && !m_boneMap) return archive.Fail("mesh without its bone map");
    archive.Write(m_points, size_t(m_vertexCount) * sizeof(SkinPoint));
    archive.Write(m_boneMap, size_t(m_usedBoneCount) * 2);
    // Indices come from the live buffer at three 16-bit values a face, which is why the container
    // undoes relative indices around this call. The vertex buffer is not stored, as loading makes
    // a new one.
    if (m_faceCount) {
      unsigned char* indices = nullptr;
      if (LockIndexBuffer(0, 0, &indices, 0) != 0 || !indices) return archive.Fail("index buffer cannot be read");
      archive.Write(indices, size_t(m_faceCount) * 6);
      UnlockIndexBuffer();
    }
    return !archive.Failed();
  }

  int32_t vertices = 0, faces = 0, used = 0, skinBones = 0, hasNormals = 0;
  if (!archive.ReadCount(vertices, kMaxVertices, sizeof(SkinPoint), "vertex count") ||
      !archive.ReadCount(faces, kMaxCount, 6, "face count") || !archive.ReadCount(used, kMaxCount, 2, "used bones") ||
      !archive.ReadCount(skinBones, kMaxSkinBones, 0, "skin bones") || !archive.ReadInt32(hasNormals))
    return false;
  // Each count was checked alone against the same remaining bytes, so their sum needs its own
  // check: with 1000 bytes left, 150 faces (900) and 100 used bones (200) pass singly but need
  // 1100 together.
  if (uint64_t(vertices) * sizeof(SkinPoint) + uint64_t(used) * 2 + uint64_t(faces) * 6 > archive.Remaining())
    return archive.Fail("mesh of " + std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                        " faces longer than the archive");
  // Nothing in the mesh has changed up to here, so a bad header leaves it as it was.
  Release();
  m_vertexCount = static_cast<unsigned long>(vertices);
  m_faceCount = static_cast<unsigned long>(faces);
  m_usedBoneCount = static_cast<unsigned long>(used);
  m_skinBoneCount = static_cast<unsigned long>(skinBones);
  m_hasNormals = hasNormals != 0;
  m_indicesRelative = false;
  m_points = new SkinPoint[vertices > 0 ? vertices : 1]();
  m_boneMap = new short[used + 1]();
  archive.Read(m_points, size_t(vertices) * sizeof(SkinPoint));
  archive.Read(m_boneMap, size_t(used) * 2);

  Render3D* renderer = GetGlobalRenderer();
  m_indexBuffer.Reset(nullptr);
  m_vertexBuffer.Reset(nullptr);
  unsigned char* target = nullptr;
  if (renderer && faces > 0 &&
      renderer->CreateIndexBufferManaged(static_cast<UINT>(faces * 6), m_indexBuffer, D3DUSAGE_WRITEONLY,
                                         D3DFMT_INDEX16) == 0 &&
      LockIndexBuffer(0, 0, &target, 0) == 0 && target) {
    archive.Read(target, size_t(faces) * 6);
    UnlockIndexBuffer();
  } else {
    // Without a renderer or a usable buffer the index bytes must still be passed over, or the
    // container would read its attribute table from the wrong place. That case does not count as a
    // failed load.
    archive.Skip(size_t(faces) * 6);
  }

  // Starts from an inverted box. A mesh without vertices keeps it, and merging such a box into the
  // model extents changes nothing.
  for (int axis = 0; axis < 3; ++axis) {
    m_bounds[axis] = kFar;
    m_bounds[axis + 3] = -kFar;
  }
  for (unsigned long v = 0; v < m_vertexCount; ++v)
    for (int axis = 0; axis < 3; ++axis) {
      m_bounds[axis] = std::min(m_bounds[axis], m_points[v].position[axis]);
      m_bounds[axis + 3] = std::max(m_bounds[axis + 3], m_points[v].position[axis]);
    }

  // Only texture coordinates go in now: positions and normals come from the next skinning.
  const FvfLayout layout = D3DXGetFVFLayout(m_vertexFormat);
  // The vertex format is not part of this record: the container sets it before calling, since the
  // stride and the texture offset used here are derived from it. A negative texture offset means
  // the format has no texture coordinates.
  if (renderer && vertices > 0 &&
      renderer->CreateVertexBufferManaged(4, static_cast<UINT>(layout.stride * m_vertexCount), m_vertexFormat,
                                          m_vertexBuffer, D3DUSAGE_WRITEONLY) == 0 &&
      LockVertexBuffer(0, 0, &target, 0) == 0 && target) {
    std::memset(target, 0, size_t(layout.stride) * m_vertexCount);
    if (layout.texture >= 0)
      for (unsigned long v = 0; v < m_vertexCount; ++v) {
        std::memcpy(target + size_t(v) * layout.stride + layout.texture, &m_points[v].u, 4);
        std::memcpy(target + size_t(v) * layout.stride + layout.texture + 4, &m_points[v].v, 4);
      }
    UnlockVertexBuffer();
  }
  return !archive.Failed();
}

// The mesh record lies between the texture names and the attribute table. A load replaces the old
// mesh and tables only after the attribute table, the last item, has been read.
bool SMeshContainer::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    const auto subsets = static_cast<int32_t>(m_subsetCount);
    if (subsets && (!m_materials || !m_attributes)) return archive.Fail("container without its subset tables");
    // The count is written twice. Loading reads both but uses only the second, so dropping either
    // would shift the rest of the record.
    archive.WriteInt32(subsets);
    archive.WriteInt32(subsets);
    archive.WriteInt32(static_cast<int32_t>(m_vertexFormat));
    archive.WriteInt32(static_cast<int32_t>(m_vertexSize));
    for (int32_t s = 0; s < subsets; ++s) {
      archive.WriteString(m_materials[s].m_textureName);
      archive.WriteUint8(m_materials[s].m_textureId);
    }
    // A container without a mesh still writes a mesh record, so the layout stays the same.
    CSkinMesh empty;
    CSkinMesh& mesh = m_mesh ? *m_mesh : empty;
    // The archive holds indices as generated; relative ones are written back in that form.
    const bool relative = mesh.m_indicesRelative;
    if (relative) ShiftLaterSubsets(*this, +1);
    const bool stored = mesh.Serialize(archive);
    // Shifted back before the result is looked at, so that a failed store also leaves the live
    // indices in the relative form that m_indicesRelative reports.
    if (relative) ShiftLaterSubsets(*this, -1);
    if (!stored) return false;
    archive.Write(m_attributes, size_t(subsets) * sizeof(D3DXATTRIBUTERANGE));
  } else {
    int32_t first = 0, subsets = 0, format = 0, size = 0;
    // Each subset takes at least a one-byte name, its id and its attribute range.
    if (!archive.ReadInt32(first) || !archive.ReadCount(subsets, kMaxCount, 22, "subset count") ||
        !archive.ReadInt32(format) || !archive.ReadInt32(size))
      return false;
    std::vector<SkinMaterialEntry> materials(static_cast<size_t>(subsets));
    for (SkinMaterialEntry& entry : materials)
      if (!archive.ReadString(entry.m_textureName) || !archive.ReadUint8(entry.m_textureId)) return false;
    auto mesh = std::make_unique<CSkinMesh>();
    // The vertex buffer is made in the container's own format where that
    // format's size is the one recorded, so that drawing and skinning agree
    // with it; otherwise in the 32-byte format with normals.
    if (D3DXGetFVFLayout(DWORD(format)).position >= 0 && D3DXGetFVFVertexSize(DWORD(format)) == DWORD(size)) {
      mesh->m_vertexFormat = DWORD(format);
    } else {
      // Position, normal and one texture pair: 12 + 12 + 8 = 32 bytes. The locals change as well,
      // so the container records the format its buffer really has instead of the one in the
      // archive.
      mesh->m_vertexFormat = 0x112;
      format = 0x112;
      size = 32;
    }
    if (!mesh->Serialize(archive)) return false;
    auto attributes = std::make_unique<D3DXATTRIBUTERANGE[]>(subsets > 0 ? subsets : 1);
    if (!archive.Read(attributes.get(), size_t(subsets) * sizeof(D3DXATTRIBUTERANGE))) return false;
    delete m_mesh;
    delete[] m_materials;
    delete[] m_attributes;
    m_mesh = mesh.release();
    m_materials = new SkinMaterialEntry[subsets > 0 ? subsets : 1];
    std::copy(materials.begin(), materials.end(), m_materials);
    m_attributes = attributes.release();
    m_subsetCount = static_cast<unsigned long>(subsets);
    m_vertexFormat = static_cast<unsigned long>(format);
    m_vertexSize = static_cast<unsigned long>(size);
  }
  // Reached after storing as well as loading. The flag keeps indices that are already relative
  // from being shifted a second time, and a single subset needs no shift.
  if (OnSoftwarePath() && m_mesh && !m_mesh->m_indicesRelative && m_subsetCount >= 2) {
    ShiftLaterSubsets(*this, -1);
    m_mesh->m_indicesRelative = true;
  }
  return !archive.Failed();
}

bool SkinnedMeshC::Serialize(CArchive& archive, bool sortByTexture) {
  if (archive.IsStoring()) {
    if (sortByTexture) SortByTexture();
    int32_t count = 0;
    for (SMeshContainer* c = m_firstContainer; c; c = c->m_next) ++count;
    if (count > kMaxContainers) return archive.Fail("more than 255 containers");
    archive.WriteInt32(count);
    archive.Write(&m_material, sizeof(CD3DMaterial));
    for (SMeshContainer* c = m_firstContainer; c; c = c->m_next)
      if (!c->Serialize(archive)) return false;
    // With no containers the record ends after the material; loading likewise reads bone tables
    // only if it read a container.
    if (!m_firstContainer) return !archive.Failed();
    const unsigned long bones = m_firstContainer->m_mesh ? m_firstContainer->m_mesh->GetNumOriginalBones() : 0;
    const unsigned long offsets = std::min(bones, BoneOffsetCount());
    archive.WriteInt32(static_cast<int32_t>(offsets * sizeof(D3DXMATRIX)));
    archive.Write(m_boneOffsets, offsets * sizeof(D3DXMATRIX));
    archive.WriteInt32(static_cast<int32_t>(bones));
    const std::vector<std::string> names = BufferNames(m_boneNames, m_boneNames ? bones : 0);
    int32_t nameBytes = 0;
    // Five extra bytes a name: a 4-byte length and the terminator. "Hand" counts 9, and loading
    // reaches the same figure from its stored length 5 plus 4.
    for (const std::string& name : names) nameBytes += static_cast<int32_t>(name.size() + 5);
    archive.WriteInt32(nameBytes);
    for (const std::string& name : names) {
      archive.WriteInt32(static_cast<int32_t>(name.size() + 1));
      archive.Write(name.c_str(), name.size() + 1);
    }
    return !archive.Failed();
  }

  int32_t count = 0;
  // A container record takes at least 16 bytes of counts and a 20-byte mesh record.
  if (!archive.ReadCount(count, kMaxContainers, 36, "container count")) return false;
  CD3DMaterial material;
  if (!archive.Read(&material, sizeof(CD3DMaterial))) return false;
  float extents[6] = {kFar, kFar, kFar, -kFar, -kFar, -kFar};
  SMeshContainer* head = nullptr;
  // Points at the link to fill next, so containers keep their archive order, where AddMesh would
  // reverse them. Order matters because the first one supplies the bone count.
  SMeshContainer** tail = &head;
  // Deleting the head frees the whole chain. Containers are linked in before they are read, so one
  // that fails halfway is freed too.
  auto dropRead = [&] {
    delete head;
    return false;
  };
  for (int32_t i = 0; i < count; ++i) {
    auto* container = new SMeshContainer;
    *tail = container;
    tail = &container->m_next;
    if (!container->Serialize(archive)) return dropRead();
    const float* bounds = container->m_mesh->GetBounds();
    for (int axis = 0; axis < 3; ++axis) {
      extents[axis] = std::min(extents[axis], bounds[axis]);
      extents[axis + 3] = std::max(extents[axis + 3], bounds[axis + 3]);
    }
  }

  ID3DXBuffer* transforms = nullptr;
  ID3DXBuffer* names = nullptr;
  if (head) {
    int32_t offsetBytes = 0, nameCount = 0, nameBytes = 0;
    if (!archive.ReadCount(offsetBytes, kMaxCount, 1, "bone offset bytes")) return dropRead();
    if (offsetBytes % sizeof(D3DXMATRIX) != 0) {
      archive.Fail("bone offsets of " + std::to_string(offsetBytes) + " bytes, not whole matrices");
      return dropRead();
    }
    // With no offset bytes the buffer stays null, BoneOffsetCount gives 0 and skinning uses the
    // identity for the offsets.
    if (offsetBytes) {
      if (D3DXCreateBuffer(DWORD(offsetBytes), &transforms) != D3D_OK) return dropRead();
      if (!archive.Read(transforms->GetBufferPointer(), size_t(offsetBytes))) {
        transforms->Release();
        return dropRead();
      }
    }
    // The offset buffer does not belong to the container list, so failures from here on must
    // release it as well.
    auto dropAll = [&] {
      if (transforms) transforms->Release();
      return dropRead();
    };
    // Each name entry takes at least its length and a terminator.
    if (!archive.ReadCount(nameCount, kMaxCount, 0, "bone names") ||
        !archive.ReadCount(nameBytes, kMaxCount, 1, "bone name bytes"))
      return dropAll();
    if (nameBytes != 0 && nameCount >= 1) {
      // Checked before the vector is sized, so a huge count cannot force a huge allocation. At 5
      // bytes or more a name, 100 remaining bytes allow at most 20 names.
      if (size_t(nameCount) > archive.Remaining() / 5) {
        archive.Fail("bone names more than the archive holds");
        return dropAll();
      }
      std::vector<std::string> read(static_cast<size_t>(nameCount));
      int64_t sum = 0;
      for (std::string& name : read) {
        int32_t length = 0;
        if (!archive.ReadInt32(length)) return dropAll();
        if (length < 1 || size_t(length) > archive.Remaining()) {
          archive.Fail("bone name of " + std::to_string(length) + " bytes");
          return dropAll();
        }
        name.resize(size_t(length));
        archive.Read(name.data(), size_t(length));
        // The stored terminator, and anything after an early one, is not part of the name.
        name.resize(std::strlen(name.c_str()));
        // Adds the stored length, not the trimmed one, because the recorded total counts bytes in
        // the archive. A 6-byte entry cut short by an early terminator still counts 10. The sum is
        // 64-bit so that many long names cannot overflow it.
        sum += int64_t(length) + 4;
      }
      if (sum != nameBytes) {
        archive.Fail("bone names take " + std::to_string(sum) + " bytes, not the " + std::to_string(nameBytes) +
                     " recorded");
        return dropAll();
      }
      names = MakeNameBuffer(read);
    }
  }

  // All read: the mesh takes the containers and the tables.
  *tail = m_firstContainer;
  m_firstContainer = head;
  m_containerCount += count;
  m_material = material;
  std::copy(std::begin(extents), std::end(extents), m_modelExtents);
  if (head) {
    if (m_boneTransforms) m_boneTransforms->Release();
    m_boneTransforms = transforms;
    // Only a view into the buffer, so it has to change together with m_boneTransforms.
    m_boneOffsets = transforms ? static_cast<D3DXMATRIX*>(transforms->GetBufferPointer()) : nullptr;
    delete[] m_frameMatrices;
    m_frameMatrixCount = head->m_mesh->GetNumOriginalBones();
    // The entries start as null, which UpdateSkinning treats as the identity until BindMotion
    // fills them. The size follows the first container, whose bone count both of those methods
    // use.
    m_frameMatrices = new D3DXMATRIX*[m_frameMatrixCount > 0 ? m_frameMatrixCount : 1]();
    if (m_boneNames) m_boneNames->Release();
    m_boneNames = names;
  }
  return true;
}

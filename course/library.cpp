/*
 * Answers questions about a library file's tables by slot and index: a call finds the descriptor,
 * loads its object if needed, checks the bytes where their form matters and returns a pointer into
 * the manager's memory. Such a pointer is good no longer than the object stays loaded. Getters
 * differ in what a wrong index does: some clamp it to entry 0, one to the last entry, others
 * answer null. Without a loaded header the counts are 0, and the record getters fall back to
 * shared empty records.
 */
#include "course/library.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "course/course_text.h"
#include "platform/files.h"

namespace {

// A text of the file: it must end inside its object.
const char* TextIn(const uint8_t* bytes, int32_t size, size_t from = 0) {
  if (bytes == nullptr || size <= 0 || from >= static_cast<size_t>(size)) return nullptr;
  const char* text = reinterpret_cast<const char*>(bytes + from);
  return std::memchr(text, 0, static_cast<size_t>(size) - from) != nullptr ? text : nullptr;
}

}  // namespace

LibraryC::LibraryC() = default;

// Unloading has to happen here, while the header's descriptors exist: the base destructor reads
// the size of each object still listed.
LibraryC::~LibraryC() { UnloadData(); }

int LibraryC::Count(int16_t tagCourse::* field) const { return m_Header.IsLoaded() ? m_Header.Header().*field : 0; }

bool LibraryC::ComputeDesiredSwapSize(int) {
  // Swap space is wanted just for a library on a CD drive; elsewhere the size is 0 and that counts
  // as success. Of the paths here the last one creates a swap, the others set the size alone.
  if (m_Source.GetDriveType() != platform::DRIVE_CDROM || !m_Header.IsLoaded()) {
    m_DesiredSwapSize = 0;
    return true;
  }
  if (!m_SwapPresent) {
    m_DesiredSwapSize = m_Header.Header().swapSize;
    return true;
  }
  m_DesiredSwapSize = static_cast<int>(m_Header.Size());
  return CreateSwap(m_DesiredSwapSize, INT_MAX, -1, nullptr);
}

void LibraryC::UnloadData() {
  if (!m_Header.IsLoaded()) return;
  for (tagDescriptor* d = NextDescriptor(nullptr); d != nullptr; d = NextDescriptor(d)) UnloadMemObject(*d);
}

const char* LibraryC::GetName() const { return m_Header.IsLoaded() ? m_Header.Header().name : ""; }

GUID LibraryC::GetId() const { return m_Header.IsLoaded() ? m_Header.Header().GetId() : GUID{}; }

// With 5 entries, index 7 or -1 becomes 0. An empty table also yields index 0, which is left to
// Entry to judge.
tagDescriptor* LibraryC::ClampedEntry(uint32_t slot, int i, int count) {
  return Entry(slot, i >= count || i < 0 ? 0 : i);
}

tagPolyObject* LibraryC::PolyObject(tagDescriptor* d) {
  uint8_t* bytes = LoadObject(d);
  if (bytes == nullptr || !CheckPolyObject(bytes, static_cast<size_t>(d->size), nullptr)) return nullptr;
  return reinterpret_cast<tagPolyObject*>(bytes);
}

// size is set before the checks, so it can be positive although the answer is null; callers must
// test the pointer. An empty object is not loaded.
tagTreeMesh* LibraryC::TreeMesh(tagDescriptor* d, int& size) {
  size = d != nullptr ? d->size : 0;
  if (size <= 0) return nullptr;
  uint8_t* bytes = LoadObject(d);
  // The head must be there and name mesh data inside the block.
  if (bytes == nullptr || size < static_cast<int>(sizeof(tagTreeMesh))) return nullptr;
  auto* mesh = reinterpret_cast<tagTreeMesh*>(bytes);
  // The order mesh <= animation <= size lets callers subtract these unsigned values without
  // wrapping. An animation offset equal to size is allowed and means a tree without animation
  // data.
  if (mesh->animation < sizeof(tagTreeMesh) || mesh->animation > static_cast<uint32_t>(size) || mesh->mesh > mesh->animation)
    return nullptr;
  return mesh;
}

unsigned char* LibraryC::GetTexture(int i) { return LoadObject(ClampedEntry(kSlotTextures, i, GetTextureCount())); }

const char* LibraryC::GetTextureName(int i) {
  tagDescriptor* d = ClampedEntry(kSlotTextureNames, i, GetTextureCount());
  return TextIn(LoadObject(d), d != nullptr ? d->size : 0);
}

tagPolyObject* LibraryC::GetLargeObject(int i) { return PolyObject(ClampedEntry(kSlotLargeObjects, i, GetObjectCount())); }

tagPolyObject* LibraryC::GetSmallObject(int i) {
  if (GetObjectCount() <= 0) return nullptr;
  return PolyObject(ClampedEntry(kSlotSmallObjects, i, GetObjectCount()));
}

tagPolyObject* LibraryC::GetMedObject(int i) { return PolyObject(Entry(kSlotMediumObjects, i)); }

tagPolyObject* LibraryC::GetSurfStruct(int i) {
  const int count = GetStructInfoCount();
  // Too large an index means the last structure, not the first: with 4 of them, 9 becomes 3.
  if (i >= count) i = count - 1;
  return PolyObject(Entry(kSlotSurfStructs, i));
}

tagPolyObject* LibraryC::GetTournamentObject(int i) { return PolyObject(Entry(kSlotTournObjects, i)); }

tagTreeMesh* LibraryC::GetAnimTree(int i, int& size) {
  return TreeMesh(ClampedEntry(kSlotAnimTrees, i, GetObjectCount()), size);
}

tagTreeMesh* LibraryC::GetMedTreeMesh(int i, int& size) {
  // Set here because the return below does not reach TreeMesh, which would set it.
  size = 0;
  if (!m_Header.IsLoaded() || m_Header.SlotOffset(kSlotMedTreeMeshes) == 0) return nullptr;
  return TreeMesh(ClampedEntry(kSlotMedTreeMeshes, i, GetObjectCount()), size);
}

unsigned char* LibraryC::GetPanBlock(int i, bool) {
  if (i < 0 || i >= GetPanBlockCount()) return nullptr;
  return LoadObject(Entry(kSlotPanBlocks, i));
}

unsigned char* LibraryC::GetSound(int i) { return LoadObject(ClampedEntry(kSlotSounds, i, GetSoundCount())); }

unsigned long LibraryC::GetSoundSize(int i) {
  const tagDescriptor* d = Entry(kSlotSounds, i);
  return d == nullptr || d->size < 0 ? 0 : static_cast<unsigned long>(d->size);
}

unsigned char* LibraryC::GetGenericData(int i) { return LoadObject(Entry(kSlotGenericData, i)); }

unsigned char* LibraryC::GetGrassEffectTexture(int i) {
  const int count = GetGrassEffectCount();
  if (count <= 0 || i < 0 || i >= count) return nullptr;
  tagDescriptor* d = Entry(kSlotGrassEffects, i);
  if (d == nullptr || d->size < 100) return nullptr;
  return LoadObject(d);
}

unsigned char* LibraryC::GetLieIndicator(int i) { return LoadObject(GetLieDescriptor(i)); }

tagDescriptor* LibraryC::GetLieDescriptor(int i) {
  const int count = GetLieCount();
  // Four 16-bit values count from the end of the table. With 10 indicators, -1 (0xFFFF) and -4
  // (0xFFFC) give 7, -3 gives 8 and -2 gives 9. With fewer than three, the result can be negative
  // and is caught by the range test below.
  switch (static_cast<uint16_t>(i)) {
    case 0xFFFC:
    case 0xFFFF: i = count - 3; break;
    case 0xFFFD: i = count - 2; break;
    case 0xFFFE: i = count - 1; break;
    default: break;
  }
  // An index past the table names no indicator.
  if (i < 0 || i >= count) return nullptr;
  return Entry(kSlotLieIndicators, i);
}

tagDescriptor* LibraryC::GetTextureDescriptor(int i) { return Entry(kSlotTextures, i); }
tagDescriptor* LibraryC::LoadSurfStructDescriptor(int i) { return Entry(kSlotSurfStructs, i); }
tagDescriptor* LibraryC::GetSoundDescriptor(int i) { return Entry(kSlotSounds, i); }

tagDescriptor* LibraryC::GetGlobalDescriptor(int i) { return m_Header.IsLoaded() ? m_Header.GlobalDescriptor(i) : nullptr; }

tagDescriptor& LibraryC::GenericLoad(int i) {
  static tagDescriptor none;
  tagDescriptor* d = GetGlobalDescriptor(i);
  // A miss answers a shared descriptor, reset each time so that nothing a caller wrote into it
  // survives to the next miss.
  if (d == nullptr) return none = tagDescriptor();
  LoadMemObject(*d);
  return *d;
}

bool LibraryC::LoadAbsolute(int i) {
  tagDescriptor* d = GetGlobalDescriptor(i);
  return d != nullptr && LoadMemObject(*d);
}

const tagTerrainInfoSection& LibraryC::EmptySection() {
  static const tagTerrainInfoSection zero = [] {
    tagTerrainInfoSection s;
    std::memset(&s, 0, sizeof s);
    return s;
  }();
  return zero;
}

const tagTerrainInfo& LibraryC::EmptyColumn() {
  static const tagTerrainInfo zero = [] {
    tagTerrainInfo c;
    std::memset(&c, 0, sizeof c);
    return c;
  }();
  return zero;
}

const tagPlotwrightInfo& LibraryC::EmptyInfo() {
  // (0, 1.0, 0, empty description).
  static const struct {
    // Packed to 1 + 4 + 4 + 1 = 10 bytes, the layout in which it is read as a tagPlotwrightInfo;
    // the final 0 ends the description.
    uint8_t kind = 0;
    float weight = 1.0f;
    uint32_t value = 0;
    char description[1] = {0};
  } __attribute__((packed)) empty;
  static_assert(sizeof(empty) == 10);
  return *reinterpret_cast<const tagPlotwrightInfo*>(&empty);
}

const tagPlotwrightInfo* LibraryC::GetInfoInternal(tagDescriptor* d) {
  uint8_t* bytes = LoadObject(d);
  // A record whose description does not end inside it is not answered.
  if (TextIn(bytes, d != nullptr ? d->size : 0, offsetof(tagPlotwrightInfo, description)) == nullptr) return nullptr;
  return reinterpret_cast<const tagPlotwrightInfo*>(bytes);
}

const tagPlotwrightInfo* LibraryC::Info(uint32_t slot, int i) {
  // A missing table answers the empty record, but a bad entry in an existing table answers null,
  // so callers must allow for both.
  if (!m_Header.IsLoaded() || m_Header.SlotOffset(slot) == 0) return &EmptyInfo();
  return GetInfoInternal(Entry(slot, i));
}

const tagPlotwrightInfo* LibraryC::GetTextureInfo(int i) { return Info(kSlotTextureInfos, i); }
const tagPlotwrightInfo* LibraryC::GetObjectInfo(int i) { return Info(kSlotObjectInfos, i); }
const tagPlotwrightInfo* LibraryC::GetStructureInfo(int i) { return Info(kSlotStructureInfos, i); }
const tagPlotwrightInfo* LibraryC::GetSoundInfo(int i) { return Info(kSlotSoundInfos, i); }
const tagPlotwrightInfo* LibraryC::GetTournInfo(int i) { return Info(kSlotTournInfos, i); }
const tagPlotwrightInfo* LibraryC::GetBinaryInfo(int i) { return Info(kSlotBinaryInfos, i); }

const tagPlotwrightInfo* LibraryC::GetPanInfo(int i) {
  // Equal slots mean that the pan table is not one of its own, and binary records must not be
  // answered as pan records.
  if (m_Header.IsLoaded() && m_Header.Header().Slot(kSlotPanInfos) == m_Header.Header().Slot(kSlotBinaryInfos))
    return nullptr;
  return Info(kSlotPanInfos, i);
}

const char* LibraryC::Description(const tagPlotwrightInfo* info) {
  // A null record and the empty record both come out as an empty text.
  return TranslateCourseText(info != nullptr ? info->description : nullptr);
}

const char* LibraryC::GetTerrainTextureDescription(int i) { return Description(GetTextureInfo(i)); }
const char* LibraryC::GetCourseObjectDescription(int i) { return Description(GetObjectInfo(i)); }
const char* LibraryC::GetStructureDescription(int i) { return Description(GetStructureInfo(i)); }
const char* LibraryC::GetSoundDescription(int i) { return Description(GetSoundInfo(i)); }
const char* LibraryC::GetBinaryDescription(int i) { return Description(GetBinaryInfo(i)); }

const tagTerrainInfoSection& LibraryC::GetFullTextureInfo(unsigned short i) {
  if (!m_Header.IsLoaded()) return EmptySection();
  // An index past the textures means texture 0. A -1 passed in as an unsigned short is 65535 and
  // ends there too.
  const tagTerrainInfoSection* s = m_Header.Section(i >= GetTextureCount() ? 0 : i);
  return s != nullptr ? *s : EmptySection();
}

const tagTerrainInfo& LibraryC::GetTerrainInfo(unsigned short i, unsigned short col) {
  if (!m_Header.IsLoaded()) return EmptyColumn();
  const tagTerrainInfo* c = m_Header.Column(i >= GetTextureCount() ? 0 : i, col);
  return c != nullptr ? *c : EmptyColumn();
}

int LibraryC::GetNumSubTerrains(short i) {
  // Unlike the two getters above, this one does not turn a wrong index into texture 0; a null
  // section gives 0.
  const tagTerrainInfoSection* s = m_Header.IsLoaded() ? m_Header.Section(i) : nullptr;
  return s != nullptr ? s->numSubTerrains : 0;
}

bool LibraryC::IsTerrainTexture(int i) {
  const uint16_t index = static_cast<uint16_t>(i);
  const unsigned short texture = index >= GetTextureCount() ? 0 : index;
  const tagTerrainInfoSection& s = GetFullTextureInfo(texture);
  // Either of the bits 0x80 and 0x01 rules the texture out, whatever its flags say; otherwise the
  // flags of column 0 decide.
  if ((s.renderProps & 0x81) != 0) return false;
  return (GetTerrainInfo(texture, 0).infoFlags & kTerrainTextureMask) != 0;
}

int LibraryC::GetTextureIdByType(TextureTypesE type) {
  if (!m_Header.IsLoaded() || type < 0 || type >= TT_COUNT) return 0;
  return m_Header.Header().textureTypes[type];
}

unsigned char* LibraryC::GetTextureByType(TextureTypesE type) {
  const int id = GetTextureIdByType(type);
  return LoadObject(Entry(kSlotTextures, id < GetTextureCount() ? id : 0));
}

TextureTypesE LibraryC::GetTypeByTexture(unsigned char* data) {
  if (data == nullptr) return TT_INVALID;
  for (int i = 0; i < GetTextureCount(); ++i) {
    const tagDescriptor* d = Entry(kSlotTextures, i);
    // Textures are recognised by address, not content, so data must be the pointer of a texture
    // still in memory; a copy is not found.
    if (d == nullptr || !d->IsInRam() || GetObjectData(*d) != data) continue;
    // When several types name the same texture, the lowest type wins.
    for (int t = 0; t < TT_COUNT; ++t)
      if (m_Header.Header().textureTypes[t] == i) return static_cast<TextureTypesE>(t);
    return TT_INVALID;
  }
  return TT_INVALID;
}

int LibraryC::GetObjectIDFromLowLODTextureName(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < GetObjectCount(); ++i) {
    tagPolyObject* object = GetSmallObject(i);
    // Objects without a usable small form are passed over. For the rest the texture of the first
    // group counts, and the first object whose texture name matches, in whatever letter case, is
    // the answer.
    if (object == nullptr || object->numGroups < 1) continue;
    int texture = object->Group(0)->textureId;
    if (texture < 0 || texture >= GetTextureCount()) texture = 0;
    const char* textureName = GetTextureName(texture);
    if (textureName != nullptr && strcasecmp(textureName, name) == 0) return i;
  }
  return -1;
}

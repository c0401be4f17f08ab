// The course manager's data access: header and catalogue, patches, textures
// and terrain, objects and data blocks.
#include <strings.h>

#include <cstring>
#include <filesystem>

#include "course/block_handles.h"
#include "course/course_manager.h"
#include "course/course_text.h"

namespace {

// Byte lengths of one entry in a patch's two record lists. UnLoadPatches multiplies them by the
// patch's counts, so 3 object records make 72 bytes to copy.
constexpr size_t k52ByteRecord = 52;
constexpr size_t kObjectRecord = 24;
constexpr float kInchesToFeet = 1.0f / 12.0f;

// A copy of length bytes under a handle of its own (0 for none).
uint32_t CopyBlock(const uint8_t* bytes, size_t length) {
  // A zero length still allocates one byte, so there is a distinct pointer to register. When
  // registration gives no handle the copy is deleted here; otherwise the caller holds the handle
  // and gives it back with ReleaseBlock, as FreePatchCopies does.
  uint8_t* copy = new uint8_t[length == 0 ? 1 : length];
  if (bytes != nullptr && length > 0) std::memcpy(copy, bytes, length);
  const uint32_t handle = RegisterBlock(copy, length, true);
  if (handle == 0) delete[] copy;
  return handle;
}

}  // namespace

// ---- Header and catalogue

const GUID& CourseManager::GetCourseGUID() const {
  // The all-zero static gives callers a valid reference even when there is no GUID to return. The
  // const_cast is needed because GetGUID is called here on a const object.
  static const GUID none{};
  const GUID* guid = const_cast<CourseManager*>(this)->GetGUID();
  return guid != nullptr ? *guid : none;
}

// The header's values are scaled by 1/12, so a stored 120 comes back as 10 feet. Without a loaded
// header all three outputs are set to 0 rather than left untouched.
void CourseManager::GetMinXYZ(float& x, float& y, float& z) const {
  if (!m_Header.IsLoaded()) {
    x = y = z = 0;
    return;
  }
  const tagCourse& h = m_Header.Header();
  x = h.MinX() * kInchesToFeet;
  y = h.MinY() * kInchesToFeet;
  z = h.MinZ() * kInchesToFeet;
}

// The count comes from the header, while the GUIDs come from the manager's own array. The pointer
// therefore belongs to the manager and must not be freed.
const GUID* CourseManager::GetLibGUIDS(int& count) const {
  count = 0;
  if (!m_Header.IsLoaded()) return nullptr;
  count = m_Header.Header().numLibraries;
  return m_LibraryGuids.data();
}

const char* CourseManager::GetLibNames(int& count) const {
  count = 0;
  if (!m_Header.IsLoaded()) return nullptr;
  count = m_Header.Header().numLibraries;
  const uint32_t at = m_Header.SlotOffset(kSlotLibraryNames);
  // Offset 0 means the header has no names table. The count is already set by then, so a caller
  // must test the pointer and not rely on the count alone.
  return at == 0 ? nullptr : reinterpret_cast<const char*>(m_Header.At(at, 1));
}

// ---- Patches

int CourseManager::PatchIndex(const tagPatch* patch) const {
  if (patch == nullptr || !m_Header.IsLoaded() || m_PatchCount <= 0) return -1;
  const tagPatch* first = m_Header.Patch(0);
  if (first == nullptr || patch < first) return -1;
  const ptrdiff_t index = patch - first;
  return index < m_PatchCount ? static_cast<int>(index) : -1;
}

tagPatch* CourseManager::GetNextPatch() {
  // The position advances even past the end, so further calls keep returning null until
  // BeginPatchIteration resets it. GetNextLoadedPatch shares this same position, so the two walks
  // cannot be interleaved.
  const int index = m_PatchIndex++;
  return index >= 0 && index < m_PatchCount ? m_Header.Patch(index) : nullptr;
}

// Opens the visible list that LoadPatches, UnLoadPatches and GetNextLoadedPatch work on. It does
// not touch the shared walk position, so BeginPatchIteration is still needed before walking the
// list.
void CourseManager::BeginPatchSort() {
  m_Visible.clear();
  m_Visible.reserve(static_cast<size_t>(std::max<int>(0, m_PatchCount)));
  m_Sorting = true;
}

void CourseManager::AddVisiblePatch(tagPatch* patch, int tag) {
  // Patches are accepted only between BeginPatchSort and EndPatchSort. The list cannot outgrow the
  // patch table, and pointers from outside the table or patches already in view are dropped
  // silently.
  if (!m_Sorting || static_cast<int>(m_Visible.size()) >= m_PatchCount || PatchIndex(patch) < 0 || patch->IsInView())
    return;
  m_Visible.push_back({patch, 0});
  // Bit 0 is set and the low three bits of the tag go into bits 2 to 4, which are cleared first.
  // Tag 5 gives 5 << 2 = 0x14, so those bits together read 0x15. Bit 1 is left alone because it
  // records that the patch holds copies.
  patch->memFlags = static_cast<uint8_t>((patch->memFlags & ~0x1Cu) | 1u | ((static_cast<unsigned>(tag) & 7u) << 2));
}

// Empties the list and gives its memory back. Loading, unloading or walking the visible patches
// has to happen before this call, since afterwards those methods find no entries.
void CourseManager::EndPatchSort() {
  m_Visible.clear();
  m_Visible.shrink_to_fit();
  m_Sorting = false;
}

tagPatch* CourseManager::GetNextLoadedPatch(int* tag) {
  // Unlike GetNextPatch, the position stays put at the end of the list.
  if (m_PatchIndex < 0 || m_PatchIndex >= static_cast<int>(m_Visible.size())) return nullptr;
  const VisiblePatch& entry = m_Visible[static_cast<size_t>(m_PatchIndex++)];
  if (tag != nullptr) *tag = entry.tag;
  return entry.patch;
}

// Runs after the patch's data block is in memory. It hands over the patch's own address, the
// block's base value and its real bytes with their size, which is what the patch needs to turn its
// offsets into places inside the block.
void CourseManager::FixupPatch(int index) {
  tagPatch* patch = m_Header.Patch(index);
  if (patch == nullptr) return;
  const uint8_t* data = GetObjectData(patch->data);
  // A patch whose poly objects do not lie in its data block stays unfixed.
  patch->FixupOffsets(m_Header.PatchAddress(index), patch->data.memory, data, static_cast<size_t>(patch->data.size));
}

void CourseManager::LoadAPatch(int i) {
  tagPatch* patch = m_Header.IsLoaded() ? m_Header.Patch(i) : nullptr;
  // The fix-up depends on the block being in memory, so it is skipped when loading fails.
  if (patch != nullptr && LoadMemObject(patch->data)) FixupPatch(i);
}

void CourseManager::LoadPatchTerrainOnly(tagPatch& patch) { LoadAPatch(PatchIndex(&patch)); }

const uint8_t* CourseManager::PatchBytes(const tagPatch& patch, uint32_t field, size_t length) {
  // The field can hold one of two things. After UnLoadPatches it is a block handle, which must be
  // resolved through the registry; otherwise it is an address relative to the patch's data block.
  if (IsBlockHandle(field)) {
    size_t size = 0;
    const uint8_t* block = ResolveBlock(field, &size);
    return length <= size ? block : nullptr;
  }
  if (!patch.IsFixedUp() || !patch.data.IsInRam()) return nullptr;
  const uint8_t* data = GetObjectData(patch.data);
  // The 32-bit subtraction makes a field below the base wrap to a huge offset, which the next test
  // rejects. With base 0x1000, field 0x1010 and size 100 the offset is 16, so a length of 84 fits
  // and 85 does not. Comparing the length with size minus offset avoids an overflowing sum.
  const uint64_t offset = static_cast<uint32_t>(field - patch.data.memory);
  if (data == nullptr || offset > static_cast<uint64_t>(patch.data.size) || length > patch.data.size - offset)
    return nullptr;
  return data + offset;
}

void CourseManager::FreePatchCopies(tagPatch& patch) {
  // Bit 1 of memFlags marks a patch holding copies. Without this test, saved141 would overwrite a
  // live field of a patch that was never unloaded.
  if ((patch.memFlags & 2) == 0) return;
  if (IsBlockHandle(static_cast<uint32_t>(patch.records52))) ReleaseBlock(static_cast<uint32_t>(patch.records52));
  if (IsBlockHandle(patch.objectRecords)) ReleaseBlock(patch.objectRecords);
  // Puts back the value the field had before UnLoadPatches replaced it with a handle. The handles
  // were released just above, while the fields still named them.
  patch.records52 = patch.saved141;
  patch.objectRecords = 0;
  patch.memFlags &= static_cast<uint8_t>(~2);
}

void CourseManager::UnLoadPatches() {
  // In mapped mode nothing is unloaded, so the patches keep their original fields and no copies
  // are made.
  if (IsMappedMode()) return;
  for (const VisiblePatch& entry : m_Visible) {
    tagPatch& patch = *entry.patch;
    // A patch that already holds copies is skipped; a second pass would save a handle into
    // saved141 and lose the original value. A patch not in memory has nothing to copy.
    if ((patch.memFlags & 2) != 0 || !patch.data.IsInRam()) continue;
    // What the host keeps reading while the terrain is gone: the 52-byte
    // records and the object records, copied (what is not all in the data
    // block is left out).
    const int16_t records52 = patch.num52Records, objectCount = patch.numObjects;
    // Negative counts are treated as zero, since converting them to size_t would ask for an
    // enormous length.
    const size_t recordsLength = k52ByteRecord * static_cast<size_t>(records52 < 0 ? 0 : records52);
    const size_t objectsLength = kObjectRecord * static_cast<size_t>(objectCount < 0 ? 0 : objectCount);
    const uint8_t* records = PatchBytes(patch, static_cast<uint32_t>(patch.records52), recordsLength);
    const uint8_t* objects = patch.objectRecords != 0 ? PatchBytes(patch, patch.objectRecords, objectsLength) : nullptr;
    // An empty or unreadable 52-byte list still gets a block of zero length, while a missing
    // object list is shown by 0 instead of a handle.
    const uint32_t recordsCopy = CopyBlock(records, records != nullptr ? recordsLength : 0);
    const uint32_t objectsCopy = objects != nullptr && objectsLength > 0 ? CopyBlock(objects, objectsLength) : 0;
    // Both copies must exist before this line, because the source pointers lead into the block
    // being unloaded. The fields are switched to the handles only afterwards.
    UnloadMemObject(patch.data);
    patch.saved141 = patch.records52;
    patch.records52 = static_cast<int32_t>(recordsCopy);
    patch.objectRecords = objectsCopy;
    patch.memFlags |= 2;
  }
}

void CourseManager::LoadPatches() {
  // Both maxima are rebuilt on each call and cover just the visible patches, so they can go down
  // as well as up.
  m_MaxObjectCount = 0;
  m_MaxPointsCount = 0;
  for (const VisiblePatch& entry : m_Visible) {
    tagPatch& patch = *entry.patch;
    // Copies are dropped and the original field restored before loading, so that the fix-up works
    // on the patch's own values and not on handles.
    FreePatchCopies(patch);
    LoadAPatch(PatchIndex(&patch));
    m_MaxObjectCount = std::max<int>(m_MaxObjectCount, patch.numObjects);
    m_MaxPointsCount = std::max(m_MaxPointsCount, patch.GetNumPoints());
  }
}

// ---- Textures and terrain

unsigned char* CourseManager::GetTexture(unsigned short i) {
  // The common route for library data: the course table entry names the library, and hdLocation is
  // the index inside that library. The reference is read only once a library was found, so this
  // relies on LibraryOf giving null for a null reference.
  const tagDescriptor* reference = Reference(kSlotTextures, i);
  LibraryC* library = LibraryOf(reference);
  return library != nullptr ? library->GetTexture(reference->hdLocation) : nullptr;
}

const char* CourseManager::GetTextureNameFromId(unsigned short i) {
  const tagDescriptor* reference = i < GetNumTextures() ? Reference(kSlotTextures, i) : nullptr;
  LibraryC* library = LibraryOf(reference);
  return library != nullptr ? library->GetTextureName(reference->hdLocation) : nullptr;
}

// Compares the whole name, extension included, without regard to case. The first match wins when
// two libraries use the same name.
int CourseManager::GetTextureIdFromName(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < GetNumTextures(); ++i) {
    const char* texture = GetTextureNameFromId(static_cast<unsigned short>(i));
    if (texture != nullptr && strcasecmp(texture, name) == 0) return i;
  }
  return -1;
}

int CourseManager::TextureIdFromFilePath(const char* path) {
  if (path == nullptr) return 0;
  // The file-name part without its extension, whichever separator it uses.
  std::string file(path);
  // Only the last extension is removed, here and from each library name below. For a path ending
  // in \Rough.02.bmp the part compared is Rough.02.
  const size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file.erase(0, slash + 1);
  if (const size_t dot = file.rfind('.'); dot != std::string::npos) file.erase(dot);
  for (int i = 0; i < GetNumTextures(); ++i) {
    const char* texture = GetTextureNameFromId(static_cast<unsigned short>(i));
    if (texture == nullptr) continue;
    std::string stem(texture);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    if (strcasecmp(stem.c_str(), file.c_str()) == 0) return i;
  }
  // No match gives 0, which is also the index of the first texture, so the result alone does not
  // tell the two apart. GetTextureIdFromName returns -1 instead.
  return 0;
}

// Here s is a course index that serves only to find the library, while t is already an index
// within that library and is not looked up in the course's texture table.
unsigned char* CourseManager::GetSurfStructTexture1(short s, short t) {
  LibraryC* library = LibraryOf(Reference(kSlotSurfStructs, s));
  return library != nullptr ? library->GetTexture(t) : nullptr;
}

unsigned char* CourseManager::GetGrassEffectTexture(int i) {
  const tagDescriptor* reference = Reference(kSlotTextures, i);
  LibraryC* library = LibraryOf(reference);
  if (library == nullptr) return nullptr;
  // The effect number stored with the texture's section counts within the same library, so it is
  // passed back to that library. A negative number means the texture has no grass effect.
  const int grass = library->GetFullTextureInfo(static_cast<unsigned short>(reference->hdLocation)).grassEffect;
  return grass < 0 ? nullptr : library->GetGrassEffectTexture(grass);
}

unsigned char* CourseManager::GetFirstTextureTypeOf(TextureTypesE type, int& i) {
  uint32_t mask = 0;
  switch (type) {
    case TT_GREEN: mask = kTerrainGreen; break;
    case TT_FRINGE: mask = kTerrainFringe; break;
    case TT_FAIRWAY: mask = kTerrainFairway; break;
    case TT_ROUGH: mask = kTerrainRough; break;
    case TT_WEEDROUGH: mask = kTerrainWeedRough; break;
    case TT_BUNKERSAND: mask = kTerrainBunkerSand; break;
    case TT_TEEBOX: mask = kTerrainTeeBox; break;
    default: break;
  }
  i = -1;
  // A type without a flag leaves the mask at 0, which skips the search. The index is set before
  // the data is fetched, so a texture that cannot be loaded gives null together with a valid
  // index.
  for (int t = 0; t < GetNumTextures() && mask != 0; ++t)
    if (GetTerrainInfo(static_cast<unsigned short>(t), 0, nullptr).infoFlags & mask) {
      i = t;
      return GetTexture(static_cast<unsigned short>(t));
    }
  return nullptr;
}

const tagTerrainInfoSection& CourseManager::GetTextureInfo(unsigned short i) {
  const tagDescriptor* reference = Reference(kSlotTextures, i);
  LibraryC* library = LibraryOf(reference);
  // Callers get a reference in every case; a shared empty section stands in when no library is
  // found, so GetNumSubTerrains needs no test of its own.
  return library != nullptr ? library->GetFullTextureInfo(static_cast<unsigned short>(reference->hdLocation))
                            : LibraryC::EmptySection();
}

int CourseManager::GetNumSubTerrains(unsigned short i) { return GetTextureInfo(i).numSubTerrains; }

const tagTerrainInfo& CourseManager::GetTerrainInfo(unsigned short i, unsigned short col, unsigned short* slot) {
  const tagDescriptor* reference = Reference(kSlotTextures, i);
  LibraryC* library = LibraryOf(reference);
  // The slot is reported from the reference even when no library answers for it, and is 0 only as
  // a fallback when there is no reference.
  if (slot != nullptr) *slot = reference != nullptr ? static_cast<unsigned short>(reference->LibrarySlot()) : 0;
  return library != nullptr ? library->GetTerrainInfo(static_cast<unsigned short>(reference->hdLocation), col)
                            : LibraryC::EmptyColumn();
}

unsigned short CourseManager::TerrainPropsLieGraphicIndex(unsigned short i, unsigned short col) {
  unsigned short slot = 0;
  const tagTerrainInfo& column = GetTerrainInfo(i, col, &slot);
  // Packs the library slot into the high byte and the graphic into the low byte, the form
  // GetLieIndicator takes apart. Slot 2 with graphic 5 gives 0x0205, or 517.
  return static_cast<unsigned short>((slot << 8) | column.lieGraphic);
}

const char* CourseManager::TerrainPropsLieText(unsigned short i, unsigned short col) {
  // The lie text fills its 20 bytes without a terminator when it is that
  // long. Like the translation, the answer lives until the next call.
  static char text[sizeof(tagTerrainInfo::lieText) + 1];
  std::memcpy(text, GetTerrainInfo(i, col, nullptr).lieText, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  return TranslateCourseText(text);
}

int CourseManager::GetTerrainSound(unsigned short i, unsigned short col) {
  // The course's own sections count only when the table holds some (the
  // slot also marks where the first descriptor run ends).
  if (m_Header.IsLoaded() && m_Header.SlotOffset(kSlotTerrainSections) != 0 && m_Header.SectionCount() > 0) {
    const tagTerrainInfo* column = m_Header.Column(i, col);
    return column != nullptr ? column->sound : 0;
  }
  const tagDescriptor* reference = Reference(kSlotTextures, i);
  LibraryC* library = LibraryOf(reference);
  if (library == nullptr) return 0;
  const unsigned short index = static_cast<unsigned short>(reference->hdLocation);
  const int sound = library->GetTerrainInfo(index, col).sound;
  // A column sound of -1 defers to the default of its section; any other value, 0 included, is
  // used as it is.
  return sound != -1 ? sound : library->GetFullTextureInfo(index).defaultSound;
}

const char* CourseManager::GetTerrainTextureDescription(int i, short) {
  const tagDescriptor* reference = Reference(kSlotTextures, i);
  LibraryC* library = LibraryOf(reference);
  return library != nullptr ? library->GetTerrainTextureDescription(reference->hdLocation) : "";
}

tagCourseObjectHeader CourseManager::GetLieIndicator(unsigned short value, unsigned char*& data) {
  int slot = 0, index = value;
  // Ordinary values split into slot and index, so 517 becomes slot 2, index 5. The four values
  // from 0xFFFC up are not split: they go whole to the library in slot 0.
  if (value < 0xFFFC) {
    slot = value >> 8;
    index = value & 0xFF;
  }
  tagCourseObjectHeader header{0, 0, 0, 0};
  data = nullptr;
  LibraryC* library = GetLibrary(slot);
  tagDescriptor* d = library != nullptr ? library->GetLieDescriptor(index) : nullptr;
  data = library != nullptr ? library->LoadObject(d) : nullptr;
  // The second field read ends at byte 22, hence the limit. A shorter block leaves the header
  // zeroed but still returns its data, and the descriptor is read only after the load has
  // succeeded.
  if (data != nullptr && d->size >= 22) {
    header.at20 = LoadI16(data, 20);
    header.at16 = LoadI16(data, 16);
  }
  return header;
}

// ---- Objects and data blocks

tagPolyObject* CourseManager::Get3DObjectBySize(int i, ObjectSizeE size) {
  const int count = GetNum3DObjects();
  // An index past the end is pulled back to the last object: with 10 objects, 12 becomes 9.
  if (i >= count) i = count - 1;
  uint32_t slot = 0;
  switch (size) {
    case OBJECT_SMALL:
      // A course without a table of small objects falls back on the library in slot 0, using the
      // same index there. Medium and large objects have no such fallback.
      if (m_Header.IsLoaded() && m_Header.SlotOffset(kSlotSmallObjects) == 0) {
        LibraryC* library = GetLibrary(0);
        return library != nullptr ? library->GetSmallObject(i) : nullptr;
      }
      slot = kSlotSmallObjects;
      break;
    case OBJECT_MEDIUM: slot = kSlotMediumObjects; break;
    case OBJECT_LARGE: slot = kSlotLargeObjects; break;
    default: return nullptr;
  }
  tagDescriptor* d = Reference(slot, i);
  uint8_t* bytes = LoadObject(d);
  // The bytes are checked against the descriptor's size before the cast, so callers never receive
  // a block that failed the check.
  if (bytes == nullptr || !CheckPolyObject(bytes, static_cast<size_t>(d->size), nullptr)) return nullptr;
  return reinterpret_cast<tagPolyObject*>(bytes);
}

const char* CourseManager::GetCourseObjectDescription(int i) {
  const tagDescriptor* reference = Reference(kSlotLargeObjects, i);
  LibraryC* library = LibraryOf(reference);
  return library != nullptr ? library->GetCourseObjectDescription(reference->hdLocation) : "";
}

float CourseManager::GetHackTreeRadiusForObject(int i) {
  if (i < 0 || i >= GetNum3DObjects()) return 0;
  const tagDescriptor* reference = Reference(kSlotLargeObjects, i);
  LibraryC* library = LibraryOf(reference);
  // The course's table of large objects supplies the reference, but its index is used on the
  // library's small objects. The radius then comes from the texture of that object's first group,
  // again looked up within the same library. Any missing step gives 0.
  tagPolyObject* object = library != nullptr ? library->GetSmallObject(reference->hdLocation) : nullptr;
  if (object == nullptr || object->numGroups < 1) return 0;
  return library->GetFullTextureInfo(static_cast<unsigned short>(object->Group(0)->textureId)).treeRadius;
}

tagPolyObject* CourseManager::GetSurfStruct(int i) {
  const tagDescriptor* reference = Reference(kSlotSurfStructs, i);
  // The count is tested before the library is chosen, so an index at or beyond it ends as null
  // through the same path as a missing library.
  LibraryC* library = i < HeaderCount(&tagCourse::numStructures) ? LibraryOf(reference) : nullptr;
  return library != nullptr ? library->GetSurfStruct(reference->hdLocation) : nullptr;
}

tagPolyObject* CourseManager::GetTournamentObject(int i) {
  const tagDescriptor* reference = Reference(kSlotTournObjects, i);
  LibraryC* library = LibraryOf(reference);
  return library != nullptr ? library->GetTournamentObject(reference->hdLocation) : nullptr;
}

// Pans are read from the course's own descriptors, not through a library, and get the same check
// as the objects from Get3DObjectBySize.
tagPolyObject* CourseManager::GetPan(int i) {
  if (i < 0 || i >= HeaderCount(&tagCourse::numPanBlocks)) return nullptr;
  tagDescriptor* d = Reference(kSlotPanBlocks, i);
  uint8_t* bytes = LoadObject(d);
  if (bytes == nullptr || !CheckPolyObject(bytes, static_cast<size_t>(d->size), nullptr)) return nullptr;
  return reinterpret_cast<tagPolyObject*>(bytes);
}

void* CourseManager::GetSituationFile(int& size) {
  size = 0;
  if (!m_Header.IsLoaded() || m_Header.Header().numGenericData <= 0) return nullptr;
  const tagDescriptor* d = Reference(kSlotGenericData, 0);
  if (d == nullptr) return nullptr;
  // The situation file is embedded in the header block.
  const uint8_t* data = m_Header.EmbeddedData(*d);
  if (data == nullptr) return nullptr;
  size = d->size;
  return const_cast<uint8_t*>(data);
}

void* CourseManager::GetCourseSound(int slot, int i) {
  LibraryC* library = GetLibrary(slot);
  return library != nullptr ? library->GetSound(i) : nullptr;
}

int CourseManager::GetCourseSoundSize(int slot, int i) {
  LibraryC* library = GetLibrary(slot);
  return library != nullptr ? static_cast<int>(library->GetSoundSize(i)) : 0;
}

Verdanth::GalleryInfo* CourseManager::GetGalleryInfo(int i) {
  tagDescriptor* d = Reference(kSlotGalleries, i);
  uint8_t* bytes = GetDescData(kSlotGalleries, i);
  // The descriptor is read only after its data was loaded. A block too small for the gallery's
  // layout gives null rather than a pointer into short data.
  if (bytes == nullptr || !Verdanth::GalleryInfo::Fits(bytes, static_cast<size_t>(d->size))) return nullptr;
  return reinterpret_cast<Verdanth::GalleryInfo*>(bytes);
}

unsigned char* CourseManager::GetLightingData(int i, int part) {
  tagDescriptor* d = Reference(kSlotLighting, i);
  uint8_t* block = GetDescData(kSlotLighting, i);
  // Parts 0 and 1 select the two data runs behind the header; another part number returns the
  // whole block, header included, without checking it.
  if (block == nullptr || (part != 0 && part != 1)) return block;
  if (d->size < static_cast<int>(sizeof(tagLightingHeader))) return nullptr;
  tagLightingHeader head;
  std::memcpy(&head, block, sizeof head);
  const int64_t room = d->size - static_cast<int64_t>(sizeof head);
  // Both sizes must be non-negative and fit together in what follows the header. With 150 bytes of
  // room, sizes 100 and 50 pass and 100 and 51 fail; subtracting from the room keeps the test from
  // overflowing. Part 1 then starts 100 bytes after the header.
  if (head.size0 < 0 || head.size1 < 0 || head.size0 > room || head.size1 > room - head.size0) return nullptr;
  return block + sizeof head + (part == 1 ? head.size0 : 0);
}

// Reads the size from the block's own header, which means the block is loaded if need be. Part
// numbers other than 0 and 1 give 0, although GetLightingData answers them with the whole block.
int CourseManager::GetLightingDataSize(int i, int part) {
  if (part != 0 && part != 1) return 0;
  tagDescriptor* d = Reference(kSlotLighting, i);
  const uint8_t* block = GetDescData(kSlotLighting, i);
  if (block == nullptr || d->size < static_cast<int>(sizeof(tagLightingHeader))) return 0;
  tagLightingHeader head;
  std::memcpy(&head, block, sizeof head);
  return part == 0 ? head.size0 : head.size1;
}

unsigned char* CourseManager::GetDescData(uint32_t slot, int i) {
  // A slot offset of 0 means the course lacks that table, so no entry is looked up. The Free calls
  // go through the same test in FreeDescData.
  if (!m_Header.IsLoaded() || m_Header.SlotOffset(slot) == 0) return nullptr;
  return LoadObject(Reference(slot, i));
}

void CourseManager::FreeDescData(uint32_t slot, int i) {
  if (!m_Header.IsLoaded() || m_Header.SlotOffset(slot) == 0) return;
  tagDescriptor* d = Reference(slot, i);
  // Unloading ends the use of pointers that GetDescData returned for this entry, including the
  // gallery and lighting pointers derived from it.
  if (d != nullptr && d->size > 0) UnloadMemObject(*d);
}

tagDescriptor* CourseManager::DerefDescriptor(const tagDescriptor& reference) {
  LibraryC* library = GetLibrary(reference.LibrarySlot());
  // In a reference, size is not a byte length: it is passed as the index into the library's
  // overall descriptor list. The typed getters above use hdLocation instead, which counts within
  // one kind of object.
  return library != nullptr ? library->GetGlobalDescriptor(reference.size) : nullptr;
}

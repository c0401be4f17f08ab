/*
 * Opens a course file together with the libraries its header names and answers course-table
 * references with items from those libraries. ReadHeaders runs the inherited header read first,
 * because the patch count and the library GUIDs come from the header, and InitLibraries then opens
 * one LibraryC per slot. Patch data comes in on demand: LoadPatch marks it in memory and fixes the
 * record up, and the patch accessors return empty results until that has happened.
 */
#include "legacyconverter/data/old_course_manager.h"

#include <algorithm>

#include "outside/utils/guid_utils.h"
#include "outside/utils/misc.h"

namespace Sablemoor {

OldCourseManagerC::OldCourseManagerC(CourseChecker* checker) : m_Checker(checker) {}

OldCourseManagerC::~OldCourseManagerC() {
  m_Checker.reset();
  for (LibraryC*& library : m_Libraries) {
    delete library;
    library = nullptr;
  }
  // Called here because UnloadData is pure virtual in the base, so a base destructor could no
  // longer reach this override.
  UnloadData();
}

bool OldCourseManagerC::CreateSwap(int&, int, int, LoadStatus*) { return true; }
bool OldCourseManagerC::FlushRamToSwap(int&, int, int, LoadStatus*) { return true; }
bool OldCourseManagerC::DeleteSwapFile() { return MappedDataManagerC::DeleteSwapFile(); }
bool OldCourseManagerC::OpenSwapFile(bool open) { return MappedDataManagerC::OpenSwapFile(open); }

bool OldCourseManagerC::ComputeDesiredSwapSize(int) {
  m_DesiredSwapSize = 0;
  return true;
}

bool OldCourseManagerC::ReadHeaders(FileMapperC& mapper) {
  if (!OldMappedCourseC::ReadHeaders(mapper)) return false;
  m_NumPatches = static_cast<int16_t>(m_Header.PatchCount());
  for (int i = 0; i < m_NumPatches; ++i) m_Header.Patch(i)->data.SetLocToCD();
  return InitLibraries();
}

// A course file holds its patch data; the rest of its tables are references.
bool OldCourseManagerC::CheckItems() {
  // Patches with no data are skipped. The end is summed in 64 bits so it cannot wrap: in a
  // 1000-byte file, a patch at 900 passes with size 100 and fails with 101.
  for (int i = 0; i < m_Header.PatchCount(); ++i) {
    const tagDescriptor& d = m_Header.Patch(i)->data;
    if (d.size > 0 && (d.cdLocation < 0 || uint64_t(uint32_t(d.cdLocation)) + uint32_t(d.size) > m_SourceSize))
      return Fail("the course file is truncated: a patch lies beyond its end");
  }
  return true;
}

// The header check has already refused a negative count or one above kMaxLibraries, so slot stays
// inside m_Libraries. The order must be kept, since table references name a library by its slot.
bool OldCourseManagerC::InitLibraries() {
  const int count = GetLibraryCount();
  for (int slot = 0; slot < count; ++slot) {
    const GUID id = m_Header.Header().LibraryId(slot);
    LibraryInfoC info;
    if (!info.Init(id)) return Fail("the library " + CGUIDUtils::StringFromGUID(id) + " is not installed");
    if (m_Checker && !m_Checker->CheckLibrary(&info)) return Fail("the library " + info.GetName() + " was refused");
    m_CurrentLibrary = slot;
    // Stored before Init runs, so the destructor deletes the library even when opening it fails.
    m_Libraries[slot] = new LibraryC;
    if (!m_Libraries[slot]->Init(info.GetFileName().c_str(), "")) {
      const std::string why = m_Libraries[slot]->GetError();
      return Fail("the library " + info.GetName() + " (" + info.GetFileName() + "): " + why);
    }
  }
  return true;
}

void OldCourseManagerC::UnloadData() {
  for (int i = 0; i < m_Header.PatchCount(); ++i) UnloadPatch(i);
}

void OldCourseManagerC::LoadPatch(int i) {
  ObjectLock lock(this);
  tagPatch* p = m_Header.Patch(i);
  // LoadMemObject returns false for a patch already in memory. That keeps the fix-up from running
  // twice and adding the bases to the record's fields again.
  if (!p || !LoadMemObject(p->data)) return;
  const ItemBytes block = Bytes(p->data);
  p->FixupOffsets(m_Header.PatchAddress(i), p->data.memory, block.data, block.size);
}

void OldCourseManagerC::UnloadPatch(int i) {
  tagPatch* p = m_Header.Patch(i);
  if (p && p->data.IsInRam()) UnloadMemObject(p->data);
}

// The field argument is a byte position in the patch record, holding an address once fixed up,
// with 0 for an absent object. The view is cut off at the end of this patch's own data.
PolyObjectView OldCourseManagerC::PatchObject(int i, size_t field) {
  tagPatch* p = m_Header.Patch(i);
  if (!p || !p->IsFixedUp()) return {};
  const uint32_t address = LoadU32(p, field);
  if (address == 0) return {};
  return PolyObjectView(BytesAt(address, p->data.memory + static_cast<uint32_t>(p->data.size)));
}

ItemBytes OldCourseManagerC::GetPlacedStructures(int i) {
  tagPatch* p = m_Header.Patch(i);
  if (!p || !p->IsFixedUp() || p->numStructures <= 0) return {};
  ItemBytes all = BytesAt(p->structures, p->data.memory + static_cast<uint32_t>(p->data.size));
  const size_t want = sizeof(tagPlacedStructure) * static_cast<size_t>(p->numStructures);
  if (all.size < want) return {};
  // Trims the range, which runs to the end of the patch data, to exactly numStructures records.
  all.size = want;
  return all;
}

// Slot numbers come from file data, so the range is tested here. The -1 of an empty ItemReference
// also ends as null, which the texture and surface lookups turn into an empty result.
LibraryC* OldCourseManagerC::GetLibrary(int slot) {
  if (slot < 0 || slot >= kMaxLibraries) return nullptr;
  return m_Libraries[slot];
}

ItemReference OldCourseManagerC::GetReference(uint32_t slot, int ref) {
  const tagDescriptor* d = m_Header.Descriptor(slot, ref);
  if (!d) return {};
  return {d->LibrarySlot(), d->hdLocation};
}

ItemBytes OldCourseManagerC::GetTexture(int ref) {
  const ItemReference r = GetReference(kOldTextures, ref);
  LibraryC* library = GetLibrary(r.slot);
  return library ? library->GetTexture(r.index) : ItemBytes{};
}

PolyObjectView OldCourseManagerC::GetSurfStruct(int ref) {
  const ItemReference r = GetReference(kOldSurfStructs, ref);
  LibraryC* library = GetLibrary(r.slot);
  return library ? PolyObjectView(library->GetSurfStruct(r.index)) : PolyObjectView();
}

LibraryC* OldCourseManagerC::GetPanoramaLibrary() { return GetLibrary(GetReference(kOldPanBlocks1, 0).slot); }

const tagCourseObjectHeader* OldCourseManagerC::GetObjectHeader(int i) const {
  return reinterpret_cast<const tagCourseObjectHeader*>(m_Header.Entry(kOldObjectHeaders1, i, sizeof(tagCourseObjectHeader)));
}

void OldCourseManagerC::GetExtents(float& minX, float& minZ, float& maxX, float& maxZ, int& maxVertices) {
  // The limits start inverted so that the first vertex replaces them; without a vertex they stay
  // inverted. Patches loaded along the way remain loaded afterwards.
  minX = minZ = 10000000.0f;
  maxX = maxZ = -10000000.0f;
  maxVertices = 0;
  for (int i = 0; i < m_NumPatches; ++i) {
    LoadPatch(i);
    const PolyObjectView ground = GetGroundObject(i);
    tagPolyGroup g;
    for (int k = 0; ground.Group(k, &g); ++k) {
      maxVertices = std::max(maxVertices, g.numVertices);
      const uint8_t* v = ground.Items(g.vertices, g.numVertices, kGroundVertexSize);
      for (int n = 0; v && n < g.numVertices; ++n) {
        const float x = LoadF32(v, n * kGroundVertexSize), z = LoadF32(v, n * kGroundVertexSize + 8);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
      }
    }
  }
}

}  // namespace Sablemoor

// The course manager: construction, opening, the checksum query, the order
// of swap writing and destruction.
#include "course/course_manager.h"

#include <climits>
#include <cstring>

#include "course/swap_manager.h"
#include "outside/utils/crc.h"
#include "outside/utils/debug_log.h"
#include "outside/utils/guid_utils.h"

namespace {

// The course whose hole 16 is played as a par 4, whatever its file says.
constexpr GUID kPar4HoleCourse = {0xF97D58E5, 0xEB69, 0x4D60, {0x83, 0x53, 0xE5, 0x69, 0xCF, 0x2E, 0x52, 0xFF}};
constexpr int kPar4Hole = 15;  // hole 16, counted from 0

}  // namespace

// Takes ownership of the checker. It may be null, and then courses and libraries are opened
// without asking the host.
CourseManager::CourseManager(CourseChecker* checker) : m_Checker(checker) {
  SetMappedMode(false);
  SwapManager.AddDataManager(this);
}

// UnloadData walks the patches and descriptors of the header block, so it has to run here, while
// that block is still in place.
CourseManager::~CourseManager() {
  m_Checker.reset();
  for (auto& library : m_Libraries) library.reset();
  UnloadData();
  m_Visible.clear();
  ReleaseTrees();
}

// n counts units of 1,024,000 bytes, so 50 gives 51,200,000. InitLibraries reads the result to
// decide whether libraries get a swap file name, so a change after opening does not reach
// libraries already open.
void CourseManager::SetSwapSize(int n) { m_SwapSize = n * 1024000; }

// Returns false in every case, so that a caller can record the reason and leave in one statement.
// The newest reason replaces the one before.
bool CourseManager::Fail(const std::string& why) {
  m_OpenError = why;
  TypedDebugStrings::GetInstance().Log(TypedDebugStrings::File, ("course manager: " + why + "\n").c_str());
  return false;
}

// Opens a file by its path alone. Unlike the overload for a catalogue entry, it does not ask the
// checker about the course, compare GUIDs, fill the render properties or demand a playable hole.
bool CourseManager::Init(const char* path, bool mapped) {
  m_CourseInfo = nullptr;
  m_OpenError.clear();
  SetMappedMode(mapped);
  if (!MappedCourseC::Init(path, nullptr)) {
    if (m_OpenError.empty())
      return Fail(std::string("the course file ") + (path ? path : "") + " cannot be read" +
                  (GetHeaderError().empty() ? "" : ": " + GetHeaderError()));
    // A more exact reason, such as an unregistered library, is already stored and must not be
    // overwritten by the general one.
    return false;
  }
  return true;
}

// The steps depend on their order: the host is asked before the course file is opened, the GUID
// can be compared only once the header is loaded, and the render properties come from libraries
// that must be open by then.
bool CourseManager::Init(CourseInfoC* info, bool mapped) {
  m_OpenError.clear();
  SetMappedMode(mapped);
  // Only the pointer is kept, so the info object has to live as long as this manager uses it.
  m_CourseInfo = info;
  if (info == nullptr) return Fail("no course was named");
  const std::string guid = CGUIDUtils::StringFromGUID(info->GetGuid());
  if (m_Checker && !m_Checker->AcceptCourse(info)) return Fail("the host refused the course " + guid);
  // The course file itself never gets a swap file.
  if (!MappedCourseC::Init(info->GetFileName(), "")) {
    if (m_OpenError.empty())
      return Fail(std::string("the course file ") + info->GetFileName() + " cannot be read" +
                  (GetHeaderError().empty() ? "" : ": " + GetHeaderError()));
    return false;
  }
  // Catches a catalogue entry whose file name leads to a different course.
  if (!CGUIDUtils::IsEqualGuid(*GetGUID(), info->GetGuid()))
    return Fail("the course file " + std::string(info->GetFileName()) + " holds the course " +
                CGUIDUtils::StringFromGUID(*GetGUID()) + ", not " + guid);
  FillRenderProperties();
  if (CGUIDUtils::IsEqualGuid(info->GetGuid(), kPar4HoleCourse))
    if (const tagHoleInfo* hole = m_Header.Hole(kPar4Hole)) const_cast<tagHoleInfo*>(hole)->par = 4;
  // One playable hole is enough. The scan runs from the last hole down and passes over holes the
  // header cannot give.
  for (int h = m_Header.HoleCount() - 1; h >= 0; --h)
    if (const tagHoleInfo* hole = m_Header.Hole(h); hole != nullptr && hole->IsPlayable()) return true;
  return Fail("the course " + guid + " has no hole with a tee and a pin");
}

void CourseManager::FillRenderProperties() {
  // The table holds 255 textures; the render properties of any further ones
  // answer 0.
  m_RenderProps.fill(0);
  const int count = std::min<int>(GetNumTextures(), static_cast<int>(m_RenderProps.size()));
  for (int i = 0; i < count; ++i) {
    const tagDescriptor* reference = Reference(kSlotTextures, i);
    // LibraryOf answers null for a null reference too, so the reference can be used below without
    // its own test. A texture whose slot has no library keeps 0.
    if (LibraryC* library = LibraryOf(reference))
      m_RenderProps[static_cast<size_t>(i)] =
          library->GetFullTextureInfo(static_cast<unsigned short>(reference->hdLocation)).renderProps;
  }
}

void CourseManager::EndMapedMode() {
  SetMappedMode(false);
  m_Source.BeginWriteMode(FileMapperC::kOriginBegin);
}

bool CourseManager::ReadHeaders(FileMapperC& mapper) {
  if (!MappedCourseC::ReadHeaders(mapper)) return false;
  // This count bounds the patch loops here and in WritePatches, FlushRamToSwap and UnloadData.
  m_PatchCount = m_Header.Header().numPatches;
  // The course has no swap file, so no patch stays marked on one.
  for (int p = 0; p < m_PatchCount; ++p)
    if (tagPatch* patch = m_Header.Patch(p); patch != nullptr && (!m_SwapPresent || CanWriteToSwap(patch->data)))
      patch->data.SetLocToCD();
  // Comes after the base class has read the header, which supplies the library count and GUIDs. A
  // library that fails makes the whole read fail.
  return InitLibraries();
}

bool CourseManager::InitLibraries() {
  const int count = m_Header.Header().numLibraries;
  // The count indexes fixed arrays of kMaxLibraries slots, so it is checked before the loop uses
  // it.
  if (count < 0 || count > kMaxLibraries)
    return Fail("the course names " + std::to_string(count) + " libraries; at most " + std::to_string(kMaxLibraries) +
                " are allowed");
  for (int i = 0; i < count; ++i) {
    LibraryInfoC info;
    const GUID guid = m_Header.Header().LibraryId(i);
    m_LibraryGuids[static_cast<size_t>(i)] = guid;
    const std::string name = CGUIDUtils::StringFromGUID(guid);
    if (!info.Init(guid)) return Fail("the library " + name + " is not registered");
    if (m_Checker && !m_Checker->AcceptLibrary(&info)) return Fail("the host refused the library " + name);
    // Stays empty when no swap size is set, and also when GetSwapFile finds no swap folder.
    char swap[1024] = "";
    if (m_SwapSize > 0) info.GetSwapFile(swap, sizeof swap);
    auto library = std::make_unique<LibraryC>();
    library->SetMappedMode(IsMappedMode());
    const bool opened = library->Init(info.GetFileName(), swap);
    // Taken before the move below, which leaves the local pointer null. The library goes into its
    // slot even when it failed to open.
    const std::string why = library->GetHeaderError();
    m_Libraries[static_cast<size_t>(i)] = std::move(library);
    if (!opened)
      return Fail("the library " + name + " (" + info.GetFileName() + ") cannot be opened" + (why.empty() ? "" : ": " + why));
  }
  return true;
}

// Opens the course again in a temporary mapped manager without a checker, so neither this object's
// state nor the host takes part. On failure the outputs are left untouched, and either output may
// be null. The libraries' result is a checksum over their own checksums, four bytes each, so three
// libraries give 12 bytes.
bool CourseManager::GetCRC(GUID* course, unsigned long* courseCrc, unsigned long* librariesCrc) {
  if (course == nullptr) return false;
  CourseInfoC info;
  CourseManager manager(nullptr);
  if (!info.Init(*course) || !manager.Init(&info, true)) return false;
  // The libraries the course names, in slot order.
  std::vector<uint8_t> values;
  const int count = manager.m_Header.Header().numLibraries;
  for (int i = 0; i < count; ++i) {
    // InitLibraries fills each slot below numLibraries or fails, so no null test is needed here.
    const uint32_t crc = manager.m_Libraries[static_cast<size_t>(i)]->ComputeCRC().GetValue();
    // Lowest byte first, whatever the host's order: 0x11223344 is appended as 44 33 22 11.
    for (int b = 0; b < 4; ++b) values.push_back(static_cast<uint8_t>(crc >> (8 * b)));
  }
  if (courseCrc != nullptr) *courseCrc = manager.ComputeCRC().GetValue();
  if (librariesCrc != nullptr) *librariesCrc = CrcC::MakeCRC(values.data(), static_cast<unsigned long>(values.size()));
  return true;
}

// An empty slot and a slot out of range both give null, so callers need a single test.
LibraryC* CourseManager::GetLibrary(int slot) {
  if (slot < 0 || slot >= kMaxLibraries) return nullptr;
  return m_Libraries[static_cast<size_t>(slot)].get();
}

LibraryC* CourseManager::LibraryOf(const tagDescriptor* reference) {
  return reference == nullptr ? nullptr : GetLibrary(reference->LibrarySlot());
}

// ---- Swap driving

bool CourseManager::ComputeDesiredSwapSize(int) {
  // The course file has no swap; what its libraries would write is counted
  // by a size-only run of the writing order.
  int size = 0;
  bool anySwap = false;
  for (auto& library : m_Libraries)
    if (library && library->HasSwap()) {
      // The header block of each library with a swap is counted here, because the run of
      // CreateSwap adds only the objects.
      size += static_cast<int>(library->HeaderBlock().Size());
      anySwap = true;
    }
  m_DesiredSwapSize = size;
  if (!anySwap || !CalculateSizeMode()) return true;
  // m_DesiredSwapSize is passed by reference as the running total. With 3000 bytes of headers,
  // objects of 500 and 700 bytes bring it to 4200. INT_MAX lifts the limit, and the null status
  // turns progress reports off.
  return CreateSwap(m_DesiredSwapSize, INT_MAX, -1, nullptr);
}

// False means the load status asked to stop, and callers pass that on at once. The limit test also
// prevents a division by zero; 250 done of 1000 is reported as 0.25.
bool CourseManager::ReportProgress(LoadStatus* status, int done, int limit) {
  return status == nullptr || limit <= 0 || status->Update(static_cast<float>(done) / static_cast<float>(limit));
}

bool CourseManager::WritePatches(int first, int& done, int limit, LoadStatus* status) {
  if (!m_SwapPresent) return true;
  BeginSwapWrite(FileMapperC::kOriginEnd);
  // Takes every second patch. CreateSwap passes 0 before the libraries and 1 after them, so of
  // five patches 0, 2 and 4 are handled first and 1 and 3 last. The limit is tested before a
  // patch, so the last one may carry done past it.
  for (int p = first; p < m_PatchCount && done < limit; p += 2) {
    tagPatch* patch = m_Header.Patch(p);
    if (patch == nullptr || !WriteToSwap(patch->data)) continue;
    done += patch->data.size;
    if (!ReportProgress(status, done, limit)) return false;
  }
  EndSwapWrite();
  return true;
}

// Fixes the writing order: even patches, then the libraries from the highest slot down, then odd
// patches. ComputeDesiredSwapSize runs the same code to count sizes, so a step added here changes
// that total as well.
bool CourseManager::CreateSwap(int& done, int limit, int, LoadStatus* status) {
  // The course and its libraries are invalidated before the first write and validated after the
  // last one. A run that is stopped returns before the Validate calls.
  Invalidate();
  for (int n = kMaxLibraries - 1; n >= 0; --n)
    if (m_Libraries[static_cast<size_t>(n)]) m_Libraries[static_cast<size_t>(n)]->Invalidate();
  if (!WritePatches(0, done, limit, status)) return false;
  const tagCourse& h = m_Header.Header();
  for (int n = kMaxLibraries - 1; n >= 0; --n) {
    LibraryC* library = m_Libraries[static_cast<size_t>(n)].get();
    if (library == nullptr) continue;
    // The PreLoad functions take their library from this member and skip references to other
    // slots, so it must be set before they run.
    m_CurrentLibrary = n;
    library->BeginSwapWrite(FileMapperC::kOriginEnd);
    if (!PreLoadDescriptors(Reference(kSlotLargeObjects, 0), h.numObjects, done, limit, status) ||
        !PreLoadDescriptors(Reference(kSlotTextures, 0), h.numTextures, done, limit, status) ||
        !PreLoadDescriptors(Reference(kSlotPanBlocks, 0), h.numPanBlocks, done, limit, status) ||
        !PreLoadSounds(done, limit, status) || !PreLoadLieIndicators(done, limit, status) ||
        !PreLoadSurfaceStructs(false, done, limit, status))
      return false;
    library->EndSwapWrite();
  }
  if (!WritePatches(1, done, limit, status)) return false;
  Validate();
  for (int n = kMaxLibraries - 1; n >= 0; --n)
    if (m_Libraries[static_cast<size_t>(n)]) m_Libraries[static_cast<size_t>(n)]->Validate();
  return true;
}

bool CourseManager::PreLoadDescriptors(tagDescriptor* references, int count, int& done, int limit, LoadStatus* status) {
  LibraryC* library = GetLibrary(m_CurrentLibrary);
  if (references == nullptr || library == nullptr || !library->HasSwap()) return true;
  // The references are a table of the header block; only whole entries count.
  const uint8_t* start = reinterpret_cast<const uint8_t*>(references);
  const size_t room = m_Header.Size() - static_cast<size_t>(start - m_Header.Bytes());
  // Cuts the count to the whole entries between the table's start and the end of the header block.
  // If an entry took 16 bytes and 100 were left, 6 would count.
  count = std::min<int>(count, static_cast<int>(room / sizeof(tagDescriptor)));
  for (int i = 0; i < count && done < limit; ++i) {
    const tagDescriptor& reference = references[i];
    if (reference.LibrarySlot() != m_CurrentLibrary) continue;
    // In the course's reference, size is used as the index of the library's descriptor; the byte
    // count is in the descriptor found, d->size.
    tagDescriptor* d = library->GetGlobalDescriptor(reference.size);
    if (d == nullptr || !library->WriteToSwap(*d)) continue;
    if (!ReportProgress(status, done, limit)) return false;
    done += d->size;
  }
  return true;
}

int CourseManager::GetCourseSoundCount() const {
  const CourseInfoHeader2* info = GetPositionInfo();
  // A negative count is treated as 0, so a loop counting down from count - 1 never starts.
  return info == nullptr || info->numTableB < 0 ? 0 : info->numTableB;
}

bool CourseManager::GetCourseSoundEntry(int i, int& slot, int& index) const {
  const tagInfoEntry* entry = m_Header.IsLoaded() ? m_Header.TableBEntry(i) : nullptr;
  if (entry == nullptr) return false;
  // The id packs both numbers: 0x00020005 means slot 2, index 5.
  slot = static_cast<int>(entry->id >> 16);
  index = static_cast<int>(entry->id & 0xFFFF);
  return true;
}

bool CourseManager::PreLoadSounds(int& done, int limit, LoadStatus* status) {
  LibraryC* library = GetLibrary(m_CurrentLibrary);
  if (library == nullptr) return true;
  // The limit only scales the progress report here; it does not end the loop.
  for (int i = GetCourseSoundCount() - 1; i >= 0; --i) {
    int slot = 0, index = 0;
    if (!GetCourseSoundEntry(i, slot, index) || slot != m_CurrentLibrary) continue;
    tagDescriptor* d = library->GetSoundDescriptor(index);
    if (d == nullptr || !library->WriteToSwap(*d)) continue;
    done += d->size;
    if (!ReportProgress(status, done, limit)) return false;
  }
  return true;
}

bool CourseManager::PreLoadLieIndicators(int& done, int limit, LoadStatus* status) {
  // Lie indicators are taken from library 0 alone, so the passes for other slots have nothing to
  // do.
  if (m_CurrentLibrary != 0) return true;
  LibraryC* library = GetLibrary(0);
  if (library == nullptr) return true;
  for (int i = 0; i < library->GetLieCount(); ++i) {
    tagDescriptor* d = library->HeaderBlock().TableEntry(kSlotLieIndicators, i);
    if (d == nullptr || !library->WriteToSwap(*d)) continue;
    done += d->size;
    if (!ReportProgress(status, done, limit)) return false;
  }
  return true;
}

bool CourseManager::PreLoadSurfaceStructs(bool skip, int& done, int limit, LoadStatus* status) {
  LibraryC* library = GetLibrary(m_CurrentLibrary);
  if (skip || library == nullptr || !library->HasSwap()) return true;
  const int count = m_Header.Header().numStructures;
  for (int s = 0; s < count && done < limit; ++s) {
    const tagDescriptor* reference = Reference(kSlotSurfStructs, s);
    if (reference == nullptr) break;
    if (reference->LibrarySlot() != m_CurrentLibrary) continue;
    // Structures are looked up by the reference's hdLocation, whereas PreLoadDescriptors goes by
    // size.
    tagDescriptor* d = library->LoadSurfStructDescriptor(reference->hdLocation);
    if (d == nullptr || !library->WriteToSwap(*d)) continue;
    // The structure's bytes: loaded in size-only mode, else a copy of what
    // was just written (the preload buffer is about to be reused).
    std::vector<uint8_t> copy;
    const uint8_t* bytes = nullptr;
    if (CalculateSizeMode()) {
      bytes = library->LoadObject(d);
    } else if (const uint8_t* written = library->LoadObject(d)) {
      copy.assign(written, written + d->size);
      library->UnloadMemObject(*d);
      bytes = copy.data();
    }
    if (!ReportProgress(status, done, limit)) return false;
    done += d->size;
    // The groups may be walked only after this check. A structure that fails it has been counted
    // itself but adds no textures.
    if (bytes != nullptr && CheckPolyObject(bytes, static_cast<size_t>(d->size), nullptr)) {
      const auto* object = reinterpret_cast<const tagPolyObject*>(bytes);
      for (int g = object->numGroups - 1; g >= 0; --g) {
        tagDescriptor* texture = library->GetTextureDescriptor(object->Group(g)->textureId);
        if (texture == nullptr || !library->WriteToSwap(*texture)) continue;
        done += texture->size;
        if (!ReportProgress(status, done, limit)) return false;
      }
    }
    // Pairs with the load in size-only mode and must follow the group loop, which reads from the
    // loaded object. In the other mode the object was unloaded right after it was copied.
    if (CalculateSizeMode()) library->UnloadMemObject(*d);
  }
  return true;
}

// The libraries go first and share done and limit with the course, so what they flush leaves less
// room for the patches. Patches are taken in plain order here, not in two halves as in CreateSwap.
bool CourseManager::FlushRamToSwap(int& done, int limit, int x, LoadStatus* status) {
  for (int n = kMaxLibraries - 1; n >= 0; --n)
    if (LibraryC* library = m_Libraries[static_cast<size_t>(n)].get())
      if (!library->FlushRamToSwap(done, limit, x, status)) return false;
  if (!m_SwapPresent) return true;
  BeginSwapWrite(FileMapperC::kOriginEnd);
  for (int p = 0; p < m_PatchCount && done < limit; ++p) {
    tagPatch* patch = m_Header.Patch(p);
    if (patch == nullptr || !FlushToSwap(patch->data)) continue;
    done += patch->data.size;
    if (!ReportProgress(status, done, limit)) return false;
  }
  EndSwapWrite();
  return true;
}

// The course goes first, then the libraries from slot 0 up. The first failure ends the loop, with
// the earlier ones already switched.
bool CourseManager::OpenSwapFile(bool open) {
  if (!MappedCourseC::OpenSwapFile(open)) return false;
  for (auto& library : m_Libraries)
    if (library && !library->OpenSwapFile(open)) return false;
  return true;
}

bool CourseManager::DeleteSwapFile() {
  if (!MappedCourseC::DeleteSwapFile()) return false;
  for (auto& library : m_Libraries)
    if (library && !library->DeleteSwapFile()) return false;
  return true;
}

void CourseManager::UnloadData() {
  // Without a loaded header there are no patches or descriptors to walk.
  if (!m_Header.IsLoaded()) return;
  for (int p = 0; p < m_PatchCount; ++p)
    if (tagPatch* patch = m_Header.Patch(p)) {
      UnloadMemObject(patch->data);
      // Tests a single bit, so memFlags of 2 or 3 frees the copies and 1 or 4 does not.
      if (patch->memFlags & 2) FreePatchCopies(*patch);
    }
  // A null argument starts the walk and each descriptor leads to the next, so a descriptor must
  // stay readable after its object is unloaded.
  for (tagDescriptor* d = NextDescriptor(nullptr); d != nullptr; d = NextDescriptor(d)) UnloadMemObject(*d);
}

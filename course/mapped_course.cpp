/*
 * Ties a course file's header block to the object loading and swapping of the base class. Init
 * reads the block from the source; its descriptors are what LoadObject resolves and what the two
 * swap walks visit. The base's tables are keyed by the addresses of those descriptors, so they
 * have to be emptied when the block is replaced or destroyed. ReadHeaders refuses a block with
 * version -1, which is how a copy that was never closed is told from a finished one.
 */
#include "course/mapped_course.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "outside/utils/debug_log.h"

namespace {

// Copies bytes->size() bytes from the start of the file.
bool ReadAt(FileMapperC& mapper, std::vector<uint8_t>* bytes) {
  if (bytes->empty()) return true;
  void* into = bytes->data();
  return mapper.Read(&into, static_cast<unsigned long>(bytes->size()), 0) == bytes->size();
}

}  // namespace

MappedCourseC::MappedCourseC() = default;

MappedCourseC::~MappedCourseC() {
  // Copy-mode loads are undone before the header is written, so that the swap's copy of these
  // descriptors does not claim objects in memory.
  for (tagDescriptor* d : m_CopiedObjects) {
    if (!d->IsInRam()) continue;
    UnfixPatch(*d);
    Detach(*d);
    d->memory = 0;
    d->RemoveFromRam();
  }
  if (m_Header.IsLoaded()) {
    Validate();
    if (m_SwapPresent) {
      ComputeCRCInternal();
      m_Header.Header().checksum = m_ComputedCRC;
      // The block need not be fixed up again after this write, as it is destroyed with the object.
      WriteHeaderToSwap(true, false);
    }
  }
  ForgetAllObjects();
}

bool MappedCourseC::Init(const char* source, const char* swap) {
  if (!MappedDataManagerC::Init(source, swap)) return false;
  if (!ReadHeaders(m_Source)) return false;
  BeginUsingSwap();
  return true;
}

bool MappedCourseC::ReadHeaders(FileMapperC& mapper) {
  m_HeaderError.clear();
  if (!mapper.IsOpen()) {
    m_HeaderError = "the file is not open";
    return false;
  }
  const unsigned long fileSize = mapper.GetSize();
  // The 804-byte header first (or what there is of it), then the block it
  // claims, never more than the file holds; the block check refuses a block
  // that does not fit.
  std::vector<uint8_t> bytes(std::min<unsigned long>(fileSize, sizeof(tagCourse)));
  if (!ReadAt(mapper, &bytes)) {
    m_HeaderError = "the file cannot be read";
    return false;
  }
  if (bytes.size() >= sizeof(tagCourse)) {
    const tagCourse* head = reinterpret_cast<const tagCourse*>(bytes.data());
    if (head->version == -1) {
      m_HeaderError = "the header is invalidated (version -1)";
      return false;
    }
    const int32_t blockSize = head->headerSize;
    // Compared as signed, so a negative claim fails the test and Load judges the first 804 bytes
    // alone. In a file of 5000 bytes a claim of 3000 reads 3000 and a claim of 9000 reads 5000,
    // each time from the start again.
    if (blockSize > static_cast<int32_t>(sizeof(tagCourse))) {
      bytes.resize(std::min<unsigned long>(fileSize, static_cast<unsigned long>(blockSize)));
      if (!ReadAt(mapper, &bytes)) {
        m_HeaderError = "the header block cannot be read";
        return false;
      }
    }
  }
  const size_t got = bytes.size();
  if (!m_Header.Load(bytes.data(), got, &m_HeaderError)) {
    TypedDebugStrings::GetInstance().Log(TypedDebugStrings::File,
                                         ("course file " + mapper.GetFileName() + ": " + m_HeaderError).c_str());
    return false;
  }
  m_Header.FixupOffsets();
  ComputeCRCInternal();
  // Taken before BeginUsingSwap overwrites the version with -1; Validate restores it from here.
  m_SavedVersion = m_Header.Header().version;
  m_Guid = m_Header.Header().GetId();
  return true;
}

uint8_t* MappedCourseC::LoadObject(tagDescriptor* d) {
  if (d == nullptr || d->size <= 0) return nullptr;
  // A memory field that is set on an object not in memory means embedded data, so unloading must
  // clear the field.
  if (!d->IsInRam() && d->memory != 0) return const_cast<uint8_t*>(m_Header.EmbeddedData(*d));
  if (!d->IsInRam()) LoadMemObject(*d);
  // A load that failed has left no table entry, and the answer is then null.
  return GetObjectData(*d);
}

uint8_t* MappedCourseC::ObjectIfLoaded(const tagDescriptor* d) const {
  if (d == nullptr || d->size <= 0) return nullptr;
  if (!d->IsInRam() && d->memory != 0) return const_cast<uint8_t*>(m_Header.EmbeddedData(*d));
  return GetObjectData(*d);
}

void MappedCourseC::Invalidate() {
  if (m_Header.IsLoaded()) m_Header.Header().version = -1;
}

void MappedCourseC::Validate() {
  if (m_Header.IsLoaded()) m_Header.Header().version = static_cast<int16_t>(m_SavedVersion);
}

void MappedCourseC::BeginUsingSwap() {
  if (!m_SwapPresent || !m_Header.IsLoaded()) return;
  Invalidate();
  // Stored form is not needed here: ReadHeaders refuses version -1 before it looks at any offset.
  WriteHeaderToSwap(false, true);
}

// The version written is the one Validate or Invalidate last left in the header.
bool MappedCourseC::WriteHeaders() {
  if (!m_SwapPresent || !m_Header.IsLoaded()) return false;
  ComputeCRCInternal();
  m_Header.Header().checksum = m_ComputedCRC;
  WriteHeaderToSwap(true, true);
  return true;
}

void MappedCourseC::WriteHeaderToSwap(bool storedForm, bool keepFixedUp) {
  if (!m_SwapPresent || !m_Header.IsLoaded()) return;
  if (storedForm) m_Header.UnFixupOffsets();
  BeginSwapWrite(FileMapperC::kOriginBegin);
  // The block is lent to a descriptor of its own for the write; it stays
  // the manager's and is never released by it.
  tagDescriptor whole;
  whole.SetSize(static_cast<int>(m_Header.Size()));
  Attach(whole, m_Header.Bytes(), false);
  WriteToSwap(whole);
  // On the usual path WriteToSwap has already dropped the entry. In size-only mode it returns
  // early, and the table would keep the address of this local descriptor.
  Detach(whole);
  EndSwapWrite();
  if (storedForm && keepFixedUp) m_Header.FixupOffsets();
}

void MappedCourseC::UnfixPatch(tagDescriptor& d) {
  if ((d.state & tagDescriptor::kStatePatchFixedUp) == 0 || !m_Header.IsLoaded()) return;
  // Only a descriptor that begins a record of the patch table is a patch's.
  const uint8_t* at = reinterpret_cast<const uint8_t*>(&d);
  const uint32_t table = m_Header.SlotOffset(kSlotPatches);
  // Without the lower bound the unsigned difference below would wrap to a huge value.
  if (table == 0 || at < m_Header.Bytes() + table) return;
  const uint64_t rel = static_cast<uint64_t>(at - (m_Header.Bytes() + table));
  const int index = static_cast<int>(rel / sizeof(tagPatch));
  // A descriptor exactly two records past the table's start gives index 2 and remainder 0; one
  // further inside a record leaves a remainder and is not the patch's own.
  if (rel % sizeof(tagPatch) != 0 || index >= m_Header.PatchCount()) return;
  tagPatch* patch = m_Header.Patch(index);
  if (patch != nullptr) patch->UnFixupOffsets(m_Header.PatchAddress(index), d.memory);
}

int MappedCourseC::UnloadMemObject(tagDescriptor& d) {
  // Must come first: the base clears d.memory, which the patch needs to turn its addresses back
  // into offsets.
  UnfixPatch(d);
  return MappedDataManagerC::UnloadMemObject(d);
}

bool MappedCourseC::CreateSwap(int& done, int limit, int x, LoadStatus* status) {
  // -1 means that the size has not been worked out yet.
  if (m_DesiredSwapSize == -1 && !ComputeDesiredSwapSize(x)) return false;
  BeginSwapWrite(FileMapperC::kOriginEnd);
  if (done < limit) {
    for (tagDescriptor* d = NextDescriptor(nullptr); d != nullptr; d = NextDescriptor(d)) {
      // Objects already wholly on the swap are refused here and add nothing to done. In size-only
      // mode nothing is written, but an object counted for the first time still adds its size.
      if (WriteToSwap(*d)) {
        done += d->size;
        if (status != nullptr && !status->Update(static_cast<float>(done) / static_cast<float>(limit)))
          return false;
      }
      // Checked after the object is added, so done can end past the limit: 900 of 1000 plus an
      // object of 300 stops at 1200.
      if (done >= limit) break;
    }
  }
  EndSwapWrite();
  return true;
}

bool MappedCourseC::FlushRamToSwap(int& done, int limit, int, LoadStatus* status) {
  BeginSwapWrite(FileMapperC::kOriginEnd);
  if (m_SwapPresent && !CalculateSizeMode()) {
    for (tagDescriptor* d = NextDescriptor(nullptr); d != nullptr && done < limit; d = NextDescriptor(d)) {
      if (!d->IsInRam() || !CanWriteToSwap(*d) || !AppendToSwap(*d)) continue;
      // The append has marked the object as on the swap, so the reload tries that copy first and
      // the object no longer depends on the source. Its bytes move, so pointers taken earlier must
      // be fetched again.
      UnloadMemObject(*d);
      LoadMemObject(*d);
      done += d->size;
      if (status != nullptr && !status->Update(static_cast<float>(done) / static_cast<float>(limit))) return false;
    }
  }
  if (!EndSwapWrite()) {
    // The swap cannot be trusted: begin it again, empty, with every object
    // back to not loaded and not on the swap. The old block's copies go
    // with it.
    m_Swap.Remove();
    m_Swap.ReOpen();
    m_SwapPresent = m_Swap.FileExists();
    // The tables hold addresses of descriptors in the old block, which the next line discards.
    ForgetAllObjects();
    m_Header = formats::CourseHeaderBlock();
    // Qualified so that this class's own reading runs even when a derived class overrides
    // ReadHeaders.
    if (MappedCourseC::ReadHeaders(m_Source)) BeginUsingSwap();
  }
  return true;
}

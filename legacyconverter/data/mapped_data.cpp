/*
 * Maps a source file into memory and hands out its items as ranges inside that mapping. Loading an
 * item copies nothing: LoadMemObject stores kFixupBase plus the file offset as its address, and
 * Bytes turns this back into a pointer. OldMappedCourseC builds on this to read the course
 * headers, so its Init maps the file first and then calls ReadHeaders. The ranges point into the
 * mapping and own no memory.
 */
#include "legacyconverter/data/mapped_data.h"

#include <filesystem>

#include "legacyconverter/data/read_failure.h"
#include "legacyconverter/data/swap_manager.h"
#include "outside/utils/misc.h"

namespace Sablemoor {

namespace {
constexpr unsigned kDriveCdRom = 5;
}

MappedDataManagerC::MappedDataManagerC() { SwapfileManagerC::Get().Register(this); }

MappedDataManagerC::~MappedDataManagerC() { SwapfileManagerC::Get().Unregister(this); }

// An empty file still opens successfully, but with null source data; ReadHeaders is where a course
// rejects it.
bool MappedDataManagerC::Init(const char* source, const char* swap) {
  std::error_code ec;
  if (!source || !std::filesystem::is_regular_file(source, ec)) return false;
  const auto size = std::filesystem::file_size(source, ec);
  if (ec || !m_Source.Create(source, 0)) return false;
  m_SourceSize = static_cast<size_t>(size);
  void* view = nullptr;
  m_SourceData = m_SourceSize && m_Source.Read(&view, static_cast<unsigned long>(m_SourceSize), 0)
                     ? static_cast<const uint8_t*>(view)
                     : nullptr;
  // A swap file is created only when its name is given and the source lies on a CD-ROM drive.
  if (swap && *swap && m_Source.GetDriveType() == kDriveCdRom) {
    m_Swap.Create(swap, static_cast<unsigned long>(m_SourceSize));
    m_SwapPresent = m_Swap.FileExists();
  } else {
    m_DesiredSwapSize = 0;
  }
  return true;
}

// With no swap file open there is nothing to remove, and that counts as success.
bool MappedDataManagerC::DeleteSwapFile() {
  m_SwapPresent = false;
  return m_Swap.IsOpen() ? m_Swap.Remove() : true;
}

bool MappedDataManagerC::OpenSwapFile(bool open) {
  if (!open) {
    m_Swap.Close();
    return true;
  }
  return m_Swap.GetFileName().empty() ? false : m_Swap.ReOpen();
}

int MappedDataManagerC::UnloadMemObject(tagDescriptor& d) {
  d.RemoveFromRam();
  return 1;
}

// False means that nothing was done: the item is already in RAM, has no size or has a negative
// location.
bool MappedDataManagerC::LoadMemObject(tagDescriptor& d) {
  ObjectLock lock(this);
  if (d.IsInRam() || d.size <= 0 || d.cdLocation < 0) return false;
  // Every byte of the item must be in the file; a file that shrank under
  // the mapping is the failed read the box is for.
  ReadOrEndProgram([&] {
    return m_SourceData && uint64_t(uint32_t(d.cdLocation)) + uint32_t(d.size) <= m_Source.GetSize();
  });
  d.memory = kFixupBase + static_cast<uint32_t>(d.cdLocation);
  d.SetLocToRam();
  return true;
}

// An address below kFixupBase wraps to a very large offset, so the 64-bit range check rejects it
// as well and the result is empty.
ItemBytes MappedDataManagerC::Bytes(const tagDescriptor& d) const {
  if (!d.IsInRam() || d.size <= 0) return {};
  const uint64_t at = uint32_t(d.memory - kFixupBase);
  if (at + uint32_t(d.size) > m_SourceSize) return {};
  return {m_SourceData + at, static_cast<size_t>(d.size)};
}

// An end of 0 means the end of the file, and an end beyond the file is cut back to it. From
// kFixupBase + 0x100 to kFixupBase + 0x180 the result is 128 bytes; address 0 or a start at or
// after the end gives an empty range.
ItemBytes MappedDataManagerC::BytesAt(uint32_t address, uint32_t end) const {
  const uint64_t at = uint32_t(address - kFixupBase);
  uint64_t stop = end ? uint32_t(end - kFixupBase) : m_SourceSize;
  if (stop > m_SourceSize) stop = m_SourceSize;
  if (!m_SourceData || address == 0 || at >= stop) return {};
  return {m_SourceData + at, static_cast<size_t>(stop - at)};
}

OldMappedCourseC::~OldMappedCourseC() = default;

bool OldMappedCourseC::Fail(const std::string& why) {
  m_Error = why;
  return false;
}

bool OldMappedCourseC::Init(const char* source, const char* swap) {
  m_Error.clear();
  if (!MappedDataManagerC::Init(source, swap))
    return Fail(std::string("cannot open ") + (source ? source : "(none)"));
  return ReadHeaders(m_Source);
}

// Items are read straight from the mapping, so there is no swap work to do here or in
// FlushRamToSwap.
bool OldMappedCourseC::CreateSwap(int&, int, int, LoadStatus*) { return true; }

bool OldMappedCourseC::FlushRamToSwap(int&, int, int, LoadStatus*) { return true; }

// The patch is unfixed first, while its descriptor still carries the fixed-up state that
// UnfixPatch tests for.
int OldMappedCourseC::UnloadMemObject(tagDescriptor& d) {
  UnfixPatch(d);
  return MappedDataManagerC::UnloadMemObject(d);
}

// The owning patch is found by the address of its descriptor, so d must be the header's own object
// and not a copy. The base passed on is the same address that LoadMemObject gave the item.
void OldMappedCourseC::UnfixPatch(tagDescriptor& d) {
  if (d.state != tagDescriptor::kStatePatchFixedUp) return;
  for (int i = 0; i < m_Header.PatchCount(); ++i) {
    tagPatch* p = m_Header.Patch(i);
    if (p && &p->data == &d) {
      p->UnFixupOffsets(m_Header.PatchAddress(i), kFixupBase + static_cast<uint32_t>(d.cdLocation));
      return;
    }
  }
}

// The headers must load before their offsets are fixed up and their descriptors walked. The result
// of CheckItems becomes the result of Init.
bool OldMappedCourseC::ReadHeaders(FileMapperC& mapper) {
  if (!mapper.IsOpen() || !m_SourceData) return Fail("the file is empty");
  std::string why;
  if (!m_Header.Load(m_SourceData, m_SourceSize, &why)) return Fail(why);
  m_Header.Fixup();
  m_ComputedCRC = CrcC(m_Header.ComputeCRC());
  // No item is on a swap file.
  for (tagDescriptor* d = m_Header.NextDescriptor(nullptr); d; d = m_Header.NextDescriptor(d)) d->SetLocToCD();
  m_SavedVersion = m_Header.Header().version;
  return CheckItems();
}

bool OldMappedCourseC::CheckItems() { return true; }

}  // namespace Sablemoor

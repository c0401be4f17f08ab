/*
 * Moves objects between the source file, memory and the swap file, and records for each loaded
 * descriptor where its bytes are and whether they must be freed. LoadMemObject tries the swap
 * first and falls back to the source. WriteToSwap passes objects through a buffer shared by all
 * managers and leaves them unloaded, while FlushToSwap writes an object already in memory and
 * loads it again. Appending needs a write position first, set by BeginSwapWrite or by the seek in
 * FlushToSwap.
 */
#include "course/mapped_data.h"

#include <algorithm>
#include <memory>
#include <new>

#include "course/read_failure.h"
#include "course/swap_manager.h"
#include "outside/utils/misc.h"
#include "platform/files.h"

// These four are shared by all managers: a size-only pass or a larger buffer set up through one of
// them holds for the others too.
int MappedDataManagerC::s_LargestObject = 0;
uint8_t* MappedDataManagerC::s_PreloadBuffer = nullptr;
int MappedDataManagerC::s_PreloadSize = 0;
bool MappedDataManagerC::s_SizeOnlyMode = false;

namespace {

// The address of a loaded object in its file's address space.
uint32_t AddressOf(const tagDescriptor& d) { return kHeaderBlockAddress + static_cast<uint32_t>(d.cdLocation); }

// The sum is taken in 64 bits, since two large 32-bit values would overflow. In a file of 1000
// bytes, location 900 with size 100 is inside and 901 with size 100 is not.
bool InsideFile(int32_t location, int32_t size, unsigned long fileSize) {
  return location >= 0 && size >= 0 && uint64_t(location) + uint64_t(size) <= fileSize;
}

}  // namespace

MappedDataManagerC::MappedDataManagerC() = default;

MappedDataManagerC::~MappedDataManagerC() {
  SwapManager.RemoveDataManager(this);
  // Members of derived classes, a header block with its descriptors among them, are already gone
  // here; this works because the descriptors are not dereferenced.
  ForgetAllObjects();
}

bool MappedDataManagerC::Init(const char* source, const char* swap) {
  if (source == nullptr || *source == '\0') return false;
  // Catalogue paths need not have the letter case the file has on disk.
  const auto path = platform::ResolveCaseInsensitive(source);
  if (!path || !std::filesystem::is_regular_file(*path)) return false;
  if (!m_Source.Create(path->string(), 0)) return false;
  if (!m_MappedMode) m_Source.BeginWriteMode(FileMapperC::kOriginBegin);
  if (swap != nullptr && *swap != '\0' && m_Source.GetDriveType() == platform::DRIVE_CDROM) {
    m_Swap.Create(swap, m_Source.GetSize());
    m_SwapPresent = m_Swap.FileExists();
  } else {
    // Replaces the -1 that stands for "not yet computed", so CreateSwap does not ask for a size.
    m_DesiredSwapSize = 0;
  }
  return true;
}

bool MappedDataManagerC::OpenSwapFile(bool open) {
  if (open)
    m_Swap.ReOpen();
  else
    m_Swap.Close();
  m_SwapPresent = m_Swap.FileExists();
  return true;
}

bool MappedDataManagerC::DeleteSwapFile() {
  m_Swap.Remove();
  m_SwapPresent = false;
  return true;
}

int MappedDataManagerC::GetDesiredSwapSize() { return ComputeDesiredSwapSize(0) ? m_DesiredSwapSize : -1; }

bool MappedDataManagerC::CanWriteToSwap(const tagDescriptor& d) const {
  // An object marked as on the swap can be written again once the file no longer holds all of it:
  // location 900 and size 200 end at 1100, past a swap of 1000 bytes.
  return !(d.IsOnHD() && InsideFile(d.hdLocation, d.size, m_Swap.GetSize()));
}

void MappedDataManagerC::BeginSwapWrite(int origin, bool) {
  if (m_SwapPresent && !s_SizeOnlyMode) m_Swap.BeginWriteMode(origin);
}

bool MappedDataManagerC::EndSwapWrite(bool) {
  // With nothing to finish the answer is true; false would make FlushRamToSwap throw the swap
  // away.
  if (!m_SwapPresent || s_SizeOnlyMode) return true;
  return m_Swap.EndWriteMode();
}

void MappedDataManagerC::Attach(tagDescriptor& d, uint8_t* bytes, bool owned) {
  // Frees an owned block left from an earlier load, so bytes must not be the block already
  // recorded for d.
  Detach(d);
  m_Memory[&d] = ObjectMemory{bytes, owned};
  d.memory = AddressOf(d);
  d.SetLocToRam();
}

void MappedDataManagerC::Detach(const tagDescriptor& d) {
  const auto it = m_Memory.find(&d);
  if (it == m_Memory.end()) return;
  if (it->second.owned) delete[] it->second.bytes;
  m_Memory.erase(it);
}

// Descriptors keep their memory fields and in-memory marks, so the caller has to discard or reset
// them.
void MappedDataManagerC::ForgetAllObjects() {
  for (auto& [d, memory] : m_Memory)
    if (memory.owned) delete[] memory.bytes;
  m_Memory.clear();
  m_CopiedObjects.clear();
}

uint8_t* MappedDataManagerC::GetObjectData(const tagDescriptor& d) const {
  const auto it = m_Memory.find(&d);
  return it == m_Memory.end() ? nullptr : it->second.bytes;
}

bool MappedDataManagerC::LoadMemObject(tagDescriptor& d) {
  // False covers an object already loaded as well as one that could not be; GetObjectData tells
  // the two apart.
  if (d.IsInRam()) return false;
  // A size of 0 or less names no object.
  if (d.size <= 0) return false;
  const unsigned long size = static_cast<unsigned long>(d.size);
  std::unique_ptr<uint8_t[]> copy;
  if (!m_MappedMode) {
    // The state changes with the first listing, so a descriptor still marked as copied is not
    // listed twice.
    if (d.state == tagDescriptor::kStateNone) {
      m_CopiedObjects.push_back(&d);
      d.state = tagDescriptor::kStateCopied;
    }
    copy.reset(new (std::nothrow) uint8_t[size]);
    if (!copy) return false;
  }
  if (d.IsOnHD() && d.hdLocation >= 0 && static_cast<unsigned long>(d.hdLocation) < m_Swap.GetSize()) {
    // Objects from the swap are always copies: the swap file is closed and
    // trimmed while objects are in use, which would leave a view dangling.
    // A copy counts only when all of it was read.
    std::unique_ptr<uint8_t[]> fromSwap(copy ? copy.release() : new (std::nothrow) uint8_t[size]);
    void* bytes = fromSwap.get();
    if (bytes != nullptr && m_Swap.Read(&bytes, size, static_cast<unsigned long>(d.hdLocation)) == size) {
      Attach(d, fromSwap.release(), true);
      return true;
    }
    // Copy mode takes the block back for the read from the source. In mapped mode it is freed,
    // because the source then supplies a view.
    if (!m_MappedMode) copy = std::move(fromSwap);
    d.SetLocToCD();
  }
  void* bytes = nullptr;
  ReadOrEndGame([&] {
    // Set inside the lambda so that each run starts from the block, or from null in mapped mode,
    // and not from a pointer an earlier read left.
    bytes = copy.get();
    return d.cdLocation >= 0 && m_Source.Read(&bytes, size, static_cast<unsigned long>(d.cdLocation)) == size &&
           bytes != nullptr;
  });
  // Gives up ownership without freeing: bytes still names the block, and Attach records it as
  // owned in copy mode.
  copy.release();
  Attach(d, static_cast<uint8_t*>(bytes), !m_MappedMode);
  return true;
}

// Reads from the source, never the swap, into the one shared buffer. The bytes hold only until the
// next preload, so the object must be unloaded before then.
bool MappedDataManagerC::PreLoadMemObject(tagDescriptor& d) {
  ObjectLock lock(this);
  if (d.IsInRam()) return false;
  if (d.size <= 0) return false;
  // The buffer is sized by the largest object counted; one that was not
  // counted gets a buffer of its own size rather than overrunning it.
  if (s_PreloadBuffer == nullptr || s_PreloadSize < d.size) {
    // With a buffer of 4000 bytes and an object of 6000, the largest size becomes 6000 and the
    // buffer is made anew at that size.
    s_LargestObject = std::max<int>(s_LargestObject, int{d.size});
    CreatePreloadBuffer();
  }
  const unsigned long size = static_cast<unsigned long>(d.size);
  ReadOrEndGame([&] {
    void* bytes = s_PreloadBuffer;
    return d.cdLocation >= 0 && m_Source.Read(&bytes, size, static_cast<unsigned long>(d.cdLocation)) == size;
  });
  Attach(d, s_PreloadBuffer, false);
  return true;
}

bool MappedDataManagerC::AppendToSwap(tagDescriptor& d) {
  const uint8_t* bytes = GetObjectData(d);
  if (bytes == nullptr) return false;
  // Taken before the write, which moves the position on. The location is stored only after a
  // complete write, so a short one leaves the descriptor as it was.
  const unsigned long position = m_Swap.GetWritePosition();
  if (m_Swap.Write(bytes, static_cast<unsigned long>(d.size)) != static_cast<unsigned long>(d.size)) return false;
  d.SetHDLocation(static_cast<int>(position));
  d.SetLocToHD();
  return true;
}

bool MappedDataManagerC::WriteToSwap(tagDescriptor& d) {
  if (!m_SwapPresent || !CanWriteToSwap(d)) return false;
  if (s_SizeOnlyMode) {
    s_LargestObject = std::max<int>(s_LargestObject, int{d.size});
    // Counts each object once: an object of 300 bytes met twice answers true and then false, and
    // the caller adds 300.
    if (d.state != tagDescriptor::kStateNone) return false;
    d.state = tagDescriptor::kStateCounted;
    return true;
  }
  // Does nothing for an object already in memory; its present bytes are then written, and it is
  // unloaded all the same.
  PreLoadMemObject(d);
  const bool written = AppendToSwap(d);
  UnloadMemObject(d);
  // Also drops the counted mark of a size-only pass, so that a later copy-mode load lists the
  // object in m_CopiedObjects.
  d.state = tagDescriptor::kStateNone;
  return written;
}

bool MappedDataManagerC::FlushToSwap(tagDescriptor& d) {
  if (!m_SwapPresent || !d.IsInRam() || !CanWriteToSwap(d)) return false;
  m_Swap.Seek(0, FileMapperC::kOriginEnd);
  // A failed append leaves the object loaded where it was.
  if (!AppendToSwap(d)) return false;
  UnloadMemObject(d);
  LoadMemObject(d);
  return true;
}

int MappedDataManagerC::UnloadMemObject(tagDescriptor& d) {
  // Only blocks the manager allocated are freed: never a view of the
  // mapping, the preload buffer or a block lent to it.
  Detach(d);
  d.memory = 0;
  d.RemoveFromRam();
  return 0;
}

void MappedDataManagerC::CreatePreloadBuffer() {
  DestroyPreloadBuffer();
  // At least one byte, so the buffer exists even when no object has been counted.
  s_PreloadSize = std::max(s_LargestObject, 1);
  s_PreloadBuffer = new uint8_t[static_cast<size_t>(s_PreloadSize)];
}

// Objects still attached to the buffer would be left pointing at freed memory. Clearing pointer
// and size makes the next preload create a new one.
void MappedDataManagerC::DestroyPreloadBuffer() {
  delete[] s_PreloadBuffer;
  s_PreloadBuffer = nullptr;
  s_PreloadSize = 0;
}

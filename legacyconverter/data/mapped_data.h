// The predecessor's mapped course and library files: the source file mapped
// whole, items handed out as pointers into the mapping (nothing is copied),
// and the header block read, checked and fixed up at open. The converter
// opens every file without a swap file; the swap slots are kept in their
// order but only report that there is nothing to swap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "legacyconverter/data/old_header_block.h"
#include "outside/utils/crc.h"
#include "outside/utils/file_mapper.h"
#include "platform/sync.h"

class LoadStatus;

namespace Sablemoor {

// The bytes of one item of a file: a pointer into the mapping and the
// item's size (both 0 when there is none).
struct ItemBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

class MappedDataManagerC : public platform::CriticalSection {
 public:
  MappedDataManagerC();
  virtual ~MappedDataManagerC();
  MappedDataManagerC(const MappedDataManagerC&) = delete;
  MappedDataManagerC& operator=(const MappedDataManagerC&) = delete;

  // Maps the source whole; false when it does not exist or cannot be read.
  // A swap path is kept only when the source lies on a CD-ROM.
  virtual bool Init(const char* source, const char* swap);
  virtual bool CreateSwap(int& total, int limit, int, LoadStatus*) = 0;
  virtual bool FlushRamToSwap(int& total, int limit, int, LoadStatus*) = 0;
  virtual bool DeleteSwapFile();
  virtual bool ComputeDesiredSwapSize(int) = 0;
  virtual bool OpenSwapFile(bool open);
  virtual int UnloadMemObject(tagDescriptor& d);

  // Marks an item in memory and sets its address (kFixupBase + source
  // offset); false when it was in memory already or has no bytes. A read
  // that finds no bytes shows the read-failure box (Retry reads again,
  // Cancel ends the process).
  bool LoadMemObject(tagDescriptor& d);
  // The bytes of a loaded item in the mapping.
  ItemBytes Bytes(const tagDescriptor& d) const;
  // Bytes of the mapping at an address of the file's address space, up to
  // `end` (an address; 0 means the end of the file).
  ItemBytes BytesAt(uint32_t address, uint32_t end = 0) const;
  size_t SourceSize() const { return m_SourceSize; }
  const uint8_t* SourceData() const { return m_SourceData; }

  MappedDataManagerC* m_Next = nullptr;  // the swap manager's list

 protected:
  FileMapperC m_Source;
  FileMapperC m_Swap;
  int m_DesiredSwapSize = -1;
  bool m_SwapPresent = false;
  const uint8_t* m_SourceData = nullptr;
  size_t m_SourceSize = 0;
};

class OldMappedCourseC : public MappedDataManagerC {
 public:
  ~OldMappedCourseC() override;

  // The base's Init, then ReadHeaders of the source.
  bool Init(const char* source, const char* swap) override;
  bool CreateSwap(int& total, int limit, int, LoadStatus*) override;
  bool FlushRamToSwap(int& total, int limit, int, LoadStatus*) override;
  // Unfixes a fixed-up patch record before the item leaves memory.
  int UnloadMemObject(tagDescriptor& d) override;
  // Copies, checks and fixes up the header block and computes the checksum.
  virtual bool ReadHeaders(FileMapperC& mapper);
  virtual void UnloadData() = 0;

  tagCourse* GetHeader() { return m_Header.IsLoaded() ? &m_Header.Header() : nullptr; }
  OldHeaderBlock& HeaderBlock() { return m_Header; }
  const OldHeaderBlock& HeaderBlock() const { return m_Header; }
  CrcC GetComputedCRC() const { return m_ComputedCRC; }
  int GetSavedVersion() const { return m_SavedVersion; }
  // Why the last open failed ("" when it did not).
  const std::string& GetError() const { return m_Error; }

 protected:
  // Checks that the items the file holds lie inside it (a truncated file is
  // refused here rather than at the first read).
  virtual bool CheckItems();
  bool Fail(const std::string& why);
  // Undoes a patch record's fix-up when d is one.
  void UnfixPatch(tagDescriptor& d);

  OldHeaderBlock m_Header;
  int16_t m_SavedVersion = 0;
  CrcC m_ComputedCRC;
  std::string m_Error;
};

}  // namespace Sablemoor

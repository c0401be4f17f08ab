// A mapped course or library file: the base's source and swap, plus the
// file's header block (read whole, checked and fixed up at open), its
// checksum, the walk over its descriptors and the swap file's copy of the
// header block. The swap's copy carries version -1 while the file is in use
// and the real version, with the computed checksum, once it is closed.
#pragma once

#include <string>

#include "course/mapped_data.h"
#include "formats/course/header_block.h"
#include "outside/utils/crc.h"
#include "platform/guid.h"

using platform::GUID;

class VERDANTH_API MappedCourseC : public MappedDataManagerC {
 public:
  MappedCourseC();
  ~MappedCourseC() override;

  // The base's Init, then the header block read from the source; with a
  // swap present the invalidated header block goes to the swap's start.
  bool Init(const char* source, const char* swap) override;
  // Walks the descriptors, writing each to the swap until done reaches limit.
  bool CreateSwap(int& done, int limit, int x, LoadStatus* status) override;
  // Writes objects in memory to the swap until done reaches limit; a swap
  // whose writes failed is thrown away and begun again.
  bool FlushRamToSwap(int& done, int limit, int x, LoadStatus* status) override;
  // Unfixes a fixed-up patch before the base unloads it.
  int UnloadMemObject(tagDescriptor& d) override;
  // Reads, checks and fixes up the header block of the opened file and
  // computes its checksum.
  virtual bool ReadHeaders(FileMapperC& mapper);
  virtual void UnloadData() = 0;

  tagDescriptor* NextDescriptor(tagDescriptor* previous) { return m_Header.NextDescriptor(previous); }

  // The header's GUID; null without a header block.
  GUID* GetGUID() { return m_Header.IsLoaded() ? &m_Guid : nullptr; }
  // The checksum the header stores (offset 18).
  CrcC GetCRC() const { return m_Header.IsLoaded() ? CrcC(m_Header.StoredChecksum()) : CrcC(); }
  void ComputeCRCInternal() { m_ComputedCRC = m_Header.ComputeCRC(); }
  // The checksum computed at the last header read.
  CrcC ComputeCRC() const { return m_ComputedCRC; }

  // Header version := -1 / := the version read.
  void Invalidate();
  void Validate();
  bool CheckVersions() const { return false; }
  // With a swap present, invalidates the header and writes it to the swap.
  void BeginUsingSwap();
  // With a swap present, stores the computed checksum and writes the header
  // block in stored form to the swap; false without a swap.
  bool WriteHeaders();

  // The bytes of the object d names: the data embedded in the header block
  // when d's memory field names it there, else d loaded (when it is not
  // yet). Null when d is null, names no object or is not in memory.
  uint8_t* LoadObject(tagDescriptor* d);
  // The same, leaving an object that is not in memory unloaded.
  uint8_t* ObjectIfLoaded(const tagDescriptor* d) const;

  // The header record; null without a header block.
  tagCourse* GetHeader() { return m_Header.IsLoaded() ? &m_Header.Header() : nullptr; }
  formats::CourseHeaderBlock& HeaderBlock() { return m_Header; }
  const formats::CourseHeaderBlock& HeaderBlock() const { return m_Header; }
  int GetSavedVersion() const { return m_SavedVersion; }
  // Why the last header read failed.
  const std::string& GetHeaderError() const { return m_HeaderError; }

 protected:
  // Writes the whole header block at the swap's start, in stored form
  // (offsets) when asked; the block stays fixed up when keepFixedUp.
  void WriteHeaderToSwap(bool storedForm, bool keepFixedUp);
  // Undoes the fix-up of the patch that d begins, when d is one.
  void UnfixPatch(tagDescriptor& d);

  formats::CourseHeaderBlock m_Header;
  int m_SavedVersion = -1;
  CrcC m_ComputedCRC;

 private:
  GUID m_Guid{};
  std::string m_HeaderError;
};

// A file read through a memory mapping or by copy, and written with plain
// writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "outside/utils/utils_api.h"

// Modes:
//  - mapped mode (after Create): Read(void**, ...) with a null pointer hands
//    out a pointer into a private mapping of the file. Views are writable
//    (changes stay in memory, never in the file) and stay valid until Close,
//    also while the file grows: the mapping covers the size given to Create
//    (or the file's size, when larger), pages past the end of the file fill in
//    as writes extend it, and when the file outgrows the mapping a larger one
//    is made beside it while the old one stays mapped. Bytes written through
//    this object onto pages that a view may have changed are copied into the
//    views as well, so every view reads what the file holds.
//  - write mode (BeginWriteMode ... EndWriteMode), also called file mode:
//    for writing; reads work as in mapped mode, so bytes just written can be
//    viewed before the write mode ends.
// Write, Seek and Read(void*, n) work on one file position in either mode.
// Writes that fail are remembered until EndWriteMode, which reports them.
class UTILS_API FileMapperC {
 public:
  static constexpr int kOriginBegin = 0;
  static constexpr int kOriginCurrent = 1;
  static constexpr int kOriginEnd = 2;

  FileMapperC() = default;
  ~FileMapperC();
  FileMapperC(const FileMapperC&) = delete;
  FileMapperC& operator=(const FileMapperC&) = delete;

  // Opens path (read-write when allowed, else read-only), creating an empty
  // file when it does not exist, and maps at least `size` bytes of it. The
  // file's contents are kept. False when it can neither be opened nor made.
  bool Create(const std::string& path, unsigned long size);
  // Opens the same path again with the same size (after Close or Remove).
  bool ReOpen();
  // Unmaps and closes; views handed out become invalid.
  void Close();
  // Closes and deletes the file.
  bool Remove();

  bool IsOpen() const { return m_fd >= 0; }
  // Whether the file exists on disk now.
  bool FileExists() const;
  // Drive type of the file's folder (platform DRIVE_* values, 5 = CD-ROM).
  unsigned int GetDriveType() const;
  unsigned int GetDriveTypeA() const { return GetDriveType(); }
  const std::string& GetFileName() const { return m_path; }
  // Current size of the file in bytes.
  unsigned long GetSize() const;
  // Where the next Write lands.
  unsigned long GetWritePosition() const { return m_position; }
  bool IsMappedMode() const { return !m_fileMode; }

  // Reads size bytes at offset. When *data is null, *data is set to the
  // bytes in the mapping; when *data names a block, the bytes are copied
  // into it. Returns size, or 0 when the bytes are not all there.
  unsigned long Read(void** data, unsigned long size, unsigned long offset);
  // Copies up to n bytes from the file position and advances it; returns
  // the count read.
  unsigned long Read(void* buffer, unsigned long n);
  // Writes count bytes at the file position and advances it; returns the
  // count written.
  unsigned long Write(const void* data, unsigned long count);
  // Moves the file position; false (position unchanged) for a negative one.
  bool Seek(long offset, int origin = kOriginBegin);

  // Enters write mode with the position at the start (origin 0) or the end
  // (origin 2) of the file.
  void BeginWriteMode(int origin);
  // Leaves write mode; false when a write since BeginWriteMode failed or the
  // data cannot be flushed to the file.
  bool EndWriteMode();

 private:
  bool EnsureMapped(uint64_t end);

  struct Mapping {
    void* base;
    size_t length;
  };
  std::string m_path;
  unsigned long m_size = 0;
  int m_fd = -1;
  bool m_writable = false;
  bool m_fileMode = false;
  bool m_writeFailed = false;
  uint64_t m_position = 0;
  std::vector<Mapping> m_mappings;  // the last one is the largest
};

// A small owner of a file descriptor.
#pragma once

#include <sys/types.h>

#include "course/verdanth_api.h"

class VERDANTH_API TFile {
 public:
  TFile() = default;
  // Opens name with the open(2) flags and permission mode (files are binary
  // either way on this system).
  TFile(const char* name, int flags, int permission = 0644);
  ~TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // Opens name when no descriptor is held; false when one is held already
  // or the open fails.
  bool Open(const char* name, int flags, int permission = 0644);
  // Closes the descriptor when it is valid and owned.
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  int GetDescriptor() const { return m_fd; }

  // As read(2), write(2) and lseek(2) on the descriptor, retried until done
  // or failed; -1 without a descriptor.
  int Read(void* buffer, int count);
  int Write(const void* data, int count);
  off_t Seek(off_t offset, int origin);

 private:
  int m_fd = -1;
  int m_owns = 1;
};

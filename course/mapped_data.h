// The base of every course and library file: its source file read through a
// mapping (objects are pointers into it) or by copy (objects are heap blocks
// the manager owns), and an optional swap file on the hard disk that objects
// are written to and served from while the source lies on a CD-ROM.
//
// A loaded descriptor's memory field holds the object's address in the
// file's own 32-bit address space (kHeaderBlockAddress + its source
// location); the bytes themselves are found through GetObjectData.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "course/load_status.h"
#include "course/verdanth_api.h"
#include "formats/course/course_records.h"
#include "outside/utils/file_mapper.h"
#include "platform/sync.h"

class SwapfileManagerC;

class VERDANTH_API MappedDataManagerC : public platform::CriticalSection {
 public:
  MappedDataManagerC();
  virtual ~MappedDataManagerC();
  MappedDataManagerC(const MappedDataManagerC&) = delete;
  MappedDataManagerC& operator=(const MappedDataManagerC&) = delete;

  // Maps the source (file mode in copy mode) and, when swap names a file and
  // the source lies on a CD-ROM, opens that swap file; otherwise the desired
  // swap size is 0. False when the source does not exist or cannot be opened.
  virtual bool Init(const char* source, const char* swap);
  virtual bool CreateSwap(int& done, int limit, int x, LoadStatus* status) = 0;
  virtual bool FlushRamToSwap(int& done, int limit, int x, LoadStatus* status) = 0;
  virtual bool DeleteSwapFile();
  virtual bool ComputeDesiredSwapSize(int x) = 0;
  // Re-opens (true) or closes (false) the swap file.
  virtual bool OpenSwapFile(bool open);
  virtual int UnloadMemObject(tagDescriptor& d);

  int GetDesiredSwapSize();
  bool HasSwap() const { return m_SwapPresent; }
  const char* GetSwapName() const { return m_Swap.GetFileName().c_str(); }
  static bool CalculateSizeMode() { return s_SizeOnlyMode; }
  static void SetCalculateSizeMode(bool on) { s_SizeOnlyMode = on; }
  // False when the object is on the swap and wholly inside the swap file.
  bool CanWriteToSwap(const tagDescriptor& d) const;

  void BeginSwapWrite(int origin, bool unused = false);
  bool EndSwapWrite(bool unused = false);

  bool LoadMemObject(tagDescriptor& d);
  bool PreLoadMemObject(tagDescriptor& d);
  bool WriteToSwap(tagDescriptor& d);
  bool FlushToSwap(tagDescriptor& d);

  // The bytes of a loaded object; null when it is not loaded here.
  uint8_t* GetObjectData(const tagDescriptor& d) const;

  bool IsMappedMode() const { return m_MappedMode != 0; }
  // Mapped (pointers into the mapping) or copy mode (heap blocks); chosen
  // before Init.
  void SetMappedMode(bool mapped) { m_MappedMode = mapped ? 1 : 0; }

  static void CreatePreloadBuffer();
  static void DestroyPreloadBuffer();
  static int GetLargestObject() { return s_LargestObject; }
  static void SetLargestObject(int size) { s_LargestObject = size; }

 protected:
  friend class SwapfileManagerC;

  // Records where a loaded object's bytes are and marks it in memory.
  void Attach(tagDescriptor& d, uint8_t* bytes, bool owned);
  // Forgets a loaded object's bytes (freeing them when the manager owns
  // them); the descriptor itself is not touched.
  void Detach(const tagDescriptor& d);
  // Frees every object block and forgets every loaded and copied object.
  void ForgetAllObjects();
  // Writes d's bytes at the swap's write position; false when they were not
  // all written (d is then not marked on the swap).
  bool AppendToSwap(tagDescriptor& d);

  FileMapperC m_Source;
  FileMapperC m_Swap;
  int m_DesiredSwapSize = -1;
  MappedDataManagerC* m_Next = nullptr;
  int m_MappedMode = 1;
  bool m_SwapPresent = false;
  std::vector<tagDescriptor*> m_CopiedObjects;

 private:
  struct ObjectMemory {
    uint8_t* bytes;
    bool owned;
  };
  std::unordered_map<const tagDescriptor*, ObjectMemory> m_Memory;

  static int s_LargestObject;
  static uint8_t* s_PreloadBuffer;
  static int s_PreloadSize;
  static bool s_SizeOnlyMode;
};

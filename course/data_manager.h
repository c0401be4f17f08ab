// The older, file-based data manager: descriptor objects read with plain
// file reads into heap blocks under a process-wide memory budget, and paged
// out to one process-wide swap file. Abstract: derived managers supply the
// reserved operation and their own ways of freeing memory.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "course/tfile.h"
#include "course/verdanth_api.h"
#include "formats/course/course_records.h"
#include "platform/sync.h"

class VERDANTH_API DataManagerC : public platform::CriticalSection {
 public:
  DataManagerC();
  virtual ~DataManagerC();
  DataManagerC(const DataManagerC&) = delete;
  DataManagerC& operator=(const DataManagerC&) = delete;

  // The operation every derived manager defines.
  virtual void Reserved() = 0;
  // Frees memory until n bytes fit the budget; nothing here.
  virtual void FreeEnoughRam(int n);
  // Asks every listed manager, in list order, to release all it holds.
  virtual void FreeAllRam();

  static int GetGlobalLoadNum() { return GlobalLoadNum; }

  bool LoadMemObject(tagDescriptor& d);
  // Pages the object out to the swap file when it fits under TempSwapSize,
  // frees it and answers its size; 0 when it was not in memory.
  int UnloadMemObject(tagDescriptor& d);
  // The bytes of a loaded object; null when it is not loaded here.
  uint8_t* GetObjectData(const tagDescriptor& d) const;

  // n bytes from the budget (null for 0 or when none can be had), and back.
  void* Allocate(int n);
  void Free(void* block, int n);

  static unsigned long PhysicalRam();
  // f x total x 0.8 - 1500000 bytes, f = 0.8 below 32000000 bytes of total
  // physical memory and 0.6 otherwise; never below 0.
  static unsigned long CalcAvailableRam();
  static unsigned long CalcAvailableRam(unsigned long totalPhysical);

  void SetFixedBuffer(void* buffer) { m_FixedBuffer = buffer; }
  TFile& Source() { return m_Source; }

  static TFile SwapFile;
  static int64_t m_FreeRam;
  static int32_t TempSwapSize;
  static int32_t PermSwapSize;
  static int16_t GlobalLoadNum;
  static DataManagerC* Head;
  static DataManagerC* Cur;
  static int64_t GetBytesInUse() { return s_BytesInUse; }

 protected:
  DataManagerC* m_Next = nullptr;
  void* m_FixedBuffer = nullptr;
  TFile m_Source;

 private:
  std::unordered_map<const tagDescriptor*, uint8_t*> m_Memory;
  static int64_t s_BytesInUse;
};

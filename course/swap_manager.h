// The process-wide manager of swap files: the list of data managers that may
// use one, the budget of swap bytes the process may write, the trimming of
// the swap folder (least recently written files first) and the driving of
// swap writes for every listed manager.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "course/load_status.h"
#include "course/verdanth_api.h"

class MappedDataManagerC;

class VERDANTH_API SwapfileManagerC {
 public:
  // Disk space kept free, and the size of the memory test.
  static constexpr int64_t kReserve = 22000000;
  // Extra bytes a trim for a shortfall frees.
  static constexpr int64_t kSlack = 1024000;

  SwapfileManagerC() = default;
  // Trims the swap folder to the maximum total, when one was set.
  ~SwapfileManagerC();
  SwapfileManagerC& operator=(const SwapfileManagerC& other);

  bool IsListEmpty() const { return m_Head == nullptr; }
  void AddDataManager(MappedDataManagerC* manager);
  // Unlinks manager; null empties the list.
  void RemoveDataManager(MappedDataManagerC* manager);

  bool Init(int maximumTotal, int wanted);
  bool CreateSwapFiles(LoadStatus* status);
  bool FlushRamToSwap(int limit, unsigned long milliseconds);
  // In size-only mode, the sum of every listed manager's desired swap size;
  // -1 when one of them cannot tell.
  int GetDesiredSwapSize();

  // size := 22000000; whether the swap folder's drive has that much free.
  static bool EnoughHDToRun(int& size);
  // Free bytes of the swap folder's drive less 22000000 (not below 0); 0
  // when the free space cannot be read.
  static int64_t GetTempSwapSize();

  int GetUsedSize();
  void OpenAllSwapFiles(bool open);
  bool DeleteOpenSwapFile(const char* name);
  // The header-block size of a swap file when it is strictly between 0 and
  // 1024000; otherwise, or when the file cannot be read, 0.
  static int GetHeaderSize(const char* path);
  // Shortens or deletes the least recently written swap files until their
  // total is at most target; answers the total left.
  int CutLRUSwapsToSize(int target);

  int GetMaximumTotal() const { return m_MaximumTotal; }
  int GetBudget() const { return m_Budget; }

  // Seam for tests: the free bytes of the folder's file system. An empty
  // function restores the real question (statvfs). Returns the one before.
  using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::string& folder)>;
  static FreeSpaceProbe SetFreeSpaceProbe(FreeSpaceProbe probe);

 private:
  // A swap file of the swap folder: a regular file named {GUID}.swp.
  struct SwapFile {
    std::string path;
    int64_t size;
    uint64_t lastWrite;  // nanoseconds since the epoch
  };
  static std::vector<SwapFile> ListSwapFiles();
  static int64_t SumOf(const std::vector<SwapFile>& files);
  // The sum of the swap folder's swap files, read with every listed swap
  // file closed.
  int64_t SwapFolderTotal();

  int m_MaximumTotal = -1;
  int m_Budget = 0;
  MappedDataManagerC* m_Head = nullptr;
  MappedDataManagerC* m_Tail = nullptr;
};

// The one instance; trims the swap folder when the library unloads.
extern VERDANTH_API SwapfileManagerC SwapManager;

// The swap file manager: trimming the swap folder by last write, the budget,
// and the free disk checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "course/mapped_data.h"
#include "course/swap_manager.h"
#include "outside/utils/registry.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A listed manager that wants a given number of swap bytes.
class WantingManager : public MappedDataManagerC {
 public:
  // A negative count makes ComputeDesiredSwapSize report failure; zero or more is stored in
  // m_DesiredSwapSize as the wish.
  explicit WantingManager(int wants) : wants_(wants) {}
  // Reports the whole limit as done without making a file, so the sizes measured in the tests come
  // from MakeSwap alone.
  bool CreateSwap(int& done, int limit, int, LoadStatus*) override {
    done = limit;
    return true;
  }
  // Adds one to the running total and ignores its limits; the count of calls shows whether the
  // swap manager reached this one.
  bool FlushRamToSwap(int& done, int, int, LoadStatus*) override {
    ++flushes;
    done += 1;
    return true;
  }
  bool ComputeDesiredSwapSize(int) override {
    m_DesiredSwapSize = wants_;
    return wants_ >= 0;
  }
  int flushes = 0;

 private:
  int wants_;
};

class SwapFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    // The registry value points the swap manager at the temporary folder, so it has to be set
    // before a test builds a manager.
    CRegistry product(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(product.SetString("SwapFiles", folder_.c_str()));
  }
  // The probe is static and outlives each manager; without this reset one test's disk figure would
  // leak into the next.
  void TearDown() override { SwapfileManagerC::SetFreeSpaceProbe({}); }

  // A swap file of `size` bytes (sparse) written `age` seconds ago, with a
  // header-block size of `header` at offset 62.
  fs::path MakeSwap(const std::string& name, int64_t size, int age, int32_t header = 0) {
    const fs::path path = folder_ / name;
    {
      // The inner scope closes the stream before the resize and the time stamp; a later flush
      // would spoil both.
      std::ofstream out(path, std::ios::binary);
      std::vector<char> head(804, 0);
      std::memcpy(head.data() + 62, &header, 4);
      // At most 804 bytes are written, fewer for a smaller file; the resize then extends the rest
      // without writing data.
      out.write(head.data(), static_cast<std::streamsize>(std::min<int64_t>(size, 804)));
    }
    fs::resize_file(path, static_cast<uintmax_t>(size));
    // Set last, because writing and resizing both renew the write time that the trimming order
    // depends on.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return path;
  }
  static std::string Guid(char digit) {
    return "{" + std::string(8, digit) + "-" + std::string(4, digit) + "-" + std::string(4, digit) + "-" +
           std::string(4, digit) + "-" + std::string(12, digit) + "}.swp";
  }
  static void FreeBytes(uint64_t free) {
    // Captured by value, since the probe is called after this function has returned.
    SwapfileManagerC::SetFreeSpaceProbe([free](const std::string&) { return std::optional<uint64_t>(free); });
  }

  // The order of these members matters: the registry and the folder path are built from dir_, and
  // dir_ is destroyed after them.
  testsupport::TempDir dir_{"verdanth-swap"};
  testsupport::ScopedRegistry registry_{dir_ / "registry"};
  fs::path folder_ = dir_ / "SwapFiles";
};

TEST_F(SwapFolder, TrimsLeastRecentlyWrittenGuidFilesOnly) {
  const fs::path oldest = MakeSwap(Guid('A'), 1000000, 300);
  const fs::path middle = MakeSwap(Guid('B'), 1000000, 200);
  const fs::path newest = MakeSwap(Guid('C'), 1000000, 100);
  const fs::path notes = MakeSwap("notes.swp", 1000000, 900);  // not named by a GUID
  const fs::path outside = dir_ / "outside.dat";
  ASSERT_TRUE(testsupport::WriteFile(outside, std::string(5000, 'x')));
  fs::create_symlink(outside, folder_ / Guid('D'));  // a link is never followed
  // Older than every swap file, so a trim that followed the link would cut this one first.
  fs::last_write_time(outside, fs::file_time_type::clock::now() - std::chrono::hours(5));

  SwapfileManagerC manager;
  // The three GUID files hold 3000000 bytes. Deleting the oldest leaves 2000000, and cutting
  // 500000 from the middle one reaches the target. The notes and the link count for nothing.
  EXPECT_EQ(manager.CutLRUSwapsToSize(1500000), 1500000);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_EQ(fs::file_size(middle), 500000u);
  EXPECT_EQ(fs::file_size(newest), 1000000u);
  EXPECT_EQ(fs::file_size(notes), 1000000u);
  EXPECT_EQ(fs::file_size(outside), 5000u);
  EXPECT_EQ(manager.GetUsedSize(), 1500000);
}

TEST_F(SwapFolder, ShortensAboveTheHeaderElseDeletes) {
  struct Case {
    int target;
    bool kept;
    int left;
  } cases[] = {{1000000, true, 1000000}, {2000, false, 0}, {5000000, true, 3000000}};
  for (const Case& c : cases) {
    const fs::path swap = MakeSwap(Guid('E'), 3000000, 10, 4000);
    EXPECT_EQ(SwapfileManagerC::GetHeaderSize(swap.c_str()), 4000);
    SwapfileManagerC manager;
    EXPECT_EQ(manager.CutLRUSwapsToSize(c.target), c.left) << c.target;
    EXPECT_EQ(fs::exists(swap), c.kept) << c.target;
    // Asked only of a kept file, as file_size throws when the file is gone.
    if (c.kept) EXPECT_EQ(fs::file_size(swap), static_cast<uintmax_t>(c.left));
    fs::remove(swap);
  }
  // No usable header: too large, or no file at all.
  EXPECT_EQ(SwapfileManagerC::GetHeaderSize(MakeSwap(Guid('F'), 2000, 1, 1024000).c_str()), 0);
  EXPECT_EQ(SwapfileManagerC::GetHeaderSize((folder_ / "none").c_str()), 0);
}

TEST_F(SwapFolder, EqualTimesGoToTheFileListedFirst) {
  const fs::path first = MakeSwap(Guid('1'), 1000, 500);
  const fs::path second = MakeSwap(Guid('2'), 1000, 500);
  MakeSwap(Guid('3'), 1000, 10);
  // MakeSwap reads the clock on each call, so equal ages still give slightly different times;
  // copying one makes a true tie.
  fs::last_write_time(second, fs::last_write_time(first));
  SwapfileManagerC manager;
  EXPECT_EQ(manager.CutLRUSwapsToSize(2000), 2000);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(SwapFolder, MaximumTotalAtUnload) {
  const fs::path swap = MakeSwap(Guid('A'), 100000, 10);
  {
    SwapfileManagerC untouched;  // maximum total -1
    FreeBytes(uint64_t{1} << 40);
    ASSERT_TRUE(untouched.Init(-1, 0));
  }
  // Read after the scope has ended, so the manager's destructor has run too.
  EXPECT_EQ(fs::file_size(swap), 100000u);
  {
    SwapfileManagerC trimming;
    // The probe set in the block above is still in force here.
    ASSERT_TRUE(trimming.Init(50000, 0));
  }
  EXPECT_EQ(fs::file_size(swap), 50000u);
}

TEST_F(SwapFolder, BudgetWithEnoughDisk) {
  FreeBytes(SwapfileManagerC::kReserve + 900000000);
  // Declared before the manager, which is handed its address, so it is destroyed after it.
  WantingManager wants(3000000);
  SwapfileManagerC manager;
  manager.AddDataManager(&wants);
  const fs::path swap = MakeSwap(Guid('A'), 400000, 10);
  ASSERT_TRUE(manager.Init(-1, 8000000));
  // The wish of 3000000 is below both the limit of 8000000 and the 900000000 usable bytes, so it
  // becomes the budget.
  EXPECT_EQ(manager.GetBudget(), 3000000);
  EXPECT_EQ(fs::file_size(swap), 400000u);  // nothing cut
  EXPECT_TRUE(manager.CreateSwapFiles(nullptr));
  // Flushing never goes past the budget, and the first manager flushes even
  // with no time allowed.
  EXPECT_TRUE(manager.FlushRamToSwap(1 << 30, 0));
  EXPECT_EQ(wants.flushes, 1);
  manager.RemoveDataManager(&wants);
  EXPECT_TRUE(manager.IsListEmpty());
}

TEST_F(SwapFolder, ShortfallIsFreedWithSlackOnTop) {
  // No usable space, 5000000 bytes wanted, 8000000 bytes of swap files.
  FreeBytes(SwapfileManagerC::kReserve);
  const fs::path oldest = MakeSwap(Guid('A'), 4000000, 100);
  const fs::path newer = MakeSwap(Guid('B'), 4000000, 50);
  WantingManager wants(5000000);
  SwapfileManagerC manager;
  manager.AddDataManager(&wants);
  ASSERT_TRUE(manager.Init(-1, 100000000));
  // Trimmed to 8000000 - 5000000 - 1024000: the shortfall and the slack freed.
  EXPECT_FALSE(fs::exists(oldest));
  // Deleting the oldest leaves 4000000 bytes; the newer file gives up another 2024000.
  EXPECT_EQ(fs::file_size(newer), 1976000u);
  EXPECT_EQ(manager.GetBudget(), 5000000);
  // Null names no single manager, and the list is empty afterwards.
  manager.RemoveDataManager(nullptr);
  EXPECT_TRUE(manager.IsListEmpty());
}

TEST_F(SwapFolder, ManagerThatCannotTellFailsInit) {
  WantingManager cannot(-1);
  SwapfileManagerC manager;
  manager.AddDataManager(&cannot);
  EXPECT_FALSE(manager.Init(-1, 1000));
  // The failed wish leaves no budget, although the limit allowed 1000 bytes.
  EXPECT_EQ(manager.GetBudget(), 0);
  manager.RemoveDataManager(&cannot);
}

TEST_F(SwapFolder, FreeDiskChecks) {
  int size = 0;
  FreeBytes(30000000);
  EXPECT_TRUE(SwapfileManagerC::EnoughHDToRun(size));
  EXPECT_EQ(size, 22000000);
  // What is free beyond the 22000000 needed to run: 30000000 - 22000000.
  EXPECT_EQ(SwapfileManagerC::GetTempSwapSize(), 8000000);
  FreeBytes(uint64_t{6} << 30);  // 64-bit figures
  // 6442450944 - 22000000 = 6420450944, too large for 32 bits.
  EXPECT_EQ(SwapfileManagerC::GetTempSwapSize(), (int64_t{6} << 30) - 22000000);
  FreeBytes(1000);
  EXPECT_FALSE(SwapfileManagerC::EnoughHDToRun(size));
  // The difference would be negative here; the result stops at zero.
  EXPECT_EQ(SwapfileManagerC::GetTempSwapSize(), 0);
  SwapfileManagerC::SetFreeSpaceProbe({});
  // The figure depends on the machine, so only its lower bound can be checked.
  EXPECT_GE(SwapfileManagerC::GetTempSwapSize(), 0);  // the real statvfs figure
}

}  // namespace

// The generic data manager and its file wrapper.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "course/data_manager.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Exercises the load, unload and paging behaviour of DataManagerC through the smallest subclass
// that can be instantiated, using one 32-byte object in a 96-byte source file. Loading takes the
// object's size from the static m_FreeRam budget and unloading gives it back, paging to the static
// SwapFile when TempSwapSize leaves room. These statics are shared by all managers, so the fixture
// sets or resets them around each test. The last tests cover the linked list of live managers and
// the TFile wrapper on its own.
class TestData : public DataManagerC {
 public:
  void Reserved() override {}
};

class GenericData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 'a' run fills the 64 bytes ahead of the object, so a read from the wrong offset shows up
    // as wrong letters.
    std::string bytes(64, 'a');
    bytes += std::string(32, 'b');
    ASSERT_TRUE(testsupport::WriteFile(source_, bytes));
    DataManagerC::m_FreeRam = 1000000;
    ASSERT_TRUE(data_.Source().Open(source_.c_str(), O_RDONLY));
    object_.SetCDLocation(64);
    object_.SetSize(32);
  }
  void TearDown() override {
    // Both are statics and outlive the fixture; an open swap file or a raised limit would
    // otherwise carry over into the next test.
    DataManagerC::SwapFile.Close();
    DataManagerC::TempSwapSize = 0;
  }
  std::string Loaded() {
    const uint8_t* p = data_.GetObjectData(object_);
    return p ? std::string(reinterpret_cast<const char*>(p), 32) : "";
  }

  testsupport::TempDir dir_{"verdanth-data"};
  fs::path source_ = dir_ / "data.bin";
  TestData data_;
  tagDescriptor object_;
};

TEST(AvailableRam, FollowsTheRule) {
  // The figures fit a share of the total less 1500000: 0.64 * 16000000 - 1500000 = 8740000, but
  // 0.48 * 256000000 - 1500000 = 121380000, so the larger totals get the smaller share.
  struct Case {
    unsigned long total, available;
  } cases[] = {{16000000, 8740000},
               {256000000, 121380000},
               {1000000, 0},  // below the fixed 1500000: none, not a wrapped figure
               {16000000000ul, 7678500000ul}};
  for (const Case& c : cases) EXPECT_EQ(DataManagerC::CalcAvailableRam(c.total), c.available) << c.total;
  EXPECT_GT(DataManagerC::PhysicalRam(), 0u);
}

TEST_F(GenericData, LoadAndUnloadWithinTheBudget) {
  EXPECT_EQ(data_.Allocate(0), nullptr);
  EXPECT_EQ(DataManagerC::m_FreeRam, 1000000);
  ASSERT_TRUE(data_.LoadMemObject(object_));
  // False here means already in memory; the budget check below shows the object was charged once,
  // not twice.
  EXPECT_FALSE(data_.LoadMemObject(object_));
  EXPECT_EQ(Loaded(), std::string(32, 'b'));
  EXPECT_EQ(DataManagerC::m_FreeRam, 1000000 - 32);
  EXPECT_EQ(+object_.state, DataManagerC::GetGlobalLoadNum());
  EXPECT_EQ(data_.UnloadMemObject(object_), 32);
  EXPECT_EQ(DataManagerC::m_FreeRam, 1000000);
  EXPECT_FALSE(object_.IsInRam());
  EXPECT_FALSE(object_.IsOnHD());  // no swap file
  EXPECT_EQ(data_.UnloadMemObject(object_), 0);
}

TEST_F(GenericData, FixedBufferIsNeverFreed) {
  std::vector<uint8_t> fixed(32);
  // The vector owns this memory, so the manager must neither free it nor count it against
  // m_FreeRam, though unloading still reports 32 bytes.
  data_.SetFixedBuffer(fixed.data());
  ASSERT_TRUE(data_.LoadMemObject(object_));
  EXPECT_EQ(data_.GetObjectData(object_), fixed.data());
  EXPECT_EQ(DataManagerC::m_FreeRam, 1000000);
  EXPECT_EQ(data_.UnloadMemObject(object_), 32);
  EXPECT_EQ(DataManagerC::m_FreeRam, 1000000);
}

TEST_F(GenericData, PagedOutToTheSwapFileUnderItsLimit) {
  const fs::path swap = dir_ / "data.swp";
  ASSERT_TRUE(DataManagerC::SwapFile.Open(swap.c_str(), O_RDWR | O_CREAT, 0600));
  // A limit of 0: nothing is ever written.
  ASSERT_TRUE(data_.LoadMemObject(object_));
  data_.UnloadMemObject(object_);
  EXPECT_FALSE(object_.IsOnHD());
  EXPECT_EQ(fs::file_size(swap), 0u);

  DataManagerC::TempSwapSize = 1000;
  ASSERT_TRUE(data_.LoadMemObject(object_));
  data_.UnloadMemObject(object_);
  ASSERT_TRUE(object_.IsOnHD());
  // The swap file was still empty, so the first object paged out lands at its start.
  EXPECT_EQ(+object_.hdLocation, 0);
  EXPECT_EQ(fs::file_size(swap), 32u);
  // Served from the swap file: change its copy.
  {
    TFile edit(swap.c_str(), O_WRONLY);
    ASSERT_EQ(edit.Write("c", 1), 1);
  }
  ASSERT_TRUE(data_.LoadMemObject(object_));
  EXPECT_EQ(Loaded(), "c" + std::string(31, 'b'));
  // An object on the swap beyond the limit loses its swap copy.
  DataManagerC::TempSwapSize = 20;
  // The copy spans bytes 0 to 32, which no longer fits under 20.
  data_.UnloadMemObject(object_);
  EXPECT_FALSE(object_.IsOnHD());
}

TEST_F(GenericData, ListOfManagers) {
  EXPECT_EQ(DataManagerC::Head, &data_);
  auto second = std::make_unique<TestData>();
  {
    // Leaves the list again at the end of this scope, while the managers before it stay.
    TestData third;
    data_.FreeAllRam();  // every listed manager asked once; the base holds nothing
  }
  data_.~TestData();  // the head leaves: the list moves on
  EXPECT_EQ(DataManagerC::Head, second.get());
  EXPECT_EQ(DataManagerC::Cur, second.get());
  // Rebuilt in place because the fixture will destroy data_ once more as a member.
  new (&data_) TestData();
  second.reset();
  EXPECT_EQ(DataManagerC::Head, &data_);
}

TEST(FileWrapper, OpensOnceAndClosesWhatItOwns) {
  testsupport::TempDir dir("verdanth-tfile");
  const fs::path path = dir / "f.bin";
  TFile file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(nullptr, 0), -1);
  ASSERT_TRUE(file.Open(path.c_str(), O_RDWR | O_CREAT, 0600));
  EXPECT_FALSE(file.Open(path.c_str(), O_RDONLY));  // one held already
  EXPECT_EQ(file.Write("hello", 5), 5);
  // From offset 1 the four bytes left of "hello" are "ello".
  EXPECT_EQ(file.Seek(1, SEEK_SET), 1);
  char got[4] = {};
  EXPECT_EQ(file.Read(got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "ello");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  TFile missing((dir / "none").c_str(), O_RDONLY);
  EXPECT_FALSE(missing.IsOpen());
}

}  // namespace

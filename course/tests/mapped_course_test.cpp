// Mapped and copied course data, swap files and the read-failure box.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "course/mapped_course.h"
#include "course/swap_manager.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "sample_course.h"
#include "testsupport/container_layout.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A course file with the data layer's own walk of swap sizes.
class TestCourse : public MappedCourseC {
 public:
  // The mode is set here so that it is settled before Init opens the file.
  explicit TestCourse(bool mapped = true) { SetMappedMode(mapped); }
  // In size-only mode WriteToSwap reports whether an object would go to the swap without writing
  // it, so the sum is the space the whole course wants.
  bool ComputeDesiredSwapSize(int) override {
    const bool was = CalculateSizeMode();
    SetCalculateSizeMode(true);
    int sum = 0;
    for (tagDescriptor* d = NextDescriptor(nullptr); d != nullptr; d = NextDescriptor(d))
      if (WriteToSwap(*d)) sum += d->size;
    // The mode is static and shared by all managers, so the earlier value is put back rather than
    // plain false.
    SetCalculateSizeMode(was);
    m_DesiredSwapSize = sum;
    return true;
  }
  void UnloadData() override {}
  // A reference into the live header block: a change made through it, such as a new cdLocation, is
  // what the next load sees.
  tagDescriptor& Object(int i) { return *HeaderBlock().TableEntry(kSlotLargeObjects, i); }
  std::vector<uint8_t> Bytes(int i) {
    // Null while the object is not in memory, which gives an empty vector instead of a stale read.
    const uint8_t* p = GetObjectData(Object(i));
    return p ? std::vector<uint8_t>(p, p + Object(i).size) : std::vector<uint8_t>();
  }
};

// Makes every folder look like a CD-ROM for the test's lifetime.
class FakeCdRom {
 public:
  // Setting a probe returns the one it replaces, kept for the destructor. The probe is global, so
  // an instance is declared ahead of the courses that depend on it and outlives them.
  FakeCdRom()
      : previous_(platform::SetFileSystemTypeProbe(
            [](const fs::path&) -> std::optional<int64_t> { return platform::fs_magic::kIso9660; })) {}
  ~FakeCdRom() { platform::SetFileSystemTypeProbe(previous_); }

 private:
  platform::FileSystemTypeProbe previous_;
};

class MappedCourse : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sample::WriteCourse(source_)); }
  std::vector<uint8_t> Source() { return testsupport::ReadBytes(source_); }
  std::vector<uint8_t> Swap() { return testsupport::ReadBytes(swap_); }

  // Declared first because both paths below are built from it.
  testsupport::TempDir dir_{"verdanth-map"};
  fs::path source_ = dir_ / "Sample Links.kqd";
  fs::path swap_ = dir_ / "{00000000-0000-0000-0000-000000000042}.swp";
};

TEST_F(MappedCourse, MappedAndCopyModesGiveTheSameBytes) {
  for (bool mapped : {true, false}) {
    TestCourse course(mapped);
    ASSERT_TRUE(course.Init(source_.c_str(), nullptr)) << course.GetHeaderError();
    EXPECT_FALSE(course.HasSwap());
    EXPECT_STREQ(course.GetHeader()->name, "Sample Links");
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(course.LoadMemObject(course.Object(i)));
      // False means there was nothing to load, not that a read failed.
      EXPECT_FALSE(course.LoadMemObject(course.Object(i)));  // in memory already
      EXPECT_TRUE(course.Object(i).IsInRam());
      EXPECT_EQ(course.Bytes(i), sample::ObjectBytes(i)) << "mapped " << mapped << " object " << i;
    }
    // Unloading frees copies only (a freed view would fail under the sanitizer).
    EXPECT_EQ(course.UnloadMemObject(course.Object(0)), 0);
    EXPECT_FALSE(course.Object(0).IsInRam());
    // The pointer is gone in mapped mode too, even though no copy was freed.
    EXPECT_EQ(course.GetObjectData(course.Object(0)), nullptr);
    ASSERT_TRUE(course.LoadMemObject(course.Object(0)));
    EXPECT_EQ(course.Bytes(0), sample::ObjectBytes(0));
  }
}

TEST_F(MappedCourse, ChecksumIsTheSameOnRawFixedUpAndCopiedHeader) {
  const std::vector<uint8_t> file = Source();
  const uint32_t byRule = testsupport::ChecksumByRule(file);  // zlib over the bytes the format names
  formats::CourseHeaderBlock raw;
  std::string why;
  ASSERT_TRUE(raw.Load(file.data(), file.size(), &why)) << why;
  EXPECT_EQ(raw.Checksum(), byRule);

  TestCourse course;
  ASSERT_TRUE(course.Init(source_.c_str(), nullptr));
  // Offsets in the block have become addresses by now, so the equal checksums below show that the
  // fix-up does not leak into the result.
  ASSERT_TRUE(course.HeaderBlock().IsFixedUp());
  EXPECT_EQ(course.ComputeCRC().GetValue(), byRule);
  EXPECT_EQ(course.HeaderBlock().ComputeCRC(), byRule);
  // The copied record lies outside the block, so ComputeCRC has to be given the block's bytes,
  // size and address to reach the data behind the header.
  const tagCourse copy = *course.GetHeader();
  const formats::CourseHeaderBlock& block = course.HeaderBlock();
  EXPECT_EQ(copy.ComputeCRC(block.Bytes(), block.Size(), block.BlockAddress()), byRule);
  // GetCRC returns what the file stores at offset 18, while ComputeCRC works the value out afresh.
  EXPECT_EQ(course.GetCRC().GetValue(), testsupport::U32(file, 18));  // the stored field
}

TEST_F(MappedCourse, NoSwapOffCdRom) {
  TestCourse course;
  // Offering a swap path is not enough: Init succeeds but creates no file, because the source is
  // not on a CD-ROM.
  ASSERT_TRUE(course.Init(source_.c_str(), swap_.c_str()));
  EXPECT_FALSE(course.HasSwap());
  EXPECT_FALSE(fs::exists(swap_));
  // WriteToSwap refuses each object when there is no swap, so the sum stays 0.
  EXPECT_EQ(course.GetDesiredSwapSize(), 0);
  EXPECT_FALSE(course.WriteToSwap(course.Object(0)));
}

TEST_F(MappedCourse, RefusesAMissingOrInvalidatedFile) {
  TestCourse course;
  EXPECT_FALSE(course.Init((dir_ / "none.kqd").c_str(), nullptr));
  std::vector<uint8_t> file = Source();
  // The version is the signed 16-bit word at offset 0, so two 0xFF bytes read as -1.
  file[0] = file[1] = 0xFF;  // version -1
  ASSERT_TRUE(testsupport::WriteFile(dir_ / "bad.kqd", file));
  TestCourse bad;
  EXPECT_FALSE(bad.Init((dir_ / "bad.kqd").c_str(), nullptr));
  EXPECT_EQ(bad.GetHeader(), nullptr);
  EXPECT_EQ(bad.GetGUID(), nullptr);
  // The catalogue's letter case need not be the file's.
  TestCourse spelled;
  EXPECT_TRUE(spelled.Init((dir_ / "SAMPLE LINKS.KQD").c_str(), nullptr));
}

TEST_F(MappedCourse, SwapWrittenFlushedUnloadedAndLoadedBack) {
  FakeCdRom cd;
  for (bool mapped : {true, false}) {
    // The first pass leaves its swap behind; the second must start without one for the size check
    // below to hold.
    fs::remove(swap_);
    TestCourse course(mapped);
    ASSERT_TRUE(course.Init(source_.c_str(), swap_.c_str()));
    ASSERT_TRUE(course.HasSwap());
    const int headerSize = course.GetHeader()->headerSize;
    // While in use the swap starts with the header block, invalidated.
    std::vector<uint8_t> swap = Swap();
    ASSERT_EQ(swap.size(), static_cast<size_t>(headerSize));
    // The version stays -1 while the course is open and is made valid on closing, as
    // ClosedCourseLeavesAValidSwapHeader checks.
    EXPECT_EQ(testsupport::I16(swap, 0), -1);
    EXPECT_STREQ(course.GetHeader()->name, "Sample Links");  // the block was not released

    // Size-only mode counts each object once.
    EXPECT_EQ(course.GetDesiredSwapSize(), 100 + 137 + 174 + 211);
    EXPECT_EQ(MappedDataManagerC::GetLargestObject(), 211);
    MappedDataManagerC::SetCalculateSizeMode(true);
    // The walk during Init has counted this object already, so a second request in size-only mode
    // is refused.
    EXPECT_FALSE(course.WriteToSwap(course.Object(0)));
    MappedDataManagerC::SetCalculateSizeMode(false);

    // The first two objects fill the limit.
    MappedDataManagerC::CreatePreloadBuffer();
    int done = 0;
    // The limit is tested before each object, not after: 0 and 100 are below 150, so the objects
    // of 100 and 137 bytes are written whole, and 237 stops the third.
    ASSERT_TRUE(course.CreateSwap(done, 150, 0, nullptr));
    MappedDataManagerC::DestroyPreloadBuffer();
    EXPECT_EQ(done, 237);
    swap = Swap();
    for (int i = 0; i < 2; ++i) {
      const tagDescriptor& d = course.Object(i);
      ASSERT_TRUE(d.IsOnHD());
      // The object only passed through memory on its way to the swap.
      EXPECT_FALSE(d.IsInRam());
      // The header block keeps the front of the file, so no object may start before its end.
      EXPECT_GE(+d.hdLocation, headerSize);
      ASSERT_LE(static_cast<size_t>(d.hdLocation + d.size), swap.size());
      const std::vector<uint8_t> want = sample::ObjectBytes(i);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), swap.begin() + d.hdLocation));
    }
    EXPECT_FALSE(course.Object(2).IsOnHD());

    // A loaded object comes from its swap location: mark its bytes there.
    {
      // Opened for reading as well, since output alone would truncate the swap.
      std::fstream f(swap_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(course.Object(1).hdLocation);
      f.put(static_cast<char>(0xEE));
    }
    ASSERT_TRUE(course.LoadMemObject(course.Object(1)));
    EXPECT_EQ(course.Bytes(1)[0], 0xEE);
    // The neighbouring byte is unchanged, so only the marked byte differs from the source.
    EXPECT_EQ(course.Bytes(1)[1], 2);

    // An object flushed goes to the swap's end and is served from there.
    ASSERT_TRUE(course.LoadMemObject(course.Object(3)));
    // The length before the flush is the offset at which the object must land.
    const size_t before = Swap().size();
    ASSERT_TRUE(course.FlushToSwap(course.Object(3)));
    EXPECT_EQ(+course.Object(3).hdLocation, static_cast<int>(before));
    EXPECT_TRUE(course.Object(3).IsOnHD());
    // Flushing adds a disk copy and leaves the one in memory in place.
    EXPECT_TRUE(course.Object(3).IsInRam());
    EXPECT_FALSE(course.FlushToSwap(course.Object(3)));  // on the swap already
    course.UnloadMemObject(course.Object(3));
    ASSERT_TRUE(course.LoadMemObject(course.Object(3)));
    EXPECT_EQ(course.Bytes(3), sample::ObjectBytes(3));
    // Grown by exactly one object of 211 bytes: neither the refused second flush nor the unload
    // wrote it again.
    EXPECT_EQ(Swap().size(), before + 211);
  }
}

TEST_F(MappedCourse, FlushStopsWhenTheLimitIsReached) {
  FakeCdRom cd;
  TestCourse course(false);
  ASSERT_TRUE(course.Init(source_.c_str(), swap_.c_str()));
  // All four are loaded first because the flush below takes its objects from memory.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(course.LoadMemObject(course.Object(i)));
  int done = 0;
  // One more than the first object's 100 bytes, so the second is still begun and brings the total
  // to 100 + 137 = 237.
  ASSERT_TRUE(course.FlushRamToSwap(done, 101, 0, nullptr));
  EXPECT_EQ(done, 237);
  EXPECT_TRUE(course.Object(0).IsOnHD());
  EXPECT_TRUE(course.Object(1).IsOnHD());
  EXPECT_FALSE(course.Object(2).IsOnHD());
  // Flushed or not, every object must still be readable with its own bytes.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(course.Bytes(i), sample::ObjectBytes(i));
}

TEST_F(MappedCourse, ClosedCourseLeavesAValidSwapHeader) {
  FakeCdRom cd;
  const std::vector<uint8_t> source = Source();
  {
    // The inner scope ends the course's life before the swap is read, as its destructor completes
    // the header.
    TestCourse course;
    ASSERT_TRUE(course.Init(source_.c_str(), swap_.c_str()));
    ASSERT_TRUE(course.LoadMemObject(course.Object(2)));
    course.UnloadMemObject(course.Object(2));
  }
  const std::vector<uint8_t> swap = Swap();
  // The int at offset 62 is the header block's size.
  const size_t headerSize = static_cast<size_t>(testsupport::I32(source, 62));
  ASSERT_GE(swap.size(), headerSize);
  std::vector<uint8_t> want(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(headerSize));
  const uint32_t crc = testsupport::ChecksumByRule(source);
  // Apart from this field the swap's header must equal the source's raw bytes, with offsets
  // instead of addresses and a valid version. The checksum is the computed one, whatever the
  // source has stored.
  std::memcpy(want.data() + 18, &crc, 4);
  EXPECT_EQ(std::vector<uint8_t>(swap.begin(), swap.begin() + static_cast<std::ptrdiff_t>(headerSize)), want);
}

TEST_F(MappedCourse, InvalidateAndValidate) {
  TestCourse course;
  ASSERT_TRUE(course.Init(source_.c_str(), nullptr));
  EXPECT_EQ(course.GetSavedVersion(), 3);
  // Changes the header's version only; the saved 3 is kept aside, and Validate puts it back.
  course.Invalidate();
  EXPECT_EQ(course.GetHeader()->version, -1);
  course.Validate();
  EXPECT_EQ(course.GetHeader()->version, 3);
  EXPECT_FALSE(course.CheckVersions());
  EXPECT_FALSE(course.WriteHeaders());  // no swap
  EXPECT_EQ(course.GetGUID()->Data1, 0x42u);
}

// ---- The read-failure box -----------------------------------------------------

class ReadFailure : public MappedCourse {
 protected:
  // Language's texts, as the resource chain holds them when it is loaded.
  void SetUp() override {
    // The base fixture writes the course file that these tests open.
    MappedCourse::SetUp();
    strings_.AddString(24951, kText);
    strings_.AddString(24000, "Greenhollow 2003");
  }
  // Object 3 made to lie past the end of the file: every read of it fails.
  void MoveObjectPastTheEnd(TestCourse& course) {
    end_ = static_cast<int>(fs::file_size(source_));
    // Only the descriptor in memory is changed. The object now starts exactly at the file's end,
    // so appending its 211 bytes makes it whole.
    course.Object(3).cdLocation = end_;
  }
  static constexpr const char* kText =
      "Disk Read Failed.  Make sure the drive is inserted or if running on a network, the network connection is "
      "good.  Pressing 'Cancel' will end the game";
  platform::ResourceModule strings_{"read failure strings"};
  int end_ = 0;
};

TEST_F(ReadFailure, RetryReadsAgain) {
  for (bool mapped : {true, false}) {
    TestCourse course(mapped);
    ASSERT_TRUE(course.Init(source_.c_str(), nullptr));
    MoveObjectPastTheEnd(course);
    int boxes = 0;
    // Stands in for the user: the load calls it on each failed read and acts on the button it
    // returns.
    platform::ScopedMessageBoxHandler answer([&](void*, const char* text, const char* caption, uint32_t type) {
      ++boxes;
      EXPECT_STREQ(text, kText);
      EXPECT_STREQ(caption, "Greenhollow 2003");
      EXPECT_EQ(type, 0x1015u);
      // The drive comes back after the second box.
      if (boxes == 2) {
        // The first retry finds the file unchanged and fails again. Only the second finds the
        // appended bytes, which did not exist when Init ran, so a mapped course must reach them
        // too.
        std::ofstream out(source_, std::ios::app | std::ios::binary);
        out << std::string(211, 'Z');
      }
      return platform::IDRETRY;
    });
    // Returns only once a read has succeeded, so the caller sees a plain success after two boxes.
    ASSERT_TRUE(course.LoadMemObject(course.Object(3)));
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(course.Bytes(3), std::vector<uint8_t>(211, 'Z'));
    // Cuts the appended bytes off, so the copy-mode pass begins with the file as SetUp wrote it.
    fs::resize_file(source_, static_cast<uintmax_t>(end_));
  }
}

TEST_F(ReadFailure, PreloadRetriesAShortRead) {
  TestCourse course;
  ASSERT_TRUE(course.Init(source_.c_str(), nullptr));
  MoveObjectPastTheEnd(course);
  int boxes = 0;
  platform::ScopedMessageBoxHandler answer([&](void*, const char*, const char*, uint32_t) {
    // Appending at the first box makes the very next attempt succeed, hence the count of one
    // below.
    if (++boxes == 1) {
      std::ofstream out(source_, std::ios::app | std::ios::binary);
      out << std::string(211, 'P');
    }
    return platform::IDRETRY;
  });
  ASSERT_TRUE(course.PreLoadMemObject(course.Object(3)));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(course.Bytes(3), std::vector<uint8_t>(211, 'P'));
  course.UnloadMemObject(course.Object(3));  // the shared buffer is not freed
  // The preload buffer is static, so the course's destructor cannot be relied on to release it.
  MappedDataManagerC::DestroyPreloadBuffer();
}

TEST_F(ReadFailure, CancelEndsTheProcessWithMinusOne) {
  // This style starts the test program anew for the death test instead of carrying on from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each way out has its own code: 3 if Init fails, 4 if the load returns after Cancel, and 255
  // for the expected exit, since an exit status keeps only the low eight bits of -1. The handler
  // is set in the child process, so it needs no restoring.
  EXPECT_EXIT(
      {
        TestCourse course;
        if (!course.Init(source_.c_str(), nullptr)) std::_Exit(3);
        MoveObjectPastTheEnd(course);
        platform::SetMessageBoxHandler([](void*, const char*, const char*, uint32_t) { return platform::IDCANCEL; });
        course.LoadMemObject(course.Object(3));
        std::_Exit(4);
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace

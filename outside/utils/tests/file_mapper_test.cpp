#include "outside/utils/file_mapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::WriteFile;

class FileMapper : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return (dir_ / name).string(); }
  testsupport::TempDir dir_{"utils-map"};
};

TEST_F(FileMapper, MappedAndCopyReads) {
  ASSERT_TRUE(WriteFile(Path("course.kqd"), "0123456789abcdef"));
  FileMapperC f;
  ASSERT_TRUE(f.Create(Path("course.kqd"), 16));
  EXPECT_TRUE(f.IsMappedMode());
  EXPECT_EQ(f.GetSize(), 16u);
  void* view = nullptr;
  ASSERT_EQ(f.Read(&view, 4, 10), 4u);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(view), 4), "abcd");
  // Views are private: changing one leaves the file alone.
  static_cast<char*>(view)[0] = 'Z';
  EXPECT_EQ(testsupport::ReadText(Path("course.kqd")), "0123456789abcdef");
  // A block given by the caller is filled by copy.
  char block[4] = {};
  void* into = block;
  ASSERT_EQ(f.Read(&into, 4, 0), 4u);
  EXPECT_EQ(into, block);
  EXPECT_EQ(std::string(block, 4), "0123");
  // Bytes not all in the file: nothing.
  void* none = nullptr;
  EXPECT_EQ(f.Read(&none, 4, 14), 0u);
  EXPECT_EQ(none, nullptr);

  // Write mode keeps both kinds of read.
  f.BeginWriteMode(FileMapperC::kOriginBegin);
  EXPECT_FALSE(f.IsMappedMode());
  ASSERT_EQ(f.Read(&none, 4, 0), 4u);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(none), 4), "0123");
  into = block;
  EXPECT_EQ(f.Read(&into, 4, 12), 4u);
  EXPECT_EQ(std::string(block, 4), "cdef");
  // The sequential form and Seek.
  char seq[8] = {};
  EXPECT_EQ(f.Read(seq, 3), 3u);
  EXPECT_EQ(std::string(seq, 3), "012");
  ASSERT_TRUE(f.Seek(-2, FileMapperC::kOriginEnd));
  EXPECT_EQ(f.Read(seq, 8), 2u);
  EXPECT_EQ(std::string(seq, 2), "ef");
  EXPECT_FALSE(f.Seek(-1, FileMapperC::kOriginBegin));
  EXPECT_TRUE(f.EndWriteMode());
}

TEST_F(FileMapper, ViewsStayValidWhileTheFileGrowsByAppends) {
  const std::string swap = Path("swap.swp");
  FileMapperC f;
  ASSERT_FALSE(f.FileExists());
  ASSERT_TRUE(f.Create(swap, 100));  // made empty, mapped for 100 bytes
  EXPECT_TRUE(f.FileExists());
  EXPECT_EQ(f.GetSize(), 0u);

  f.BeginWriteMode(FileMapperC::kOriginEnd);
  EXPECT_EQ(f.Write("header..", 8), 8u);
  ASSERT_TRUE(f.EndWriteMode());
  void* header = nullptr;
  ASSERT_EQ(f.Read(&header, 8, 0), 8u);
  // The caller changes its view in place (as a fix-up would), on the page
  // that the appends below continue.
  static_cast<char*>(header)[7] = '!';

  // Append far past the mapped size, object by object.
  std::vector<void*> views;
  std::vector<std::string> objects;
  for (int i = 0; i < 40; ++i) {
    std::string object(1000 + i * 97, char('A' + i % 26));
    f.BeginWriteMode(FileMapperC::kOriginEnd);
    unsigned long at = f.GetWritePosition();
    ASSERT_EQ(f.Write(object.data(), object.size()), object.size());
    ASSERT_TRUE(f.EndWriteMode());
    void* view = nullptr;
    ASSERT_EQ(f.Read(&view, object.size(), at), object.size()) << i;
    views.push_back(view);
    objects.push_back(object);
  }
  // Every view handed out still shows its bytes.
  for (size_t i = 0; i < views.size(); ++i)
    EXPECT_EQ(std::string(static_cast<char*>(views[i]), objects[i].size()), objects[i]) << i;
  EXPECT_EQ(std::string(static_cast<char*>(header), 8), "header.!");
  EXPECT_EQ(testsupport::ReadText(swap).substr(0, 8), "header..");

  // Rewriting the start shows through the old view as well.
  f.BeginWriteMode(FileMapperC::kOriginBegin);
  EXPECT_EQ(f.Write("HEADER", 6), 6u);
  ASSERT_TRUE(f.EndWriteMode());
  EXPECT_EQ(std::string(static_cast<char*>(header), 6), "HEADER");
}

// A flush to a swap file writes an object and loads it again from the swap
// before the write mode ends: the load must get a view of the new bytes.
TEST_F(FileMapper, ObjectWrittenInWriteModeReadsBackAsAView) {
  FileMapperC f;
  ASSERT_TRUE(f.Create(Path("flush.swp"), 16));
  f.BeginWriteMode(FileMapperC::kOriginEnd);
  ASSERT_EQ(f.Write("header", 6), 6u);
  const std::string object(5000, 'q');  // runs past the mapped size
  const unsigned long at = f.GetWritePosition();
  ASSERT_EQ(f.Write(object.data(), object.size()), object.size());
  void* view = nullptr;
  ASSERT_EQ(f.Read(&view, object.size(), at), object.size());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(view), object.size()), object);
  EXPECT_TRUE(f.EndWriteMode());
  EXPECT_EQ(std::string(static_cast<char*>(view), 3), "qqq");
}

TEST_F(FileMapper, RemoveReopenAndFailedWrites) {
  const std::string path = Path("data.bin");
  ASSERT_TRUE(WriteFile(path, "abc"));
  FileMapperC f;
  ASSERT_TRUE(f.Create(path, 0));
  ASSERT_TRUE(f.Remove());
  EXPECT_FALSE(f.FileExists());
  EXPECT_FALSE(f.IsOpen());
  ASSERT_TRUE(f.ReOpen());  // the file comes back empty
  EXPECT_TRUE(f.FileExists());
  EXPECT_EQ(f.GetSize(), 0u);
  EXPECT_EQ(f.GetFileName(), path);
  f.Close();
  EXPECT_EQ(f.Write("x", 1), 0u);

  FileMapperC missingFolder;
  EXPECT_FALSE(missingFolder.Create(Path("no/such/file"), 10));

  // A file that cannot be written still maps; its writes fail and the end of
  // write mode says so.
  if (geteuid() != 0) {
    const std::string ro = Path("readonly.bin");
    ASSERT_TRUE(WriteFile(ro, "fixed"));
    chmod(ro.c_str(), 0444);
    FileMapperC r;
    ASSERT_TRUE(r.Create(ro, 5));
    void* view = nullptr;
    ASSERT_EQ(r.Read(&view, 5, 0), 5u);
    r.BeginWriteMode(FileMapperC::kOriginEnd);
    EXPECT_EQ(r.Write("more", 4), 0u);
    EXPECT_FALSE(r.EndWriteMode());
    EXPECT_EQ(testsupport::ReadText(ro), "fixed");
  }
}

TEST_F(FileMapper, DriveTypeOfTheFilesFolder) {
  ASSERT_TRUE(WriteFile(Path("lib.kql"), "x"));
  FileMapperC f;
  ASSERT_TRUE(f.Create(Path("lib.kql"), 1));
  auto previous = platform::SetFileSystemTypeProbe(
      [](const std::filesystem::path&) -> std::optional<int64_t> { return platform::fs_magic::kIso9660; });
  EXPECT_EQ(f.GetDriveTypeA(), 5u);
  platform::SetFileSystemTypeProbe(
      [](const std::filesystem::path&) -> std::optional<int64_t> { return platform::fs_magic::kExt4; });
  EXPECT_EQ(f.GetDriveType(), platform::DRIVE_FIXED);
  platform::SetFileSystemTypeProbe(previous);
}

}  // namespace

// The course manager over the demo's course: opened through the catalogue
// with its library, refused with its reason when a library is not
// registered, when the file holds another course or when the host's checker
// says no; the checksum query against an independent CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "course/course_manager.h"
#include "formats/course/catalogue_keys.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "testsupport/demo_install.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The counts live in the test and are reached through pointers, because the manager deletes the
// checker it is given. They must therefore outlive the manager.
class CountingChecker : public CourseChecker {
 public:
  CountingChecker(int* courses, int* libraries, bool accept = true)
      : courses_(courses), libraries_(libraries), accept_(accept) {}
  // The comma expression counts the call first and then answers accept_, so refused calls are
  // counted too.
  bool AcceptLibrary(LibraryInfoC*) override { return ++*libraries_, accept_; }
  bool AcceptCourse(CourseInfoC*) override { return ++*courses_, accept_; }
  ~CountingChecker() override { ++destroyed; }
  // Static, so that the count can still be read once the checker itself is gone.
  static int destroyed;

 private:
  int* courses_;
  int* libraries_;
  bool accept_;
};
int CountingChecker::destroyed = 0;

// The GUIDs differ in their last byte alone. The registry is shared by the whole suite, so each
// test takes a byte of its own; 0x77 and 0x55 must stay unregistered.
GUID MakeGuid(uint8_t last) {
  GUID g{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, last}};
  return g;
}

void RegisterCourse(const GUID& guid, const std::string& file) {
  CreateRegEntry entry(platform::HKEY_LOCAL_MACHINE, formats::CatalogueEntryKeyPath(formats::kCoursesCatalogue, guid).c_str());
  // The size 5 is the four letters of "Copy" and the terminator.
  ASSERT_TRUE(entry.SetValue("Name", reinterpret_cast<const unsigned char*>("Copy"), 5, platform::REG_SZ));
  ASSERT_TRUE(entry.SetValue("Filename", reinterpret_cast<const unsigned char*>(file.c_str()),
                             static_cast<unsigned long>(file.size() + 1), platform::REG_SZ));
}

// The demo course is installed once for the suite, and the tests share its folder and registry.
// They add entries and files of their own but leave the installed course as it is.
class CourseManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new testsupport::TempDir("verdanth-manager");
    // The store lies inside the root folder, so it is made second and deleted first.
    registry_ = new testsupport::ScopedRegistry(root_->path() / "registry");
    testsupport::oldcourse::OldCourseOptions options;
    options.width = 40;
    options.height = 80;
    options.imageSize = 16;
    std::string why;
    installed_ = testsupport::InstallDemoCourse(root_->path(), {HOLTMERE_PATH, DXTEX_PATH, QUARRIN_PATH}, options,
                                                &course_, &why);
    // A failed install is printed and remembered here. SetUp then fails each test, so none of them
    // runs on a missing course.
    if (!installed_) std::fprintf(stderr, "demo install failed: %s\n", why.c_str());
  }
  static void TearDownTestSuite() {
    delete registry_;
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(installed_); }

  static testsupport::TempDir* root_;
  static testsupport::ScopedRegistry* registry_;
  static bool installed_;
  static GUID course_;
};
testsupport::TempDir* CourseManagerTest::root_ = nullptr;
testsupport::ScopedRegistry* CourseManagerTest::registry_ = nullptr;
bool CourseManagerTest::installed_ = false;
GUID CourseManagerTest::course_{};

TEST_F(CourseManagerTest, DemoCourseOpensWithItsLibrary) {
  // The same checks run for both values of the manager's second Init argument, which must not
  // change the result.
  for (bool mapped : {true, false}) {
    CourseInfoC info;
    ASSERT_TRUE(info.Init(course_));
    int courses = 0, libraries = 0;
    const int destroyedBefore = CountingChecker::destroyed;
    {
      // The manager takes over the checker. It is declared after info, whose address it hands back
      // from GetCourseInfo, so info outlives it.
      CourseManager manager(new CountingChecker(&courses, &libraries));
      ASSERT_TRUE(manager.Init(&info, mapped)) << manager.GetOpenError();
      EXPECT_EQ(courses, 1);
      EXPECT_EQ(libraries, 1);
      EXPECT_EQ(manager.GetCourseInfo(), &info);
      EXPECT_TRUE(CGUIDUtils::IsEqualGuid(manager.GetCourseGUID(), course_));
      int count = 0;
      const GUID* guids = manager.GetLibGUIDS(count);
      ASSERT_EQ(count, 1);
      LibraryC* library = manager.GetLibrary(0);
      ASSERT_NE(library, nullptr);
      // The list of GUIDs and the opened libraries go by the same index.
      EXPECT_TRUE(CGUIDUtils::IsEqualGuid(library->GetId(), guids[0]));
      // The course has one library, so 1 is the first index without one. The larger index 32 must
      // also answer null.
      EXPECT_EQ(manager.GetLibrary(1), nullptr);
      EXPECT_EQ(manager.GetLibrary(32), nullptr);
      EXPECT_EQ(manager.GetHoleCount(), 18);
      // Each course texture is its library's texture of the reference's index.
      ASSERT_GT(manager.GetNumTextures(), 0);
      for (int i = 0; i < manager.GetNumTextures(); ++i) {
        const char* name = manager.GetTextureNameFromId(static_cast<unsigned short>(i));
        ASSERT_NE(name, nullptr) << i;
        // Going from number to name and back must give the same number, which also means that no
        // two textures of the course share a name.
        EXPECT_EQ(manager.GetTextureIdFromName(name), i);
        EXPECT_NE(manager.GetTexture(static_cast<unsigned short>(i)), nullptr) << name;
      }
    }
    // Checked after the inner block has ended: destroying the manager deletes its checker exactly
    // once.
    EXPECT_EQ(CountingChecker::destroyed, destroyedBefore + 1);
  }
}

TEST_F(CourseManagerTest, UnregisteredLibraryFailsWithItsName) {
  CourseInfoC original;
  ASSERT_TRUE(original.Init(course_));
  std::vector<uint8_t> bytes = testsupport::ReadBytes(original.GetFileName());
  // The 16 bytes written at 268 end at 284, so a file of more than 300 bytes has room for them.
  ASSERT_GT(bytes.size(), 300u);
  const GUID stranger = MakeGuid(0x77);
  // Replaces the library GUID held in the copied course file with one that is in no catalogue. The
  // installed file is not touched, as the other tests open it.
  std::memcpy(bytes.data() + 268, &stranger, 16);
  const fs::path copy = root_->path() / "stranger.kqd";
  ASSERT_TRUE(testsupport::WriteFile(copy, bytes));
  const GUID copyGuid = MakeGuid(0x01);
  RegisterCourse(copyGuid, copy.string());
  CourseInfoC info;
  ASSERT_TRUE(info.Init(copyGuid));
  // A null checker is allowed and refuses nothing: the checksum test opens the whole course with
  // one.
  CourseManager manager(nullptr);
  EXPECT_FALSE(manager.Init(&info, true));
  EXPECT_EQ(manager.GetOpenError(), "the library " + CGUIDUtils::StringFromGUID(stranger) + " is not registered");
}

TEST_F(CourseManagerTest, CatalogueGuidThatDiffersFromTheFileFails) {
  CourseInfoC original;
  ASSERT_TRUE(original.Init(course_));
  const GUID other = MakeGuid(0x02);
  // A second catalogue entry leads to the same file, so the file's own GUID and the one asked for
  // disagree.
  RegisterCourse(other, original.GetFileName());
  CourseInfoC info;
  ASSERT_TRUE(info.Init(other));
  CourseManager manager(nullptr);
  EXPECT_FALSE(manager.Init(&info, true));
  EXPECT_EQ(manager.GetOpenError(), "the course file " + std::string(original.GetFileName()) + " holds the course " +
                                        CGUIDUtils::StringFromGUID(course_) + ", not " +
                                        CGUIDUtils::StringFromGUID(other));
  // The libraries were opened before the check; they close with the manager.
  EXPECT_NE(manager.GetLibrary(0), nullptr);
}

TEST_F(CourseManagerTest, CheckerRefusalStopsTheOpen) {
  CourseInfoC info;
  ASSERT_TRUE(info.Init(course_));
  int courses = 0, libraries = 0;
  CourseManager manager(new CountingChecker(&courses, &libraries, false));
  EXPECT_FALSE(manager.Init(&info, true));
  // The host is asked about the course before any library. Its refusal ends the open there, so the
  // library count stays at zero.
  EXPECT_EQ(courses, 1);
  EXPECT_EQ(libraries, 0);
  EXPECT_EQ(manager.GetOpenError(), "the host refused the course " + CGUIDUtils::StringFromGUID(course_));
}

TEST_F(CourseManagerTest, ChecksumsOfCourseAndLibraries) {
  unsigned long courseCrc = 0, librariesCrc = 0;
  // GetCRC is handed a pointer to this local copy, not to the suite's shared course_.
  GUID guid = course_;
  ASSERT_TRUE(CourseManager::GetCRC(&guid, &courseCrc, &librariesCrc));
  CourseInfoC info;
  ASSERT_TRUE(info.Init(course_));
  CourseManager manager(nullptr);
  ASSERT_TRUE(manager.Init(&info, true));
  // The static query opens nothing on behalf of the caller, yet must agree with the checksum from
  // a manager that has the course open.
  EXPECT_EQ(courseCrc, manager.ComputeCRC().GetValue());
  const uint32_t library = manager.GetLibrary(0)->ComputeCRC().GetValue();
  // The libraries' value is a CRC taken over the checksums of the libraries, four bytes each with
  // the lowest first: 0x11223344 goes in as 44 33 22 11. With one library that makes four bytes.
  // Writing out the shifts keeps the test free of the host's byte order.
  const uint8_t le[4] = {uint8_t(library), uint8_t(library >> 8), uint8_t(library >> 16), uint8_t(library >> 24)};
  EXPECT_EQ(librariesCrc, crc32(0L, le, 4));

  GUID unknown = MakeGuid(0x55);
  // The values 7 and 9 are markers. They must still be there afterwards, as a failed query leaves
  // its outputs alone.
  unsigned long a = 7, b = 9;
  EXPECT_FALSE(CourseManager::GetCRC(&unknown, &a, &b));
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(b, 9u);
}

}  // namespace

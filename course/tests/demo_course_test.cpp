// The course that `make demo` registers: a synthetic old course converted by
// the course conversion program in a fresh install root, then read back
// through the catalogue and opened in mapped and in copy mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "course/course_info.h"
#include "course/mapped_course.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/process.h"
#include "testsupport/old_course_maker.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the converter as a child process against a temporary registry and install root, then
// follows what it registered: the key name gives the course's GUID, the GUID gives the file, and
// the file's header gives the id of its first library. Course and library files are each opened
// twice, once mapped and once copied, and must yield the same checksum and the same object bytes.
// OpenedFile supplies the overrides MappedCourseC needs and the walk that collects those bytes.
class OpenedFile : public MappedCourseC {
 public:
  explicit OpenedFile(bool mapped) { SetMappedMode(mapped); }
  // Nothing to work out: every Init in this test passes a null swap path.
  bool ComputeDesiredSwapSize(int) override { return true; }
  void UnloadData() override {}
  // Every object of the walk, loaded.
  std::vector<std::vector<uint8_t>> Objects() {
    std::vector<std::vector<uint8_t>> all;
    for (tagDescriptor* d = NextDescriptor(nullptr); d != nullptr; d = NextDescriptor(d)) {
      // Empty entries and refused loads are left out, so an object that loads in only one mode
      // makes the two lists differ.
      if (d->size <= 0 || !LoadMemObject(*d)) continue;
      const uint8_t* p = GetObjectData(*d);
      // Copied before the unload, after which the pointer may no longer be used.
      all.emplace_back(p, p + d->size);
      UnloadMemObject(*d);
    }
    return all;
  }
};

void ExpectBothModesAgree(const char* file) {
  OpenedFile mapped(true), copied(false);
  // A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
  ASSERT_TRUE(mapped.Init(file, nullptr)) << file << ": " << mapped.GetHeaderError();
  ASSERT_TRUE(copied.Init(file, nullptr)) << file;
  EXPECT_EQ(mapped.ComputeCRC().GetValue(), copied.ComputeCRC().GetValue());
  const auto objects = mapped.Objects();
  // Two empty lists would compare equal and prove nothing.
  EXPECT_FALSE(objects.empty()) << file;
  EXPECT_EQ(objects, copied.Objects()) << file;
}

TEST(DemoCourse, RegisteredCourseAndLibraryReadBack) {
  testsupport::TempDir root("verdanth-demo");
  testsupport::ScopedRegistry registry(root / "registry");
  const fs::path install = root / "install";
  fs::create_directories(install / "bin");
  // Links give the fresh root both programs without copying them.
  fs::create_symlink(DXTEX_PATH, install / "bin" / "dxtex");
  fs::create_symlink(QUARRIN_PATH, install / "bin" / "Quarrin");
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(product.SetString("InstallDir", install.c_str()));
  testsupport::oldcourse::OldCourseOptions options;
  options.width = 40;
  options.height = 80;
  options.imageSize = 16;
  testsupport::oldcourse::OldCourseContents contents;
  std::string error;
  const fs::path old = root / "old" / "LarkspurDowns";
  ASSERT_TRUE(testsupport::oldcourse::MakeOldCourse(old, options, &contents, &error)) << error;
  platform::ProcessOptions run;
  run.environment = {{"TAVRO_DRIVERNAME", ""}};
  const platform::ProcessResult result = platform::RunProcess({HOLTMERE_PATH, old.string()}, run);
  ASSERT_TRUE(result.Succeeded()) << platform::DescribeProcessResult(result);

  CRegistry courses(platform::HKEY_LOCAL_MACHINE, "Courses");
  std::vector<std::string> keys;
  ASSERT_TRUE(courses.EnumKeys(keys));
  // The registry is new for this test, so the single key can only come from this conversion.
  ASSERT_EQ(keys.size(), 1u);
  platform::GUID guid;
  ASSERT_TRUE(CGUIDUtils::GUIDFromString(keys[0].c_str(), &guid));
  CourseInfoC course;
  ASSERT_TRUE(course.Init(guid));
  EXPECT_STREQ(course.GetName(), "Larkspur Downs 2001");
  EXPECT_TRUE(fs::exists(course.GetFileName())) << course.GetFileName();
  EXPECT_EQ(course.GetDefaultSkydome(), 1);  // the converter writes no conditions ini
  ExpectBothModesAgree(course.GetFileName());

  OpenedFile opened(true);
  ASSERT_TRUE(opened.Init(course.GetFileName(), nullptr));
  // The id stored in the file must be the one it was registered under.
  EXPECT_EQ(*opened.GetGUID(), guid);
  // Guards the LibraryId(0) call below, which needs at least one library.
  ASSERT_GE(opened.GetHeader()->numLibraries, 1);
  LibraryInfoC library;
  ASSERT_TRUE(library.Init(opened.GetHeader()->LibraryId(0)));
  ExpectBothModesAgree(library.GetFileName());
}

}  // namespace

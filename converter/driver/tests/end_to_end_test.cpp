// The whole road on the synthetic sample course: a fresh install root with
// its registry store, the real texture tool and library builder in its bin
// folder, the image library loaded by name, and the course read back
// through the course file reader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "converter/state/conversion_tables.h"
#include "converter/driver/road.h"
#include "converter/hole/hole_model.h"
#include "formats/course/header_block.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/process.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"
#include "testsupport/course_summary.h"
#include "testsupport/old_course_maker.h"

namespace holtmere {
namespace {

namespace fs = std::filesystem;
using testsupport::oldcourse::MakeOldCourse;
using testsupport::oldcourse::OldCourseContents;
using testsupport::oldcourse::OldCourseOptions;

using testsupport::ReadText;

// What the road leaves in the work folder before it is emptied.
fs::path g_keepDescriptionAs;
// The stages in the order in which they began, emptied before each test. An empty list after a run
// in this process shows that the road was refused before its first stage.
std::vector<RoadStage> g_stages;
// At kHoles the library has been built from lib.ini and the clean-up has not yet begun, so the
// file can still be copied. A failed copy is not reported here; the test notices it by the missing
// text.
void KeepDescription(RoadStage stage) {
  g_stages.push_back(stage);
  if (stage == RoadStage::kHoles && !g_keepDescriptionAs.empty()) {
    std::string install;
    ReadInstallDir(&install);
    std::error_code ec;
    fs::copy_file(WorkFolder(install) + "/lib.ini", g_keepDescriptionAs, ec);
  }
}

// Gives each test its own install folder, registry store and sample course under one temporary
// folder. The tests then run the road either by ConvertCourse, by HoltmereMain in this process or
// as a separate program, and judge it by the outcome, the catalogue and the files left behind.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = root_ / "install";
    ::unsetenv("TAVRO_DRIVERNAME");  // the image library beside the program
    fs::create_directories(install_ / "bin");
    // The road starts its tools from the install folder's bin, so links put the real ones there. A
    // test can swap a tool by replacing its link; removing the link leaves the tool itself
    // untouched.
    fs::create_symlink(DXTEX_PATH, install_ / "bin" / "dxtex");
    fs::create_symlink(QUARRIN_PATH, install_ / "bin" / "Quarrin");
    CRegistry product(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(product.SetString("InstallDir", install_.c_str()));
    // The conversion tables and the hook are global to the process, so rows left by an earlier
    // test would otherwise mix with this course's.
    ResetConversionTables();
    SetDominantTerrainType(3);
    g_stages.clear();
    g_keepDescriptionAs.clear();
    SetRoadStageHook(KeepDescription);
    // One test changes the working directory into the temporary folder; TearDown needs this path
    // to lead out again before that folder goes.
    ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
  }
  void TearDown() override {
    SetRoadStageHook(nullptr);
    EXPECT_EQ(chdir(cwd_), 0);
    ResetConversionTables();
  }
  // Width, height and image size are set here whatever the caller passed, which keeps the samples
  // small. contents_ is overwritten by each call and describes the course made last.
  fs::path MakeCourse(const std::string& folder, OldCourseOptions options = {}) {
    options.width = 40;
    options.height = 80;
    options.imageSize = 16;
    std::string error;
    const fs::path dir = root_ / "old" / folder;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(MakeOldCourse(dir, options, &contents_, &error)) << error;
    return dir;
  }
  // Running the program's main function inside the test lets it read Outcome() and g_stages
  // afterwards, which a separate process would keep to itself. The folder is passed as the one
  // argument, and errors receives what was written to standard error.
  int RunInProcess(const fs::path& folder, std::string* errors) {
    std::string arg = folder.string();
    char* argv[] = {const_cast<char*>("Holtmere"), arg.data(), nullptr};
    testing::internal::CaptureStderr();
    const int rc = HoltmereMain(2, argv);
    *errors = testing::internal::GetCapturedStderr();
    return rc;
  }
  std::vector<std::string> CourseKeys() {
    CRegistry courses(platform::HKEY_LOCAL_MACHINE, "Courses");
    std::vector<std::string> keys;
    // A store without the Courses key gives an empty list, so "nothing registered" and "no
    // catalogue yet" look the same to the tests.
    if (courses.KeyExists()) courses.EnumKeys(keys);
    return keys;
  }
  // The order of these members matters: root_ is taken from dir_ and registry_ from root_. They
  // are destroyed in reverse, so the registry scope ends before the temporary folder does.
  testsupport::TempDir dir_{"holtmere-e2e"};
  fs::path root_ = dir_.path(), install_;
  testsupport::ScopedRegistry registry_{root_ / "registry"};
  char cwd_[4096];
  OldCourseContents contents_;
};

TEST_F(EndToEnd, ConvertsTheSampleCourse) {
  OldCourseOptions options;
  // Leaves 17 of the 18 holes, which the counts further down rely on.
  options.missingHoles = {5};
  MakeCourse("Larkspur", options);
  g_keepDescriptionAs = root_ / "lib.ini";

  // The folder given without any separator: its name is the whole text.
  ASSERT_EQ(chdir((root_ / "old").c_str()), 0);
  // Zero-filled, so name starts out empty and the later check shows that the road has set it.
  ConvertRequest request{};
  std::strcpy(request.folder, "Larkspur");
  ASSERT_TRUE(ConvertCourse(&request)) << "outcome " << Outcome();
  EXPECT_EQ(Outcome(), kOutcomeCompleted);
  // This is the folder's name, which also names the output folder. The course's own name,
  // "Larkspur Downs 2001", names the course file and the catalogue entry.
  EXPECT_STREQ(request.name, "Larkspur");

  const fs::path output = install_ / "courses" / "Larkspur";
  const fs::path courseFile = output / "Larkspur Downs 2001.kqd";
  EXPECT_TRUE(fs::exists(courseFile));
  EXPECT_FALSE(fs::exists(install_ / "courses" / "vivfiles")) << "the work folder is removed";

  // The library description: BMP rows first, used textures only, the
  // duplicate once, the panorama of the first description that names one.
  const std::string ini = ReadText(root_ / "lib.ini");
  ASSERT_FALSE(ini.empty());
  // rfind with position 0 can match at the very start alone, so this tests how the text begins.
  EXPECT_EQ(ini.rfind("[Terrain Textures]\r\n0=FWY_texture.bmp,-1\r\n1=SND_texture.bmp,-1\r\n", 0), 0u);
  for (const char* row : {"=oak.dds,-1\r\n", "=pine.dds,-1\r\n", "=flag.dds,-1\r\n"})
    EXPECT_NE(ini.find(row), std::string::npos) << row;
  EXPECT_EQ(ini.find("bush"), std::string::npos) << "an unused texture is dropped";
  // The first and the last match are at the same place, so the row occurs exactly once.
  EXPECT_EQ(ini.find("oak.dds,-1"), ini.rfind("oak.dds,-1"));
  EXPECT_NE(ini.find("temp=" + output.string() + "\r\n"), std::string::npos);
  EXPECT_NE(ini.find("[panorama]\r\n0=pan01.dds\r\n1=pan02.dds\r\n2=pan03.dds\r\n3=pan04.dds\r\nAspectRatio="),
            std::string::npos);
  EXPECT_NE(ini.find("yShift=-3000\r\nBowlTexture=RGH_texture.bmp\r\nNumTextures=4\r\nDummyTexture=SND_texture.bmp\r\n"),
            std::string::npos);

  // The first oak (objects.viv, 16 x 24) won over the later one (16 x 16).
  int oakRow = -1;
  for (int row = g_textureTable.firstConvertedRow; row < g_textureTable.rowCount; ++row)
    if (std::strcmp(TextureRowName(row), "oak") == 0) oakRow = row;
  // A row of -1 means that no oak was found, and the size lookups below must not be given it.
  ASSERT_GE(oakRow, 0);
  EXPECT_EQ(TextureRowSize(oakRow).width, 16);
  EXPECT_EQ(TextureRowSize(oakRow).height, 24);

  // The catalogue and the files, read back.
  const testsupport::summary::CatalogueSummary s = testsupport::summary::SummarizeCatalogue();
  ASSERT_EQ(s.courses.size(), 1u);
  const testsupport::summary::CourseSummary& c = s.courses[0];
  EXPECT_EQ(c.name, "Larkspur Downs 2001");
  EXPECT_EQ(c.filename, courseFile.string());
  ASSERT_TRUE(c.fileRead) << c.error;
  ASSERT_EQ(c.holes.size(), 17u) << "hole 5 has no hole archive";
  for (const testsupport::summary::HoleSummary& h : c.holes) {
    EXPECT_NE(h.number, 5);
    // Hole numbers start at 1 and the arrays at 0. Hole 6 is compared with element 5, although it
    // is the fifth hole in the file once hole 5 is gone.
    EXPECT_EQ(h.par, contents_.par[h.number - 1]) << h.number;
    EXPECT_EQ(h.handicap, contents_.handicap[h.number - 1]) << h.number;
    EXPECT_EQ(h.tees, 5) << h.number;
    EXPECT_EQ(h.pins, 3) << h.number;
  }
  // These are lower bounds: on average more than 40 triangles and more than one object for each of
  // the 17 holes.
  EXPECT_GT(c.triangles, 17 * 40);
  EXPECT_GT(c.objects, 17);
  ASSERT_EQ(s.libraries.size(), 1u);
  ASSERT_TRUE(s.libraries[0].fileRead) << s.libraries[0].error;
  EXPECT_EQ(s.libraries[0].name, "Larkspur Downs 2001");
  // Eight terrain images, three used object textures (oak, pine, flag) and four panorama images:
  // at least 15.
  EXPECT_GE(s.libraries[0].textures, 8 + 3 + 4);
  const std::vector<std::string>& names = s.libraries[0].textureNames;
  for (const char* name : {"FWY_texture.bmp", "oak.dds", "pine.dds", "flag.dds", "pan04.dds"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(std::find(names.begin(), names.end(), "bush.dds"), names.end());
  ASSERT_FALSE(c.libraries.empty());
  // The course file points to its library by GUID, so a mismatch would leave the course without
  // its textures.
  EXPECT_EQ(c.libraries[0], s.libraries[0].guid);
  std::ostringstream printed;
  EXPECT_TRUE(testsupport::summary::PrintSummary(s, printed));
}

// Converts the same sample twice, once for each order of the fields in a terrain line, and expects
// the same physics blocks from both.
TEST_F(EndToEnd, BothTerrainLineFormsGiveEveryTerrainTextureItsBlock) {
  // The first line of each terrain type's physics block, as the library
  // description must carry it under the type's TEXTURES.FSH image.
  const std::pair<const char*, const char*> blocks[] = {
      {"FWY", "coefs0=0.95, 0.95, 0.09, 0.25, 0.7, 0.7, 0.375, 0.3, 60.0, 0.2"},
      {"SND", "Description=Bunker Sand"},
      {"RGH", "Description=Rough"},
      {"WED", "Description=Weed Rough"},
      {"WTR", "coefs0=0.3, 0.3, 0.001, 0.01, 0.7, 0.7, 0.375, 10.0, 0.01, 0.2"},
      {"TEE", "Lie Text0=Tee Box"},
      {"GRN", "Lie Text0=Green"},
      {"FRG", "Lie Text0=Fringe"},
  };
  for (const bool nameFirst : {false, true}) {
    SCOPED_TRACE(nameFirst ? "TEXTURE FAIRWAY 1 FWY" : "TEXTURE 1 FWY");
    // The second round runs in the same process and would otherwise start from the first round's
    // rows. SetUp's preparation is therefore repeated here for both rounds.
    ResetConversionTables();
    SetDominantTerrainType(3);
    OldCourseOptions options;
    options.terrainLinesNameFirst = nameFirst;
    // The two rounds differ in folder and course name, so the catalogue has to end with two
    // entries and the second is not taken for a repeat.
    options.name = nameFirst ? "Named Lines" : "Typed Lines";
    const fs::path course = MakeCourse(nameFirst ? "NameFirst" : "TypeFirst", options);
    g_keepDescriptionAs = root_ / (course.filename().string() + ".ini");
    ConvertRequest request{};
    std::snprintf(request.folder, sizeof request.folder, "%s", course.c_str());
    ASSERT_TRUE(ConvertCourse(&request)) << "outcome " << Outcome();
    const std::string ini = ReadText(g_keepDescriptionAs);
    for (const auto& [image, firstLine] : blocks)
      EXPECT_NE(ini.find("\r\n[" + std::string(image) + "_texture.bmp]\r\n" + firstLine + "\r\n"), std::string::npos)
          << image;
    EXPECT_NE(ini.find("BowlTexture=RGH_texture.bmp\r\n"), std::string::npos);
  }
  EXPECT_EQ(CourseKeys().size(), 2u);
}

// A texture that cannot be converted is reported on standard error but does not end the road: the
// program still returns 0, and the damaged texture keeps its place in the library without data.
TEST_F(EndToEnd, OneBrokenObjectImageLeavesItsTextureMissingAndTheCourseConverts) {
  OldCourseOptions options;
  options.brokenTexture = "pine";
  const fs::path course = MakeCourse("Broken", options);
  std::string errors;
  ASSERT_EQ(RunInProcess(course, &errors), 0) << errors;
  EXPECT_NE(errors.find("Holtmere: texture pine could not be converted"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("texture oak could not"), std::string::npos) << errors;
  ASSERT_EQ(CourseKeys().size(), 1u);

  const testsupport::summary::CatalogueSummary s = testsupport::summary::SummarizeCatalogue();
  ASSERT_EQ(s.courses.size(), 1u);
  ASSERT_TRUE(s.courses[0].fileRead) << s.courses[0].error;
  EXPECT_EQ(s.courses[0].holes.size(), 18u);
  ASSERT_EQ(s.libraries.size(), 1u);
  ASSERT_TRUE(s.libraries[0].fileRead) << s.libraries[0].error;
  const std::vector<std::string>& names = s.libraries[0].textureNames;
  const auto pine = std::find(names.begin(), names.end(), "pine.dds");
  // If the name were dropped, the textures after it would move up by one place.
  ASSERT_NE(pine, names.end()) << "the texture stays in the library";
  ASSERT_NE(std::find(names.begin(), names.end(), "oak.dds"), names.end());

  // Its texture entry holds no data; the others do.
  formats::ContainerFile library;
  std::string why;
  ASSERT_TRUE(library.Open(s.libraries[0].filename, &why)) << why;
  // The position in the name list is also the index in the library's texture table, which the loop
  // below relies on.
  const int pineIndex = int(pine - names.begin());
  for (int i = 0; i < int(names.size()); ++i) {
    const tagDescriptor* d = library.Block().TableEntry(kSlotTextures, i);
    ASSERT_NE(d, nullptr);
    // Compares two conditions, so it fails both when pine has data and when another texture has
    // none.
    EXPECT_EQ(d->size == 0, i == pineIndex) << names[size_t(i)];
  }
}

TEST_F(EndToEnd, AnOutputPathLongerThanTheFolderRecordIsRefusedBeforeAnythingIsWritten) {
  // A course folder and an install folder that each fit the folder record,
  // but make "<install>/courses/<folder>" 300 characters long.
  const std::string folder(150, 'L');
  const fs::path course = MakeCourse(folder);
  // Works back from 300: less the root, one slash, the 9 characters of "/courses/" and the 150 of
  // the folder. A root of 30 characters leaves 110 for this name, and 30 + 1 + 110 + 9 + 150 is
  // 300 again.
  const fs::path install = root_ / std::string(300 - root_.string().size() - 1 - 9 - folder.size(), 'i');
  const std::string output = install.string() + "/courses/" + folder;
  ASSERT_EQ(output.size(), 300u);
  fs::create_directories(install);
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  // Replaces the install folder that SetUp registered. The new one has no bin folder and no tools,
  // which does not matter as long as the refusal comes before they are needed.
  ASSERT_TRUE(product.SetString("InstallDir", install.c_str()));

  std::string errors;
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeError);
  // The message has to name the full path that is too long, so that the user can see which folder
  // to shorten.
  EXPECT_NE(errors.find("Holtmere: the path " + output + " is longer than the 255 characters"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(g_stages.empty()) << "nothing is unpacked";
  // Even the courses folder, which taking the work folder's lock would create, must be absent; the
  // length check therefore has to come before the lock.
  EXPECT_TRUE(fs::is_empty(install)) << "nothing is written";
  EXPECT_TRUE(CourseKeys().empty());
  CRegistry libraries(platform::HKEY_LOCAL_MACHINE, "Libraries");
  // Not even an empty Libraries key may have been created.
  EXPECT_FALSE(libraries.KeyExists());
}

TEST_F(EndToEnd, ProgramConvertsOnceAndRefusesASecondTime) {
  const fs::path course = MakeCourse("Second");
  platform::ProcessOptions env;
  // The first conversion runs as a separate program, so nothing of it stays in this process's
  // tables. The refusal below can rest on nothing but the registry and the files on disk.
  const platform::ProcessResult first = platform::RunProcess({HOLTMERE_PATH, course.string()}, env);
  ASSERT_TRUE(first.Succeeded()) << platform::DescribeProcessResult(first);
  ASSERT_EQ(CourseKeys().size(), 1u);

  std::string errors;
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeConvertedTwice);
  EXPECT_NE(errors.find("Courses cannot be converted twice."), std::string::npos) << errors;
  // The hook does not see the separate program, so this list speaks of the second run alone.
  EXPECT_TRUE(g_stages.empty()) << "nothing is unpacked";
  EXPECT_FALSE(fs::exists(install_ / "courses" / "vivfiles"));
}

// A folder without a course description and a folder that does not exist end with the same
// outcome, and the first is shown to leave the install folder and the catalogue as they were.
TEST_F(EndToEnd, FolderWithoutDescriptionWritesNothing) {
  fs::create_directories(root_ / "old" / "Empty");
  std::string errors;
  EXPECT_EQ(RunInProcess(root_ / "old" / "Empty", &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeNotACourse);
  EXPECT_NE(errors.find("This directory does not contain a valid course."), std::string::npos) << errors;
  // The sample install has no courses folder at first, so its absence shows that the refusal came
  // before one was made.
  EXPECT_FALSE(fs::exists(install_ / "courses"));
  EXPECT_TRUE(CourseKeys().empty());

  EXPECT_EQ(RunInProcess(root_ / "old" / "NoSuchFolder", &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeNotACourse);
}

// Takes the two outside tools away in turn. Whichever fails, the course must stay out of the
// catalogue and the work folder must be gone.
TEST_F(EndToEnd, ToolFailuresEndTheRoadUnregisteredAndClean) {
  const fs::path course = MakeCourse("Tools");
  std::string errors;

  // A library builder that ends well but registers nothing.
  fs::remove(install_ / "bin" / "Quarrin");
  fs::create_symlink("/bin/true", install_ / "bin" / "Quarrin");
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeError);
  EXPECT_TRUE(CourseKeys().empty());
  EXPECT_FALSE(fs::exists(install_ / "courses" / "vivfiles")) << "emptied on failure too";

  // A texture tool that cannot be started.
  ResetConversionTables();
  // With the link gone there is no program to start at all, which is a different failure from a
  // tool that runs and ends badly.
  fs::remove(install_ / "bin" / "dxtex");
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeError);
  EXPECT_NE(errors.find("An error occured during the conversion of this course."), std::string::npos);
  EXPECT_TRUE(CourseKeys().empty());
  EXPECT_FALSE(fs::exists(install_ / "courses" / "vivfiles"));
}

// The refusal may come after the first stages have begun, but it has to come before the textures
// are compressed.
TEST_F(EndToEnd, CourseFolderNamedLikeTheWorkFolderIsRefused) {
  // Its output folder would be the work folder, which the clean-up empties:
  // the course would be registered without its files.
  const fs::path course = MakeCourse("vivfiles");
  std::string errors;
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeError);
  EXPECT_TRUE(CourseKeys().empty());
  EXPECT_EQ(std::find(g_stages.begin(), g_stages.end(), RoadStage::kCompressTextures), g_stages.end());
  // The folder is absent although the course bears its name: the run has cleaned up and left no
  // output folder in its place.
  EXPECT_FALSE(fs::exists(install_ / "courses" / "vivfiles"));
}

TEST_F(EndToEnd, ProductKeyAndInstallFolderChecks) {
  const fs::path course = MakeCourse("Keys");
  std::string errors;
  CRegistry product(platform::HKEY_LOCAL_MACHINE);
  // ReadInstallDir answers false for an empty text, so a value that exists but names no folder is
  // treated as "not installed".
  ASSERT_TRUE(product.SetString("InstallDir", ""));
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_EQ(Outcome(), kOutcomeNotInstalled);
  EXPECT_TRUE(CourseKeys().empty());

  ::setenv("GREENHOLLOW_REGISTRY", (root_ / "empty-registry").c_str(), 1);
  // The store now lies in a folder that this test has not filled, so the product key itself is
  // missing and not just its value.
  EXPECT_EQ(RunInProcess(course, &errors), 1);
  EXPECT_NE(errors.find("Greenhollow 2003 not installed."), std::string::npos) << errors;
}

}  // namespace
}  // namespace holtmere

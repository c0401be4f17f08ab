// The real program under hostile names, odd files, damaged input, failures
// late in the road, kills at any point and two runs on one install.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "converter/driver/road.h"
#include "converter/state/conversion_tables.h"
#include "outside/utils/registry.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/course_summary.h"
#include "testsupport/file_io.h"
#include "testsupport/old_course_maker.h"
#include "testsupport/temp_dir.h"

namespace holtmere {
namespace {

namespace fs = std::filesystem;
using testsupport::oldcourse::MakeOldCourse;
using testsupport::oldcourse::OldCourseContents;
using testsupport::oldcourse::OldCourseOptions;
using testsupport::summary::CatalogueSummary;
using testsupport::summary::SummarizeCatalogue;

// A status of -1 means that the program did not start or was ended by a signal, so it cannot be
// mistaken for an exit code.
struct RunResult {
  int status = -1;
  std::string errors;
};

// Each test gets its own install folder and registry below a temporary root. The program runs as a
// separate process and reads InstallDir from the same store that the fixture writes, so a test can
// steer it through that value and inspect the catalogue afterwards.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TAVRO_DRIVERNAME");
    fs::create_directories(install_ / "bin");
    // Links to the real tools stand in bin, where the program expects its helpers. Being links,
    // they need care when a test changes owners below root_.
    fs::create_symlink(DXTEX_PATH, install_ / "bin" / "dxtex");
    fs::create_symlink(QUARRIN_PATH, install_ / "bin" / "Quarrin");
    CRegistry product(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(product.SetString("InstallDir", install_.c_str()));
    ResetConversionTables();
  }
  void TearDown() override { ResetConversionTables(); }

  // Width, height and image size are overwritten whatever the caller passes; the other options are
  // kept. EXPECT is used because ASSERT needs a function returning void, so a course that could
  // not be made is reported but the path is still returned.
  fs::path MakeCourse(const fs::path& dir, OldCourseOptions options = {}) {
    options.width = 24;
    options.height = 48;
    options.imageSize = 8;
    std::string error;
    OldCourseContents contents;
    EXPECT_TRUE(MakeOldCourse(dir, options, &contents, &error)) << error;
    return dir;
  }
  // A string literal picks this overload and is placed below root_/old. A caller with an fs::path
  // gets the other one, which uses the path as given.
  fs::path MakeCourse(const char* folder, OldCourseOptions options = {}) {
    return MakeCourse(root_ / "old" / folder, options);
  }

  // Runs the real program; a run that hangs is killed after 60 seconds.
  static RunResult Holtmere(const fs::path& course) {
    // The capture redirects the stderr descriptor itself, which the started process inherits, so
    // the program's messages end up in errors.
    testing::internal::CaptureStderr();
    const platform::ProcessResult r =
        platform::RunProcess({"timeout", "-s", "KILL", "60", HOLTMERE_PATH, course.string()});
    RunResult run;
    run.errors = testing::internal::GetCapturedStderr();
    // A run cut off by the timeout gives -1 or the exit code of timeout, neither of which is the 0
    // or 1 the tests ask for. A hang therefore shows up as a wrong status.
    run.status = r.started && !r.signaled ? r.exit_code : -1;
    return run;
  }

  bool CoursesKeyExists() {
    CRegistry product(platform::HKEY_LOCAL_MACHINE);
    return product.KeyExists("Courses");
  }

  // Every course and library the catalogue holds is complete, its file
  // reads, and every library belongs to a registered course.
  static void ExpectConsistentCatalogue(const CatalogueSummary& s, bool allowIncompleteCourses) {
    std::vector<std::string> used;
    for (const auto& c : s.courses) {
      // An entry with neither file name nor name may be left by a killed run. With the flag false
      // it is not skipped and fails both checks below.
      if (c.filename.empty() && c.name.empty() && allowIncompleteCourses) continue;  // not a course
      EXPECT_FALSE(c.filename.empty()) << c.guid;
      EXPECT_FALSE(c.name.empty()) << c.guid;
      EXPECT_TRUE(c.fileRead) << c.guid << ": " << c.error;
      // Collects the libraries that courses refer to, so that the second loop can find one that no
      // course uses.
      used.insert(used.end(), c.libraries.begin(), c.libraries.end());
    }
    if (allowIncompleteCourses) return;  // a killed run may leave its library until it runs again
    for (const auto& l : s.libraries) {
      EXPECT_TRUE(l.fileRead) << l.guid << ": " << l.error;
      EXPECT_NE(std::find(used.begin(), used.end(), l.guid), used.end()) << "library without its course " << l.guid;
    }
  }

  // The temporary folder is declared first and so is destroyed last, after the registry stored
  // inside it.
  testsupport::TempDir dir_{"holtmere-hostile"};
  fs::path root_ = dir_.path(), install_ = root_ / "install";
  testsupport::ScopedRegistry registry_{root_ / "registry"};
};

TEST_F(Hostile, FolderNamesThatWouldRewriteTheDescriptionAreRefusedBeforeAnythingIsWritten) {
  // In the first name the line breaks would end the current line of a description file and open a
  // [Sound0] section of their own. The loop shares one install, so anything written for one name
  // would also be noticed by the checks for the next.
  for (const char* name : {"Evil\r\n[Sound0]\r\nName=/etc/hostname\r\n", "Back\\slash", "Tab\tbed"}) {
    SCOPED_TRACE(name);
    const fs::path course = MakeCourse(name);
    const RunResult run = Holtmere(course);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("cannot be converted"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(install_ / "courses")) << "nothing is written";
    EXPECT_FALSE(CoursesKeyExists());
  }
}

TEST_F(Hostile, FifosAndDamagedArchivesAreSkippedWithTheirReasons) {
  const fs::path course = MakeCourse("Pipes");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The program has to look at the file type before it opens the file.
  ASSERT_EQ(::mkfifo((course / "extra.viv").c_str(), 0644), 0);
  // mkfifo fails if the path exists, so the real hole file has to go first.
  fs::remove(course / "H03.hbf");
  ASSERT_EQ(::mkfifo((course / "H03.hbf").c_str(), 0644), 0);
  // The file stops two bytes after its four-letter tag, so the archive header is cut short.
  ASSERT_TRUE(testsupport::WriteFile(course / "damaged.viv", std::string("BIGF\x01\x02", 6)));

  const RunResult run = Holtmere(course);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("archive extra.viv skipped: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("not a regular file"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("archive damaged.viv skipped: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("hole 3 skipped: "), std::string::npos) << run.errors;
  const CatalogueSummary s = SummarizeCatalogue();
  ASSERT_EQ(s.courses.size(), 1u);
  // 18 holes less the one replaced by a FIFO leaves 17. Skipping a hole or an archive does not
  // stop the course from being converted.
  EXPECT_EQ(s.courses[0].holes.size(), 17u);
}

TEST_F(Hostile, FifoAsCourseDescriptionIsRefusedWithoutWaiting) {
  const fs::path course = root_ / "old" / "PipeOnly";
  fs::create_directories(course);
  ASSERT_EQ(::mkfifo((course / "Course.dat").c_str(), 0644), 0);
  const RunResult run = Holtmere(course);
  // A run that blocked on the FIFO would be killed after 60 seconds and would not return 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("Course.dat: not a regular file"), std::string::npos) << run.errors;
}

TEST_F(Hostile, CourseWithoutAnyHoleFailsAndRegistersNothing) {
  OldCourseOptions options;
  // Leaves out holes 1 to 18, so each is skipped with a reason and the course ends with none.
  for (int k = 1; k <= 18; ++k) options.missingHoles.push_back(k);
  const fs::path course = MakeCourse("Holeless", options);
  const RunResult run = Holtmere(course);
  EXPECT_EQ(run.status, 1) << run.errors;
  EXPECT_NE(run.errors.find("hole 1 skipped: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("no hole of the course could be loaded"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("Course Conversion has completed"), std::string::npos) << run.errors;
  const CatalogueSummary s = SummarizeCatalogue();
  EXPECT_TRUE(s.courses.empty());
  // The library is built before the holes are loaded, so by the time the run fails it has to be
  // removed again, from the catalogue as well as from disk.
  EXPECT_TRUE(s.libraries.empty()) << "the library is taken back";
  EXPECT_FALSE(fs::exists(install_ / "courses" / "Holeless"));
}

TEST_F(Hostile, LibraryIsTakenBackWhenTheCourseFileCannotBeWritten) {
  const fs::path course = MakeCourse("Blocked");
  // A folder where the course file goes.
  fs::create_directories(install_ / "courses" / "Blocked" / "Larkspur Downs 2001.kqd" / "x");
  // The folder in the way is not empty, so it can be neither overwritten as a file nor replaced by
  // a rename. The failure comes after the library was made, and both its entry and its .lib file
  // must be gone. The course folder is not checked, since the test made it itself.
  const RunResult run = Holtmere(course);
  EXPECT_EQ(run.status, 1) << run.errors;
  const CatalogueSummary s = SummarizeCatalogue();
  EXPECT_TRUE(s.courses.empty());
  EXPECT_TRUE(s.libraries.empty());
  EXPECT_FALSE(fs::exists(install_ / "courses" / "Blocked" / "Larkspur Downs 2001.lib"));
}

TEST_F(Hostile, FailuresNameTheirRealCause) {
  // A course folder path of 256 characters or more.
  fs::path deep = root_ / "old";
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  // Each pass of the loop adds 41 characters, a separator and 40 letters, so the path ends up
  // between 300 and 340 long. That is past the limit of the program, while each folder name stays
  // short enough for the file system.
  const RunResult longPath = Holtmere(MakeCourse(deep));
  EXPECT_EQ(longPath.status, 1);
  EXPECT_NE(longPath.errors.find("characters long"), std::string::npos) << longPath.errors;
  // The negative checks in this test matter as much as the positive ones: a general message must
  // not hide the specific cause.
  EXPECT_EQ(longPath.errors.find("not contain a valid course"), std::string::npos) << longPath.errors;

  // An install folder path too long for the install folder buffer.
  const fs::path course = MakeCourse("Causes");
  {
    CRegistry product(platform::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(product.SetString("InstallDir", ("/" + std::string(300, 'i')).c_str()));
  }
  const RunResult longInstall = Holtmere(course);
  EXPECT_EQ(longInstall.status, 1);
  // The slash and 300 letters make 301 characters. The same course can be used again because none
  // of these runs gets far enough to register it.
  EXPECT_NE(longInstall.errors.find("InstallDir is 301 characters long"), std::string::npos) << longInstall.errors;
  EXPECT_EQ(longInstall.errors.find("not installed"), std::string::npos) << longInstall.errors;

  // A damaged store file of the product key.
  const fs::path values =
      platform::RegistryKeyDirectory(platform::HKEY_LOCAL_MACHINE, GetProductKey()) / platform::kRegistryValuesFile;
  // This step comes last because it overwrites the whole values file of the product key, including
  // the InstallDir set above.
  ASSERT_TRUE(testsupport::WriteFile(values, "\"InstallDir\"=garbage\n"));
  const RunResult damaged = Holtmere(course);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.errors.find("a store file is damaged"), std::string::npos) << damaged.errors;
  EXPECT_EQ(damaged.errors.find("Administrator"), std::string::npos) << damaged.errors;
}

TEST_F(Hostile, ReadOnlyCatalogueIsReportedAsNoAccess) {
  const fs::path course = MakeCourse("ReadOnly");
  const fs::path courses = platform::RegistryKeyDirectory(platform::HKEY_LOCAL_MACHINE, GetProductKey()) / "Courses";
  // The key's folder is made in advance so that its permissions can be taken away before the
  // program runs.
  fs::create_directories(courses);
  // Permission bits do not hold root back, so under root the program has to run as another user
  // for the read-only folder to have an effect.
  const bool root = ::geteuid() == 0;
  // lchown changes the links in bin themselves. chown would follow them and change the owner of
  // the real tools.
  if (root) {
    // The program runs as "nobody", who owns everything but the Courses key.
    for (const auto& e : fs::recursive_directory_iterator(root_))
      ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
    // The recursive iterator does not return the folder it starts from, so root_ needs a call of
    // its own.
    ASSERT_EQ(::chown(root_.c_str(), 65534, 65534), 0);
    // The loop above gave this folder away with the rest. Taking it back must come after it, or
    // "nobody" would own the folder and could change its mode.
    ASSERT_EQ(::chown(courses.c_str(), 0, 0), 0);
  }
  ASSERT_EQ(::chmod(courses.c_str(), 0555), 0);
  testing::internal::CaptureStderr();
  // The child is forked while stderr is captured and so inherits the redirection.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group must change first: after setuid the process no longer has the right to call
    // setgid. The codes 99 and 98 tell a failed set-up from the exit status 1 expected of the
    // program.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    const char* argv[] = {HOLTMERE_PATH, course.c_str(), nullptr};
    ::execv(argv[0], const_cast<char**>(argv));
    ::_exit(98);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string errors = testing::internal::GetCapturedStderr();
  ::chmod(courses.c_str(), 0755);
  // The write permission is given back before this assertion, which can leave the test early, so
  // that the temporary folder can still be removed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_NE(errors.find("the course catalogue cannot be written: access denied"), std::string::npos) << errors;
  EXPECT_NE(errors.find("You must have Administrator access"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("cannot be converted twice"), std::string::npos) << errors;
}

// ---- Kills at any point ------------------------------------------------------

int g_killAtRewrite = 0;  // the n-th rewrite (counting both of its stages) ends the process
int g_rewriteStages = 0;
// Has a meaning only while g_killAtAStage is true.
RoadStage g_killAtStage;
bool g_killAtAStage = false;
// Differs from the 0 and 1 that the tests expect of the program, so the parent can tell a planned
// kill from a normal end.
constexpr int kKilled = 77;

// The counter is raised before the comparison, so the first call is number 1 and a g_killAtRewrite
// of 0 matches no call.
void KillAtRewrite(int) {
  if (++g_rewriteStages == g_killAtRewrite) ::_exit(kKilled);
}
void KillAtStage(RoadStage stage) {
  if (g_killAtAStage && stage == g_killAtStage) ::_exit(kKilled);
}

// Runs the program in a child that ends abruptly at the chosen point, as a
// kill does: no destructor, no clean-up.
int RunKilledAt(const fs::path& course) {
  // The child gets a copy of the globals, so the caller has to set the kill point before this
  // call. The count and the hooks set below exist in the child alone and leave the parent's own
  // registry access untouched.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    g_rewriteStages = 0;
    platform::registry_testing::SetRewriteHook(KillAtRewrite);
    // The hooks are function pointers in memory and would not survive an exec. That is why the
    // child calls HoltmereMain directly instead of starting the program file.
    SetRoadStageHook(KillAtStage);
    // argv needs writable characters, so the path is held in a string that lives until
    // HoltmereMain returns.
    std::string arg = course.string();
    char* argv[] = {const_cast<char*>("Holtmere"), arg.data(), nullptr};
    ::_exit(HoltmereMain(2, argv));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One place to end the run. With atStage true, stage decides and rewrite is 0; otherwise rewrite
// decides and stage is ignored, so the kHoles in those rows is a mere filler. The name becomes
// part of the test name.
struct KillPoint {
  const char* name;
  bool atStage;
  RoadStage stage;
  int rewrite;  // with atStage false: the n-th call of the rewrite hook
};

class KilledRun : public Hostile, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledRun, ThenRunAgainConverts) {
  const fs::path course = MakeCourse("Killed");
  const KillPoint& p = GetParam();
  g_killAtAStage = p.atStage;
  g_killAtStage = p.stage;
  // 0 turns the rewrite kill off when a stage is the target, so one kind of kill is active at a
  // time.
  g_killAtRewrite = p.atStage ? 0 : p.rewrite;
  const int killed = RunKilledAt(course);
  g_killAtAStage = false;
  g_killAtRewrite = 0;
  // Checked before the second run: whatever the kill left behind, an entry with a file name or a
  // name must be complete and its file readable.
  ExpectConsistentCatalogue(SummarizeCatalogue(), true);

  const RunResult again = Holtmere(course);
  if (killed == kKilled) {
    // Both ends are right. A kill before the course was registered lets the second run convert it,
    // while a kill after that, such as during clean-up, makes the second run refuse.
    EXPECT_TRUE(again.status == 0 || again.errors.find("cannot be converted twice") != std::string::npos)
        << again.errors;
  } else {
    // The run got past every rewrite: it converted, and a second run says so.
    EXPECT_EQ(killed, 0);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find("cannot be converted twice"), std::string::npos) << again.errors;
  }
  const CatalogueSummary s = SummarizeCatalogue();
  // Holds on every path: the second run must neither double the course nor leave an orphaned
  // library of the killed run, hence the strict check below. Three rewrites of two stages each
  // give calls 1 to 6; call 5, for example, is the third rewrite half-written. Call 7 is not
  // reached, so that run ends with 0.
  ASSERT_EQ(s.courses.size(), 1u);
  ASSERT_EQ(s.libraries.size(), 1u);
  ExpectConsistentCatalogue(s, false);
}

// Each stage of the road, and each rewrite of a values file by the program
// itself, half-written (odd calls) and complete but not yet in place (even
// calls): the product key check, its clean-up and the course entry. The
// last point lies past every rewrite.
INSTANTIATE_TEST_SUITE_P(
    AnyPoint, KilledRun,
    ::testing::Values(KillPoint{"Extract", true, RoadStage::kExtractArchives, 0},
                      KillPoint{"Compress", true, RoadStage::kCompressTextures, 0},
                      KillPoint{"Library", true, RoadStage::kBuildLibrary, 0},
                      KillPoint{"Holes", true, RoadStage::kHoles, 0},
                      KillPoint{"WriteCourse", true, RoadStage::kWriteCourse, 0},
                      KillPoint{"CleanUp", true, RoadStage::kCleanUp, 0},
                      KillPoint{"Rewrite1", false, RoadStage::kHoles, 1},
                      KillPoint{"Rewrite2", false, RoadStage::kHoles, 2},
                      KillPoint{"Rewrite3", false, RoadStage::kHoles, 3},
                      KillPoint{"Rewrite4", false, RoadStage::kHoles, 4},
                      KillPoint{"Rewrite5", false, RoadStage::kHoles, 5},
                      KillPoint{"Rewrite6", false, RoadStage::kHoles, 6},
                      KillPoint{"PastTheLast", false, RoadStage::kHoles, 7}),
    [](const ::testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

TEST_F(Hostile, TwoConversionsAtOnceBothEndClearly) {
  const fs::path alpha = MakeCourse("Alpha");
  OldCourseOptions other;
  // The second course needs a name of its own, or the two would count as the same course.
  other.name = "Bramble Heath";
  const fs::path beta = MakeCourse("Beta", other);

  // Two courses on one install: both convert, one after the other.
  RunResult a, b;
  // One capture spans both runs because googletest allows a single stderr capture at a time. The
  // Holtmere helper starts its own and so cannot be called from two threads.
  testing::internal::CaptureStderr();
  {
    // Each thread writes to its own result, and both are joined before the values are read, so no
    // lock is needed.
    std::thread first([&] { a.status = platform::RunProcess({HOLTMERE_PATH, alpha.string()}).exit_code; });
    std::thread second([&] { b.status = platform::RunProcess({HOLTMERE_PATH, beta.string()}).exit_code; });
    first.join();
    second.join();
  }
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.status, 0) << errors;
  EXPECT_EQ(b.status, 0) << errors;
  CatalogueSummary s = SummarizeCatalogue();
  EXPECT_EQ(s.courses.size(), 2u);
  EXPECT_EQ(s.libraries.size(), 2u);
  ExpectConsistentCatalogue(s, false);

  // One course twice at once: one converts, the other says it is converted.
  const fs::path gamma = MakeCourse("Gamma", [] {
    // The lambda is called on the spot to build the options with a third name.
    OldCourseOptions o;
    o.name = "Corrie Links";
    return o;
  }());
  testing::internal::CaptureStderr();
  {
    std::thread first([&] { a.status = platform::RunProcess({HOLTMERE_PATH, gamma.string()}).exit_code; });
    std::thread second([&] { b.status = platform::RunProcess({HOLTMERE_PATH, gamma.string()}).exit_code; });
    first.join();
    second.join();
  }
  errors = testing::internal::GetCapturedStderr();
  // Either run may win, so the statuses are compared by size: a minimum of 0 and a maximum of 1
  // mean that exactly one converted.
  EXPECT_EQ(std::min(a.status, b.status), 0) << errors;
  EXPECT_EQ(std::max(a.status, b.status), 1) << errors;
  EXPECT_NE(errors.find("cannot be converted twice"), std::string::npos) << errors;
  s = SummarizeCatalogue();
  // The two courses from before plus one: the refused run must not add a course or a library.
  EXPECT_EQ(s.courses.size(), 3u);
  EXPECT_EQ(s.libraries.size(), 3u);
  ExpectConsistentCatalogue(s, false);
}

}  // namespace
}  // namespace holtmere

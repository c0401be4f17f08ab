// The translation path is decided once per process and the file's name is a
// string, so each case runs in a forked child that registers the strings it
// needs and then loads Language (this program does not link it).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "outside/utils/registry.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {

using TranslateFn = const char* (*)(const char*);
using testsupport::WriteFile;

// Counts failed checks inside the forked child. The parent sees only the child's exit code, so
// Finish has to turn this count into one.
int g_failures = 0;
void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    ++g_failures;
  }
}
// _Exit ends the child without running destructors or exit handlers, so the fixture is torn down
// in the parent alone.
[[noreturn]] void Finish() { std::_Exit(g_failures ? 1 : 0); }

// Exit codes 2 and 3 tell a library that does not load from one that lacks the function. Neither
// matches the code 0 that the cases expect.
TranslateFn LoadLanguage() {
  void* language = dlopen(LANGUAGE_LIBRARY, RTLD_NOW);
  if (!language) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::_Exit(2);
  }
  // The lookup uses the mangled C++ name, where 21 is the length of TranslateCourseString and PKc
  // its const char* parameter. A changed name or parameter type therefore shows up at run time, as
  // exit code 3.
  auto translate = reinterpret_cast<TranslateFn>(dlsym(language, "_Z21TranslateCourseStringPKc"));
  if (!translate) std::_Exit(3);
  return translate;
}

class Translation : public ::testing::Test {
 protected:
  // The folder must exist before the first translation, because DecidePath turns translation off
  // when it is not a directory.
  void SetUp() override { std::filesystem::create_directories(root_ / "Game"); }

  void SetInstallDir(const std::string& dir) {
    CreateRegEntry product(platform::HKEY_LOCAL_MACHINE, GetProductKey());
    product.SetValue("InstallDir", reinterpret_cast<const unsigned char*>(dir.c_str()),
                     static_cast<unsigned long>(dir.size() + 1), platform::REG_SZ);
  }
  testsupport::TempDir root_{"language-translation"};
  testsupport::ScopedRegistry registry_{root_ / "registry"};
};

TEST_F(Translation, ThisBuildTranslatesNothing) {
  SetInstallDir((root_ / "Game").string());
  // A file named 0 holds a usable translation, so "Rauh" would come back if the switch text "0"
  // were taken for a file name.
  ASSERT_TRUE(WriteFile(root_ / "Game" / "0", "[CourseText]\nRough=Rauh\n"));
  EXPECT_EXIT(
      {
        TranslateFn translate = LoadLanguage();
        const char* text = "Rough";
        Check(translate(text) == text, "the same pointer comes back");
        Check(translate(text) == text, "and again");
        const char* empty = translate("");
        Check(empty && *empty == '\0', "empty text");
        const char* null = translate(nullptr);
        Check(null && *null == '\0', "null text");
        Finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// The file on disk, the registered name and the section title differ in letter case, and two
// values carry blanks or quotes that must not reach the result. The 400-character value meets a
// 360-byte buffer, which leaves 359 characters and the terminator.
TEST_F(Translation, TranslationFileFoundAndUsed) {
  SetInstallDir((root_ / "Game").string());
  // The name is matched in any letter case on disk.
  ASSERT_TRUE(WriteFile(root_ / "Game" / "course.TXT",
            "; translations\n[Other]\nRough=wrong section\n[coursetext]\n  Rough = Rauh  \nLight Rough=\"Leichtes Rauh\"\n"
            "Long=" + std::string(400, 'x') + "\n"));
  // Each translation overwrites the one before, so results are compared as std::string before the
  // next call; the saved pointer is compared by address only.
  EXPECT_EXIT(
      {
        platform::ResourceModule host("host");
        host.AddString(23150, "Course.txt");
        TranslateFn translate = LoadLanguage();
        const char* rough = "Rough";
        const char* result = translate(rough);
        Check(std::string(result) == "Rauh", "translated: " + std::string(result));
        const char* shared = result;
        Check(std::string(translate("Light Rough")) == "Leichtes Rauh", "quoted value");
        const char* fairway = "Fairway";
        result = translate(fairway);
        Check(result != fairway && std::string(result) == "Fairway", "missing key: copy in the shared buffer");
        Check(result == shared, "one shared buffer");
        Check(std::string(translate("Long")) == std::string(359, 'x'), "cut to 359 characters");
        Check(*translate("") == '\0', "empty text");
        // A file that goes away is skipped.
        std::filesystem::remove(root_ / "Game" / "course.TXT");
        Check(translate(rough) == rough, "file gone: the text itself");
        Finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// The first call finds the folder but no file, which keeps the path and returns the text itself.
// The temporary stream closes at the end of its statement, so the second call reads a complete
// file.
TEST_F(Translation, PathIsDecidedOnceAndTheFileLookedForEachCall) {
  SetInstallDir((root_ / "Game").string());
  EXPECT_EXIT(
      {
        platform::ResourceModule host("host");
        host.AddString(23150, "course.txt");
        TranslateFn translate = LoadLanguage();
        const char* rough = "Rough";
        Check(translate(rough) == rough, "no file yet");
        std::ofstream(root_ / "Game" / "course.txt") << "[CourseText]\nRough=Rauh\n";
        Check(std::string(translate(rough)) == "Rauh", "the file that appeared is used");
        Finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// The first call stores "0" as the path because the folder is missing. Creating the folder and the
// file afterwards changes nothing, since a path that is not empty is not decided again.
TEST_F(Translation, NoInstallFolderTurnsTranslationOff) {
  // InstallDir names a folder that does not exist.
  SetInstallDir((root_ / "Missing").string());
  EXPECT_EXIT(
      {
        platform::ResourceModule host("host");
        host.AddString(23150, "course.txt");
        TranslateFn translate = LoadLanguage();
        const char* rough = "Rough";
        Check(translate(rough) == rough, "off");
        std::filesystem::create_directories(root_ / "Missing");
        std::ofstream(root_ / "Missing" / "course.txt") << "[CourseText]\nRough=Rauh\n";
        Check(translate(rough) == rough, "stays off for the process");
        Finish();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

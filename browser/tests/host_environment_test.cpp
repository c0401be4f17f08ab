// The command line and install folder the pages see, and which URLs belong
// to the front end.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/host_environment.h"
#include "testsupport/temp_dir.h"

namespace lumora {
namespace {

TEST(HostEnvironment, CommandLineArgsAreWhatFollowsTheQuotedProgram) {
  EXPECT_EQ(CommandLineArgsOf("\"D:\\Game\\game.exe\" -datapath=E:\\Data -x"), " -datapath=E:\\Data -x");
  EXPECT_EQ(CommandLineArgsOf("\"/opt/game\""), "");
  EXPECT_EQ(CommandLineArgsOf("game -x"), "");
  EXPECT_EQ(CommandLineArgsOf("\"unclosed -x"), "");
}

TEST(HostEnvironment, InstallFolderComesFromDataPathMadeCanonical) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "data" / "sub");
  const std::string data = std::filesystem::canonical(dir / "data").string();
  // Up to the next " -"; "." and ".." and backslashes resolved.
  EXPECT_EQ(InstallFolderOf("\"/g/game\" -datapath=" + data + " -x", "/g"), data);
  EXPECT_EQ(InstallFolderOf("\"/g/game\" -datapath=" + data + "/sub/../.", "/g"), data);
  EXPECT_EQ(InstallFolderOf("\"/g/game\" -datapath=" + data + "\\sub", "/g"), data + "/sub");
  // Without it: the program's folder with a trailing '/'.
  EXPECT_EQ(InstallFolderOf("\"/g/game\" -x", "/opt/game"), "/opt/game/");
  // At most 259 characters.
  EXPECT_EQ(InstallFolderOf("\"/g\"", "/" + std::string(300, 'a')).size(), 259u);
}

TEST(HostEnvironment, FrontEndUrlsAreFilesInsideTheInstallFolderByComponent) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "install" / "pages");
  std::filesystem::create_directories(dir / "install2");
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "install" / "link");
  const std::string root = std::filesystem::canonical(dir.path()).string();
  const std::string install = root + "/install";
  struct Case {
    std::string url;
    bool frontEnd;
  };
  const Case cases[] = {
      {"file://" + install + "/pages/index.html", true},
      {"file://localhost" + install + "/index.html", true},
      {"file://" + install + "/pages/%69ndex.html", true},
      {"file://" + root + "/install2/index.html", false},          // a name that only starts like it
      {"file://" + install + "/../elsewhere/index.html", false},   // ".." out of it
      {"file://" + install + "/link/index.html", false},           // a symbolic link out of it
      {"file://otherhost" + install + "/index.html", false},       // a file on another host
      {"file://" + install, false},                                // the folder itself
      {"http://127.0.0.1" + install + "/index.html", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFrontEndUrl(c.url, install), c.frontEnd) << c.url;
    EXPECT_EQ(IsFrontEndUrl(c.url, install + "/"), c.frontEnd) << c.url;
  }
}

}  // namespace
}  // namespace lumora

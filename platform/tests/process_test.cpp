/*
 * Runs real child processes and checks what reaches them and what comes back. To see arguments,
 * working folder and environment, a test has process_helper write them to a file and then reads
 * that file. The result keeps three outcomes apart: the program could not start, with an errno
 * value; it exited, with a status; or a signal ended it.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "testsupport/file_io.h"
#include "testsupport/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// The link leads to the running test binary, so the folder does not depend on where the tests are
// started from. The helper has to lie beside that binary.
fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }
std::string Helper() { return (BinFolder() / "process_helper").string(); }

using testsupport::ReadText;

TEST(RunProcess, PassesArgumentsVerbatimAndReportsExitStatus) {
  testsupport::TempDir tmp;
  fs::path out = tmp / "out.txt";
  // Shell characters reach the program untouched: no shell is involved.
  auto r = platform::RunProcess({Helper(), "3", out.string(), "x", "a b;$(echo no)'\""});
  ASSERT_TRUE(r.started) << platform::DescribeProcessResult(r);
  EXPECT_EQ(r.exit_code, 3);
  // Any program that ran counts as started, and a non-zero status only makes Succeeded() false.
  EXPECT_FALSE(r.Succeeded());
  std::string text = ReadText(out);
  EXPECT_NE(text.find("arg:a b;$(echo no)'\"\n"), std::string::npos) << text;
  EXPECT_EQ(platform::DescribeProcessResult(r), "exit status 3");

  auto minus_one = platform::RunProcess({Helper(), "-1"});
  ASSERT_TRUE(minus_one.started);
  // The system keeps the low eight bits of an exit status, so -1 comes back as 255.
  EXPECT_EQ(minus_one.exit_code, 255);
  EXPECT_TRUE(platform::RunProcess({Helper(), "0"}).Succeeded());
}

TEST(RunProcess, WorkingDirectoryAndEnvironment) {
  testsupport::TempDir tmp;
  fs::create_directory(tmp / "work");
  fs::path out = tmp / "out.txt";
  platform::ProcessOptions options;
  options.working_directory = tmp / "work";
  // The first value holds "=" signs of its own, so only the one after the name may separate. HOME
  // is normally set in the caller already, so its entry must replace the inherited one.
  options.environment = {{"GH_PROCESS_TEST", "value=with=equals"}, {"HOME", "/replaced"}};
  auto r = platform::RunProcess({Helper(), "0", out.string(), "GH_PROCESS_TEST"}, options);
  ASSERT_TRUE(r.Succeeded()) << platform::DescribeProcessResult(r);
  std::string text = ReadText(out);
  // The child reports its folder with symbolic links resolved, so the expected path is made
  // canonical as well.
  EXPECT_NE(text.find("cwd:" + fs::canonical(tmp / "work").string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("env:value=with=equals\n"), std::string::npos) << text;

  // The same output file serves again: the helper opens it with "w", so the text read next comes
  // from this run.
  auto home = platform::RunProcess({Helper(), "0", out.string(), "HOME"}, options);
  ASSERT_TRUE(home.Succeeded());
  EXPECT_NE(ReadText(out).find("env:/replaced\n"), std::string::npos);

  // A relative program path names the program from the caller's folder, not
  // from the folder the program starts in.
  std::string relative = ("./" / fs::relative(Helper(), fs::current_path())).string();
  auto from_here = platform::RunProcess({relative, "0", out.string()}, options);
  ASSERT_TRUE(from_here.Succeeded()) << relative << ": " << platform::DescribeProcessResult(from_here);
  EXPECT_NE(ReadText(out).find("cwd:" + fs::canonical(tmp / "work").string() + "\n"), std::string::npos);
}

TEST(RunProcess, CouldNotStartIsApartFromExitStatus) {
  testsupport::TempDir tmp;
  auto missing = platform::RunProcess({(tmp / "no-such-program").string()});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.start_error, ENOENT);
  EXPECT_EQ(platform::DescribeProcessResult(missing), "could not start: No such file or directory");

  std::ofstream(tmp / "not-executable") << "#!/bin/sh\nexit 0\n";
  // The script is valid but lacks the execute bit, so the error has to be EACCES and not ENOENT.
  chmod((tmp / "not-executable").c_str(), 0644);
  auto denied = platform::RunProcess({(tmp / "not-executable").string()});
  EXPECT_FALSE(denied.started);
  EXPECT_EQ(denied.start_error, EACCES);

  platform::ProcessOptions bad_dir;
  bad_dir.working_directory = tmp / "missing-folder";
  // The helper exists here, so the missing folder alone makes the start fail. An empty command
  // line fails as well.
  EXPECT_FALSE(platform::RunProcess({Helper(), "0"}, bad_dir).started);
  EXPECT_FALSE(platform::RunProcess({}).started);

  // A bare name is looked up in PATH.
  auto via_path = platform::RunProcess({"true"});
  EXPECT_TRUE(via_path.Succeeded()) << platform::DescribeProcessResult(via_path);
  EXPECT_FALSE(platform::RunProcess({"gh-no-such-program-anywhere"}).started);
}

TEST(RunProcess, ReportsASignal) {
  // The shell expands $$ to its own process id and so kills itself. It did start, so this is
  // neither a start error nor a normal exit.
  auto r = platform::RunProcess({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, 9);
  EXPECT_FALSE(r.Succeeded());
}

}  // namespace

/*
 * Runs several processes and threads against one registry store on disk and checks that no value
 * is lost and no values file is left half written. Start launches the registry_writer program that
 * sits beside the test binary, and Wait folds the way it ended into one number. The children
 * inherit this process's environment, which is how they reach the temporary store set up for the
 * test. ParseFile reads the values file directly, so its checks don't go through the registry
 * calls.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/registry_values.h"
#include "platform/tests/registry_test_support.h"

extern char** environ;

namespace {

using namespace platform;
using namespace registry_test;

using RegistryProcesses = TempRegistry;

fs::path HelperPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "registry_writer"; }

// The arguments are taken by value because argv points into these strings. All insertions are done
// before the pointers are collected, so none of them moves afterwards.
pid_t Start(std::vector<std::string> args) {
  args.insert(args.begin(), HelperPath().string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << argv[0];
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Uses the shell's convention: a child killed by SIGKILL (9) gives 137, which can't be mistaken
  // for a small exit code. The signal is checked first because WEXITSTATUS means something only
  // after a normal exit.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::vector<RegistryValue> ParseFile(const fs::path& file) {
  std::vector<RegistryValue> values;
  std::string error;
  EXPECT_TRUE(ParseRegistryValues(ReadText(file), &values, &error)) << error;
  return values;
}

TEST_F(RegistryProcesses, TwoWritersLoseNoValue) {
  pid_t a = Start({"values", "Software\\Shared", "a", "500"});
  pid_t b = Start({"values", "Software\\Shared", "b", "500"});
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const char* prefix : {"a", "b"})
    for (uint32_t i = 0; i < 500; ++i) {
      std::string name = prefix + std::to_string(i);
      // Starts as all ones, which is outside 0 to 499, so a query that succeeds without filling it
      // in fails the comparison.
      uint32_t v = ~0u, size = 4;
      ASSERT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, nullptr, reinterpret_cast<uint8_t*>(&v), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(v, i);
    }
  char name[16];
  uint32_t nameSize = sizeof name;
  // Two writers with 500 names each fill indexes 0 to 999. Index 1000 must therefore be past the
  // end, or a value was stored twice.
  EXPECT_EQ(RegEnumValue(key, 1000, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryProcesses, ThreadsWithTheirOwnHandlesLoseNoValue) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // All four threads create the same key at once, so creation is raced as well as writing. The
      // thread number in each name keeps the 4 x 100 names distinct.
      HKEY key = Create(HKEY_CURRENT_USER, "Threads");
      for (int i = 0; i < 100; ++i)
        EXPECT_EQ(SetDword(key, ("t" + std::to_string(t) + "-" + std::to_string(i)).c_str(), uint32_t(i)),
                  ERROR_SUCCESS);
      RegCloseKey(key);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(ParseFile(RegistryKeyDirectory(HKEY_CURRENT_USER, "Threads") / ".values").size(), 400u);
}

TEST_F(RegistryProcesses, WriterDyingInARewriteLeavesTheOldFile) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Crash");
  ASSERT_EQ(SetString(key, "Old", std::string(4000, 'o')), ERROR_SUCCESS);
  fs::path file = RegistryRootDirectory(key) / ".values";
  const std::string before = ReadText(file);
  for (const char* stage : {"0", "1"}) {
    // The signal status shows that the helper died at that stage instead of finishing or giving up
    // with an error.
    EXPECT_EQ(Wait(Start({"die-at", stage, "Software\\Crash"})), 128 + SIGKILL) << stage;
    EXPECT_EQ(ReadText(file), before) << stage;
  }
  // The dead writer's lock went with it and its temporary file is replaced.
  ASSERT_EQ(SetDword(key, "After", 1), ERROR_SUCCESS);
  // Old and After only: nothing of what the dead writers were storing may surface in the next
  // rewrite.
  EXPECT_EQ(ParseFile(file).size(), 2u);
  EXPECT_FALSE(fs::exists(file.parent_path() / ".values.new"));
  RegCloseKey(key);
}

TEST_F(RegistryProcesses, WriterKilledAtRandomNeverTearsTheFile) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Churn"));
  fs::path file = RegistryKeyDirectory(HKEY_LOCAL_MACHINE, "Software\\Churn") / ".values";
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Each writer counts its rounds from 1: what an earlier one left would
    // look like a Round ahead of the Blob, and would pass for a first write.
    fs::remove(file);
    pid_t pid = Start({"churn", "Software\\Churn"});
    // A loaded machine can take a while to start the writer; only kill it once
    // it has written the file at least once.
    for (int i = 0; i < 30000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(file)) << "the writer never wrote the key";
    // The delay grows from 3 to 48 ms over the ten attempts, so the kill lands at different points
    // of the writer's cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + attempt * 5));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(Wait(pid), 128 + SIGKILL);
    std::vector<RegistryValue> values = ParseFile(file);
    ASSERT_GE(values.size(), 1u);
    ASSERT_EQ(values[0].name, "Blob");
    ASSERT_EQ(values[0].data.size(), 256u * 1024);
    uint8_t round = values[0].data[0];
    // One round fills the whole Blob with a single byte value, so a mix of two rounds would give a
    // count below 262144.
    EXPECT_EQ(std::count(values[0].data.begin(), values[0].data.end(), round), 256 * 1024) << attempt;
    // A writer killed after its first Blob but before its first Round leaves one value, which is
    // valid too.
    if (values.size() == 2) {
      // Blob is written before Round, so Round lags it by at most one.
      uint8_t r = values[1].data.at(0);
      // The cast keeps the comparison right when the counter wraps: with r at 255 the next round
      // is 0.
      EXPECT_TRUE(r == round || uint8_t(r + 1) == round) << int(r) << " " << int(round);
    }
  }
}

}  // namespace

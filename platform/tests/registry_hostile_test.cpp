// The store under a hostile writer of its tree: planted symbolic links are
// reported and never followed, oversized values are refused, and several
// values land in one rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tests/registry_test_support.h"

namespace registry_test {
namespace {

using namespace platform;

// Adds a second temporary folder outside the store, where links can point and where any write that
// escapes through them would show up. target_ is initialised from outside_, so outside_ has to
// stay declared first.
class RegistryHostile : public TempRegistry {
 protected:
  fs::path KeyDir(const char* path) { return RegistryKeyDirectory(HKEY_LOCAL_MACHINE, path); }
  testsupport::TempDir outside_{"registry-outside"};
  fs::path target_ = outside_.path();
};

TEST_F(RegistryHostile, LinkedStoreFilesAreNeverFollowed) {
  for (const char* file : {kRegistryValuesFile, kRegistryLockFile}) {
    SCOPED_TRACE(file);
    // Each pass works on a key of its own, named after the file it replaces, so the link left by
    // the first pass can't affect the second.
    const std::string path = std::string("Software\\Planted") + file;
    HKEY key = Create(HKEY_LOCAL_MACHINE, path.c_str());
    ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
    const fs::path dir = KeyDir(path.c_str());
    const fs::path victim = target_ / (std::string("victim") + file);
    // The victim holds well-formed values text, so a refusal comes from the link and not from a
    // parse error.
    ASSERT_TRUE(testsupport::WriteFile(victim, "\"x\"=dword:00000001\n"));
    fs::remove(dir / file);
    fs::create_symlink(victim, dir / file);

    testing::internal::CaptureStderr();
    // Both changing an existing value and adding a new one have to be refused.
    EXPECT_EQ(SetDword(key, "v", 2), ERROR_BADDB);
    EXPECT_EQ(SetDword(key, "w", 3), ERROR_BADDB);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("symbolic link"), std::string::npos) << report;
    EXPECT_EQ(ReadText(victim), "\"x\"=dword:00000001\n") << "the link's target is untouched";
    // The link must still be there as well: refusing means leaving it alone, not swapping a real
    // file into its place.
    EXPECT_TRUE(fs::is_symlink(dir / file));
    RegCloseKey(key);
  }
  // A link to a folder where the lock file would be created.
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Dangling");
  const fs::path dir = KeyDir("Software\\Dangling");
  // The target doesn't exist, so an open that creates the file and follows the link would make it
  // appear. create_symlink throws if the name is taken, so this also relies on a newly created key
  // having no lock file yet.
  fs::create_symlink(target_ / "made-by-root", dir / kRegistryLockFile);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SetDword(key, "v", 1), ERROR_BADDB);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(target_ / "made-by-root")) << "no file is created through the link";
  RegCloseKey(key);
}

TEST_F(RegistryHostile, LinkedSubkeyIsNoKey) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, "Software\\Parent");
  HKEY real = Create(parent, "Real");
  RegCloseKey(real);
  fs::create_directories(target_ / "elsewhere");
  fs::create_symlink(target_ / "elsewhere", KeyDir("Software\\Parent") / "Linked");

  testing::internal::CaptureStderr();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Parent\\Linked", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Creating it makes a real key beside the link, or fails; it never writes
  // into the link's target.
  const long created =
      RegCreateKeyEx(parent, "Linked\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // Either outcome is accepted here. What counts is the later check that the link's target is
  // still empty.
  if (created == ERROR_SUCCESS) {
    EXPECT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  char name[64];
  uint32_t size = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(parent, 0, name, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Real");
  // The size goes in as the buffer's capacity and comes back as the name's length, so it has to be
  // reset before the next call.
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(parent, 1, name, &size), ERROR_NO_MORE_ITEMS) << "the link is not listed";
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Linked is a symbolic link"), std::string::npos) << report;
  EXPECT_TRUE(fs::is_empty(target_ / "elsewhere")) << "nothing was written where the link points";

  // A linked key directory on the path of an open handle.
  HKEY opened = Create(HKEY_LOCAL_MACHINE, "Software\\Moved\\Inner");
  // The handle stays open while its parent directory is moved out of the store and replaced by a
  // link to the new place. The rename works only if both temporary folders are on the same file
  // system.
  const fs::path moved = KeyDir("Software\\Moved");
  fs::rename(moved, target_ / "moved-away");
  fs::create_symlink(target_ / "moved-away", moved);
  testing::internal::CaptureStderr();
  EXPECT_NE(SetDword(opened, "v", 1), ERROR_SUCCESS);
  testing::internal::GetCapturedStderr();
  // Inner moved along with its parent, so a write that followed the link would have found a
  // directory ready to take the values file.
  EXPECT_FALSE(fs::exists(target_ / "moved-away" / "Inner" / kRegistryValuesFile));
  RegCloseKey(opened);

  // Deleting the parent removes the link, never what it points to.
  testing::internal::CaptureStderr();
  // The parent still contains the link and the real subkey, so the delete has to walk its entries
  // without descending through the link.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_SUCCESS);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(target_ / "elsewhere"));
  RegCloseKey(parent);
}

TEST_F(RegistryHostile, FifoValuesFileIsRefusedWithoutWaiting) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Fifo");
  // Opening a FIFO for reading normally blocks until a writer turns up. None ever does here, so a
  // blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((KeyDir("Software\\Fifo") / kRegistryValuesFile).c_str(), 0666), 0);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, nullptr, &size), ERROR_BADDB);
  EXPECT_EQ(SetDword(key, "v", 1), ERROR_BADDB);
  RegCloseKey(key);
}

TEST_F(RegistryHostile, ValueSizeLimit) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Big");
  // One byte over the limit, tried through the single and the batch call. Dropping that byte below
  // gives exactly the limit, which must be accepted.
  std::vector<uint8_t> data(kMaxRegistryValueSize + 1, 0x41);
  EXPECT_EQ(RegSetValueEx(key, "huge", 0, REG_BINARY, data.data(), uint32_t(data.size())), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValues(key, {{"huge", REG_BINARY, data}}), ERROR_INVALID_PARAMETER);
  data.pop_back();
  EXPECT_EQ(RegSetValueEx(key, "limit", 0, REG_BINARY, data.data(), uint32_t(data.size())), ERROR_SUCCESS);
  std::vector<uint8_t> back;
  ASSERT_EQ(Get(key, "limit", &back), ERROR_SUCCESS);
  EXPECT_EQ(back.size(), size_t(kMaxRegistryValueSize));
  uint32_t size = 0;
  // The refused value must leave no trace under its name.
  EXPECT_EQ(RegQueryValueEx(key, "huge", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

int g_rewrites = 0;
// The hook can run at more than one stage of a rewrite. Counting stage 1 alone makes each rewrite
// count once.
void CountRewrite(int stage) {
  if (stage == 1) ++g_rewrites;
}

TEST_F(RegistryHostile, SeveralValuesInOneRewrite) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Together");
  ASSERT_EQ(SetDword(key, "first", 1), ERROR_SUCCESS);
  // The counter is reset and the hook installed after the first write, so only the batch call is
  // counted.
  g_rewrites = 0;
  registry_testing::SetRewriteHook(CountRewrite);
  const std::string text = "name";
  // The batch mixes a new string with its terminator, a new string without one, and a new number
  // for a value that already exists.
  const long rc = RegSetValues(key, {{"Filename", REG_SZ, {'f', 0}},
                                     {"Name", REG_SZ, std::vector<uint8_t>(text.begin(), text.end())},
                                     {"first", REG_DWORD, {2, 0, 0, 0}}});
  // Removed before the first assertion, since a failing ASSERT returns from the test and would
  // leave the hook installed for later ones.
  registry_testing::SetRewriteHook(nullptr);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  EXPECT_EQ(g_rewrites, 1);
  std::vector<uint8_t> back;
  ASSERT_EQ(Get(key, "Name", &back), ERROR_SUCCESS);
  // The four bytes of text come back as five: a string stored without its terminating zero gets
  // one.
  EXPECT_EQ(std::string(back.begin(), back.end()), std::string("name\0", 5));
  ASSERT_EQ(Get(key, "first", &back), ERROR_SUCCESS);
  EXPECT_EQ(back[0], 2);
  RegCloseKey(key);
}

}  // namespace
}  // namespace registry_test
